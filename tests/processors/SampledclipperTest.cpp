// The sampled clippers "basicsampledclipper" and "basicsampledclipperfirz":
// half-wave selection, the clipper curve engine as per-sample hook, the
// combined meter and its inversion, the curve-level output, preparation
// limits, and the delay of an instance against its reported latency.
#include "engine/processors/ProcSampledclipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/processors/ProcRig.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

using SampledclipperKeys = std::vector<std::pair<std::string, std::string>>;
using SampledclipperChans = std::vector<std::vector<double>>;

// One curve on evenly spaced breakpoints (the grid is uniform): 0 dB gain
// up to 0 dBFS, then -1 dB per dB: a hard clip at
// full scale. Everything else neutral.
const SampledclipperKeys kSampledclipperClip = {{"RATIO", "1"},        {"RATIOINPUT", "-40;-20;0;20"}, {"RATIOOUTPUT1", "0;0;0;-20"},
                    {"THRESHOLD", "0"},    {"MAKEUP", "0"},            {"MIX", "100"},
                    {"LISTENING", "0"},    {"INPUT", "0"},             {"OUTPUT", "0"},
                    {"THRESHOLDOFFSET", "0"}};

std::string docTextSampledclipper(const SampledclipperKeys& keys) {
  std::string t = "<CONTENT>";
  for (const auto& kv : keys) t += "<" + kv.first + ">" + kv.second + "</" + kv.first + ">";
  return t + "</CONTENT>";
}

// A sampled clipper at factor 1 (both oversamplers then call the stage
// directly) on the hard-clip curve.
struct Sclip : ProcRig {
  explicit Sclip(const char* name, int32_t frames = 16) : ProcRig(name, frames, 1) { doc(kSampledclipperClip); }
  SampledclipperChans through(SampledclipperChans c) {
    EXPECT_GE(init(), 0);
    run(c);
    return c;
  }
};

SampledclipperChans steady(double l, double r, size_t n = 64) {
  return {std::vector<double>(n, l), std::vector<double>(n, r), std::vector<double>(n), std::vector<double>(n)};
}

}  // namespace

// Half-wave selector 1 processes the positive half only (zero included),
// -1 the negative half only; other values process both.
TEST(ProcSampledclipper, HalfWaveSelector) {
  SampledclipperChans in = {testsig::noise(1024, 8, 2.0), testsig::noise(1024, 9, 2.0), std::vector<double>(1024),
              std::vector<double>(1024)};
  for (size_t i = 0; i < 1024; i += 9) in[0][i] = in[1][i] = 0.0;
  for (const char* name : {"basicsampledclipper", "basicsampledclipperfirz"}) {
    for (int half : {0, 1, -1, 2}) {
      SCOPED_TRACE(std::string(name) + " half " + std::to_string(half));
      Sclip m(name);
      m.c(3) = 1;  // no hook: the curve alone
      m.c(4) = half;
      const SampledclipperChans out = m.through(in);
      for (int k = 0; k < 2; ++k) {
        for (size_t i = 0; i < in[0].size(); ++i) {
          const double x = in[k][i];
          const bool processed = !((half == 1 && x < 0.0) || (half == -1 && x >= 0.0));
          const double want = processed ? std::clamp(x, -1.0, 1.0) : x;
          ASSERT_NEAR(out[k][i], want, 1e-9) << "channel " << k << " sample " << i;
        }
      }
    }
  }
}

// With the hook the clipper curve engine follows every processed sample
// (here: clamps at 0.5 above threshold 0.6); CONST3, or in the firz variant
// CONST39 or CONST40, switches it off. outs[0] is the product of both
// meters, or 1 minus it with output inversion.
TEST(ProcSampledclipper, HookAndCombinedMeter) {
  struct Row {
    const char* label;
    int hookOff, ext, invert;
    double audio, meter;
  };
  const Row rows[] = {{"hook on", 0, 0, 0, 0.5, 0.25},  {"hook on inverted", 0, 0, 1, 0.5, 0.75},
                      {"hook off", 1, 0, 0, 1.0, 0.5},  {"hook off inverted", 1, 0, 1, 1.0, 0.5},
                      {"ceiling extension", 0, 1, 0, 1.0, 0.5}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Sclip m("basicsampledclipperfirz");
    m.p(0) = 0.6;
    m.c(3) = r.hookOff;
    m.c(39) = r.ext;
    m.c(21) = r.invert;
    m.c(23) = -6.0206;  // the curve engine's ceiling: 0.5
    ASSERT_GE(m.init(), 0);
    SampledclipperChans c = steady(2.0, -2.0);
    EXPECT_NO_ALLOC(m.update());
    EXPECT_NO_ALLOC(m.run(c));
    EXPECT_NEAR(c[0][40], r.audio, 1e-4);
    EXPECT_NEAR(c[1][40], -r.audio, 1e-4);
    ASSERT_TRUE(m.meter());
    EXPECT_NEAR(m.out(0), r.meter, 1e-4);
    ASSERT_TRUE(m.meter());
    EXPECT_NEAR(m.out(0), r.invert ? 0.0 : 1.0, 1e-12) << "both meters restarted";
  }
  Sclip basic("basicsampledclipper");
  basic.p(0) = 0.6;
  basic.c(23) = -6.0206;
  const SampledclipperChans out = basic.through(steady(2.0, 0.3));
  EXPECT_NEAR(out[0][40], 0.5, 1e-4) << "the hook also runs in the outside oversampler";
  EXPECT_NEAR(out[1][40], 0.3, 1e-12);
  EXPECT_FALSE(basic.meter());
}

