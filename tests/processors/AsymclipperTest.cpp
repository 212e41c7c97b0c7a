// The asymmetric sampled clipper "basicasymsampledclipperfirz": each
// engine acts on its own half-wave and leaves the other exactly; the
// outputs; the band chain around the clipper; the malformed-constant
// table; the delay of an instance against its reported latency.
#include "engine/processors/ProcAsymclipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tests/processors/ProcRig.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;
using Chans = std::vector<std::vector<double>>;

// A curve on evenly spaced breakpoints with the given gains (dB).
Keys curve(const char* gains) {
  return {{"RATIO", "1"},     {"RATIOINPUT", "-40;-20;0;20"}, {"RATIOOUTPUT1", gains}, {"THRESHOLD", "0"},
          {"MAKEUP", "0"},    {"MIX", "100"},                 {"LISTENING", "0"},     {"INPUT", "0"},
          {"OUTPUT", "0"},    {"THRESHOLDOFFSET", "0"}};
}
const char* const kClip = "0;0;0;-20";  // hard clip at full scale
const char* const kCut6 = "-6;-6;-6;-6";
const char* const kFlat = "0;0;0;0";

std::string text(const Keys& keys) { return ProcRig::content(keys); }

struct Asym : ProcRig {
  Asym(const char* pos, const char* neg, int32_t f = 1) : ProcRig("basicasymsampledclipperfirz", 16, f) {
    doc(curve(pos), 0);
    doc(curve(neg), 1);
    c(3) = 1;  // no hook: the curves alone
  }
  void put(uint32_t i, const std::string& t) { docText(t, i); }
};

Chans stereo(std::vector<double> l, std::vector<double> r) {
  const size_t n = l.size();
  return {std::move(l), std::move(r), std::vector<double>(n), std::vector<double>(n)};
}

}  // namespace

// The positive engine shapes only samples >= 0, the negative engine only
// samples < 0: with a hard clip on one half and a 6 dB cut on the other,
// each half follows its own curve, either way round.
TEST(ProcAsymclipper, EachEngineShapesItsHalf) {
  struct Row {
    const char* label;
    const char *pos, *neg;
  };
  const Row rows[] = {{"clip positive, cut negative", kClip, kCut6},
                      {"cut positive, clip negative", kCut6, kClip},
                      {"clip positive, flat negative", kClip, kFlat}};
  auto shaped = [](const char* g, double x) {
    const double a = std::abs(x);
    const double y = g == kClip ? std::min(a, 1.0) : g == kCut6 ? a * std::pow(10.0, -6.0 / 20.0) : a;
    return x < 0.0 ? -y : y;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Asym m(r.pos, r.neg);
    ASSERT_GE(m.init(), 0);
    Chans c = stereo(testsig::noise(2048, 3, 2.0), testsig::noise(2048, 4, 2.0));
    for (size_t i = 0; i < 2048; i += 11) c[0][i] = 0.0;
    const Chans in = c;
    EXPECT_NO_ALLOC(m.update());
    EXPECT_NO_ALLOC(m.run(c));
    for (int k = 0; k < 2; ++k) {
      for (size_t i = 0; i < in[k].size(); ++i) {
        const double x = in[k][i];
        const char* g = x >= 0.0 ? r.pos : r.neg;
        if (g == kFlat)
          ASSERT_EQ(c[k][i], x) << "channel " << k << " sample " << i;
        else
          ASSERT_NEAR(c[k][i], shaped(g, x), 1e-3 * std::max(1.0, std::abs(x))) << "channel " << k << " sample " << i;
      }
    }
  }
}