// The curve-level output: the last curve input level as a gain, the grid
// offset 0 without a scope; CONST37 beyond the twelve scope buffers fails.
TEST(ProcSampledclipper, CurveLevelOutputAndScopeLimit) {
  Sclip m("basicsampledclipperfirz");
  m.c(3) = 1;
  m.c(38) = 1;
  m.c(37) = 12;  // no such buffer in this state block: no scope
  ASSERT_GE(m.init(), 0);
  *m.s.outs.at(1) = -5.0;
  SampledclipperChans c = steady(0.25, 0.25);
  m.run(c);
  ASSERT_TRUE(m.meter());
  EXPECT_NEAR(m.out(1), 0.25, 1e-9);
  ASSERT_TRUE(m.meter());
  EXPECT_EQ(m.out(1), 1.0) << "the level restarts at 0 dB";
  Sclip plain("basicsampledclipperfirz");
  ASSERT_GE(plain.init(), 0);
  *plain.s.outs.at(1) = -5.0;
  ASSERT_TRUE(plain.meter());
  EXPECT_EQ(plain.out(1), -5.0) << "not written without the curve-level output";
  Sclip beyond("basicsampledclipperfirz");
  beyond.c(37) = 13;
  EXPECT_EQ(beyond.init(), -1);
  EXPECT_EQ(beyond.s.priv1, nullptr);
}

// Malformed or missing documents: an unreadable document fails; an empty
// one (every key absent) and curve texts shorter than the breakpoints run
// with finite output.
TEST(ProcSampledclipper, MalformedDocuments) {
  Sclip bad("basicsampledclipperfirz");
  bad.docText("<A></A></A>");
  EXPECT_EQ(bad.init(), -1);
  EXPECT_EQ(bad.s.priv1, nullptr);
  for (const char* name : {"basicsampledclipper", "basicsampledclipperfirz"}) {
    for (const char* text : {"<CONTENT></CONTENT>",
                             "<CONTENT><RATIO>a;b</RATIO><RATIOINPUT>-10;0;10</RATIOINPUT><RATIOOUTPUTa>-3</RATIOOUTPUTa>"
                             "<RATIOWEIGHT>0;0</RATIOWEIGHT><MIX>100</MIX></CONTENT>"}) {
      SCOPED_TRACE(std::string(name) + " " + text);
      ProcRig m(name, 16, 2);
      m.docText(text);
      m.c(40) = 1;
      ASSERT_GE(m.init(), 0);
      for (double pos : {0.0, 0.5, 1.0}) {
        m.p(5) = pos;
        m.update();
        SampledclipperChans c = {testsig::noise(256, 1, 3.0), testsig::noise(256, 2, 3.0), std::vector<double>(256),
                   std::vector<double>(256)};
        m.run(c);
        for (int k = 0; k < 2; ++k)
          for (double v : c[k]) ASSERT_TRUE(std::isfinite(v));
      }
    }
  }
}

// An impulse below the clipping level through an instance leaves exactly at
// the reported latency: both oversamplers, the firz variant with and
// without the anti-aliased shaper stage, fixed frames fed one sample per
// call, or sub-block mode allowed and fed pieces of 37 samples.
TEST(SampledclipperInstance, ImpulseLeavesAtTheReportedLatency) {
  struct Variant {
    const char* label;
    const char* name;
    int shaper;
  };
  const Variant variants[] = {{"basicsampledclipper", "basicsampledclipper", 0},
                              {"firz clipping", "basicsampledclipperfirz", 0},
                              {"firz shaper", "basicsampledclipperfirz", 1}};
  for (const Variant& v : variants) {
    latencySweep(v.label, [&](uint8_t sub, int32_t f, int32_t frames) {
      InstanceRig h(v.name, sub, docTextSampledclipper(kSampledclipperClip), f);
      h.load.consts[0] = frames;
      h.load.consts[2] = 1;  // no hook
      h.load.consts[15] = 32;  // sub-block length and the stages' block length
      h.load.consts[17] = 2;
      h.load.consts[39] = v.shaper;
      const int32_t lat = h.start();
      ASSERT_TRUE(h.ins->prepared());
      const auto io = h.impulses(sub);
      EXPECT_EQ(testsig::loudest(io.l), 300u + static_cast<size_t>(lat));
      EXPECT_EQ(testsig::loudest(io.r), 700u + static_cast<size_t>(lat));
      if (!v.shaper) {
        EXPECT_NEAR(io.l[300 + static_cast<size_t>(lat)] / 0.5, 1.0, f == 1 ? 1e-12 : 0.2);
      }
    });
  }
}