// Outputs 0 and 1: each engine's minimum gain times the curve engine's
// meter (1 here, no hook), restarted after reading, 1 minus them with
// CONST21; outputs 2 and 3 only with CONST33.
TEST(ProcAsymclipper, Outputs) {
  struct Row {
    const char* label;
    int invert, metering;
  };
  const Row rows[] = {{"plain", 0, 0}, {"inverted", 1, 0}, {"metering", 0, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Asym m(kClip, kCut6);
    m.c(21) = r.invert;
    m.c(33) = r.metering;
    ASSERT_GE(m.init(), 0);
    for (uint32_t k = 0; k < 4; ++k) *m.s.outs.at(k) = -5.0;
    Chans c = stereo(std::vector<double>(64, 2.0), std::vector<double>(64, -0.25));
    m.run(c);
    ASSERT_TRUE(m.meter());
    const double pos = 0.5, neg = std::pow(10.0, -6.0 / 20.0);
    EXPECT_NEAR(m.out(0), r.invert ? 1.0 - pos : pos, 1e-3);
    EXPECT_NEAR(m.out(1), r.invert ? 1.0 - neg : neg, 1e-3);
    if (r.metering) {
      EXPECT_NEAR(m.out(2), 2.0, 1e-3) << "the positive engine's last level";
      EXPECT_NEAR(m.out(3), 0.25, 1e-3) << "the negative engine's last level";
    } else {
      EXPECT_EQ(m.out(2), -5.0);
      EXPECT_EQ(m.out(3), -5.0);
    }
    ASSERT_TRUE(m.meter());
    EXPECT_NEAR(m.out(0), r.invert ? 0.0 : 1.0, 1e-12) << "meters restarted";
  }
}

// The band chain: before and after a clipper that changes nothing (flat
// curves) its two stages cancel within 1e-9; before alone it shapes the
// signal; neither switch: built but not run.
TEST(ProcAsymclipper, BandChainAroundTheClipper) {
  struct Row {
    const char* label;
    int before, after;
    bool unchanged;
  };
  const Row rows[] = {{"both", 1, 1, true}, {"before only", 1, 0, false}, {"neither", 0, 0, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Asym m(kFlat, kFlat);
    m.put(2, text({{"TYPE", "0;1;2;3;4"}, {"FREQUENCY", "100;700;3000;9000;15000"}, {"Q", "0.7;1;2;0.5;1.3"},
                   {"GAIN", "6;-4;8;-10;3"}}));
    m.c(37) = 3;
    m.c(38) = r.before;
    m.c(39) = r.after;
    ASSERT_GE(m.init(), 0);
    Chans c = stereo(testsig::noise(2048, 8, 0.3), testsig::noise(2048, 9, 0.3));
    const Chans in = c;
    EXPECT_NO_ALLOC(m.run(c));
    double diff = 0.0;
    for (int k = 0; k < 2; ++k)
      for (size_t i = 0; i < in[k].size(); ++i) diff = std::max(diff, std::abs(c[k][i] - in[k][i]));
    if (r.unchanged)
      EXPECT_LT(diff, 1e-9);
    else
      EXPECT_GT(diff, 1e-2);
  }
}

// Constants naming scope buffers or documents that do not exist, and an
// unreadable engine document, fail init and leave nothing behind.
TEST(ProcAsymclipper, MalformedConstantsFailInit) {
  struct Row {
    const char* label;
    int c;
    double value;
  };
  const Row rows[] = {{"positive scope 13", 28, 13}, {"negative scope 13", 29, 13}, {"ADAA document 11", 34, 11},
                      {"band document 11", 37, 11},  {"no kernel at F2", 2, 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Asym m(kClip, kClip);
    m.c(r.c) = r.value;
    if (r.c == 2) m.wave({});
    EXPECT_EQ(m.init(), -1);
    EXPECT_EQ(m.s.priv1, nullptr);
  }
  Asym bad(kClip, kClip);
  bad.put(1, "<A></A></A>");
  EXPECT_EQ(bad.init(), -1);
  EXPECT_EQ(bad.s.priv1, nullptr);
}

// The ADAA key of document CONST34 decides the anti-aliased shaper over
// CONST33 (3 more samples of latency); an absent key leaves CONST33's choice.
TEST(ProcAsymclipper, AdaaDocumentOverridesTheSwitch) {
  struct Row {
    const char* label;
    int c33;
    const char* adaa;
    int32_t extra;
  };
  const Row rows[] = {{"on by document", 0, "1", 3}, {"off by document", 1, "0", 0}, {"absent key", 1, nullptr, 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Asym m(kClip, kClip);
    m.c(33) = r.c33;
    m.c(34) = 3;
    m.put(2, r.adaa != nullptr ? text({{"ADAA", r.adaa}}) : text({}));
    EXPECT_EQ(m.init(), 15 + r.extra);
  }
}

// An impulse below the clipping level through an instance leaves exactly at
// the reported latency: the own oversampler with the half-wave stage or the
// anti-aliased shaper, and the outside oversampler; fixed frames fed one
// sample per call, or sub-block mode fed pieces of 37 samples.
TEST(AsymclipperInstance, ImpulseLeavesAtTheReportedLatency) {
  struct Variant {
    const char* label;
    int shaper, outside;
  };
  const Variant variants[] = {{"half-wave", 0, 0}, {"shaper", 1, 0}, {"outside", 0, 1}};
  for (const Variant& v : variants) {
    latencySweep(v.label, [&](uint8_t sub, int32_t f, int32_t frames) {
      InstanceRig h("basicasymsampledclipperfirz", sub, text(curve(kClip)), f);
      const std::string neg = h.dir.path() + "/neg.xml";
      std::ofstream(neg) << text(curve("0;0;0;-10"));  // unity below full scale
      h.load.docs[1] = CoreStrg(neg.c_str());
      h.load.consts[0] = frames;
      h.load.consts[2] = 1;    // no hook
      h.load.consts[15] = 32;  // sub-block length and the stages' block length
      h.load.consts[17] = 2;
      h.load.consts[24] = v.outside;
      h.load.consts[32] = v.shaper;
      const int32_t lat = h.start();
      ASSERT_TRUE(h.ins->prepared());
      const auto io = h.impulses(sub);
      EXPECT_EQ(testsig::loudest(io.l), 300u + static_cast<size_t>(lat));
      EXPECT_EQ(testsig::loudest(io.r), 700u + static_cast<size_t>(lat));
    });
  }
}
