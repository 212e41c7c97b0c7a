// The processor "simpleultrasatu": without stages it is the oversampler's
// pass-through; each stage type leaves the other half-wave exactly; the
// band chain around the stages; the malformed-constant table; the delay of
// an instance against its reported latency.
#include "engine/processors/ProcUltrasatu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/processors/ProcRig.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

using UltrasatuKeys = std::vector<std::pair<std::string, std::string>>;
using UltrasatuChans = std::vector<std::vector<double>>;

std::string stageDoc(const UltrasatuKeys& keys) { return ProcRig::content(keys); }

// A stage that takes 6 dB off its half-wave whatever the level.
UltrasatuKeys cut6(const char* type) {
  return {{"TYPE", type},           {"RATIO", "1"},      {"RATIOINPUT", "-60;-30;0;30"},
          {"RATIOOUTPUT1", "-6;-6;-6;-6"}, {"THRESHOLD", "0"}, {"MAKEUP", "0"},
          {"MIX", "0;100"},         {"ATTACK", "0"},     {"RELEASE", "0"},
          {"LISTENING", "0"},       {"THRESHOLDOFFSET", "0"}};
}

struct Satu : ProcRig {
  Satu(int32_t f, const std::vector<UltrasatuKeys>& docs, int32_t frames = 32) : ProcRig("simpleultrasatu", frames, f) {
    c(3) = static_cast<double>(docs.size());
    for (size_t i = 0; i < docs.size(); ++i) doc(docs[i], static_cast<uint32_t>(i));
  }
  void put(uint32_t i, const std::string& t) { docText(t, i); }
};

UltrasatuChans stereoUltrasatu(std::vector<double> l, std::vector<double> r) {
  const size_t n = l.size();
  return {std::move(l), std::move(r), std::vector<double>(n), std::vector<double>(n)};
}

}  // namespace

// Without stages, emphasis or bands: at factor 1 the block passes exactly;
// at factor 2 a band-limited signal comes back delayed by the reported
// latency (less the gathering delay, which the rig does not add).
TEST(ProcUltrasatu, NoStagesIsTheOversamplerPassThrough) {
  for (int32_t f : {1, 2}) {
    SCOPED_TRACE("F" + std::to_string(f));
    Satu m(f, {});
    const int32_t lat = m.init();
    ASSERT_GE(lat, 0);
    const int32_t d = lat - (m.s.frames - 1);
    UltrasatuChans c = stereoUltrasatu(testsig::sine(4096, 700, 48000, 0.5), testsig::sine(4096, 1900, 48000, 0.4));
    const UltrasatuChans in = c;
    EXPECT_NO_ALLOC(m.run(c));
    if (f == 1) {
      EXPECT_EQ(c[0], in[0]);
      EXPECT_EQ(c[1], in[1]);
      continue;
    }
    for (int k = 0; k < 2; ++k)
      for (size_t i = 1000; i < 4096; ++i) ASSERT_NEAR(c[k][i], in[k][i - static_cast<size_t>(d)], 2e-3) << i;
  }
}

// TYPE 1 and 3 leave every sample >= 0 exactly and change the negative half;
// TYPE 0 and 2 the other way round; at factor 1, and through the emphasis
// and band chain when they are off.
TEST(ProcUltrasatu, HalfWaveSelection) {
  struct Row {
    const char* type;
    bool positive;
  };
  const Row rows[] = {{"0", true}, {"1", false}, {"2", true}, {"3", false}, {"9", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("TYPE ") + r.type);
    Satu m(1, {cut6(r.type)});
    m.p(7) = 1.0;  // mix 100 %
    ASSERT_GE(m.init(), 0);
    UltrasatuChans c = stereoUltrasatu(testsig::noise(2048, 6, 0.8), testsig::noise(2048, 7, 0.8));
    const UltrasatuChans in = c;
    EXPECT_NO_ALLOC(m.update());
    EXPECT_NO_ALLOC(m.run(c));
    int changed = 0;
    for (int k = 0; k < 2; ++k) {
      for (size_t i = 0; i < in[k].size(); ++i) {
        const double x = in[k][i];
        const bool selected = r.positive ? x >= 0.0 : x < 0.0;
        if (!selected) {
          ASSERT_EQ(c[k][i], x) << "channel " << k << " sample " << i;
        } else if (std::abs(c[k][i] - x) > 1e-6) {
          ++changed;
          ASSERT_NEAR(c[k][i], 0.5012 * x, 0.02 * std::abs(x) + 1e-9) << "6 dB off, sample " << i;
        }
      }
    }
    EXPECT_GT(changed, 1000);
  }
}

// The chain around an inactive stage (mix 0): emphasis and bands of kinds
// 0..4 are undone after the oversampler at factor 1 (within 1e-9); with a
// stage the emphasis shapes what the stage sees.
TEST(ProcUltrasatu, ChainAroundTheStages) {
  Satu m(1, {cut6("0")});
  m.c(4) = 1500;
  m.c(5) = 9;
  m.c(6) = 0.8;
  m.c(18) = 2;
  m.put(1, stageDoc({{"TYPE", "0;1;2;3;4"}, {"FREQUENCY", "100;700;3000;9000;15000"}, {"Q", "0.7;1;2;0.5;1.3"},
                     {"GAIN", "6;-4;8;-10;3"}}));
  m.p(7) = 0.0;  // mix 0: the stage passes
  ASSERT_GE(m.init(), 0);
  UltrasatuChans c = stereoUltrasatu(testsig::noise(2048, 1, 0.5), testsig::noise(2048, 2, 0.5));
  const UltrasatuChans in = c;
  m.update();
  EXPECT_NO_ALLOC(m.run(c));
  for (int k = 0; k < 2; ++k)
    for (size_t i = 0; i < in[k].size(); ++i) ASSERT_NEAR(c[k][i], in[k][i], 1e-9) << i;
}

// Constants naming documents beyond the ten, and a factor above 1 without a
// kernel, fail init and leave nothing behind; CONST8 is not reported.
TEST(ProcUltrasatu, MalformedConstantsFailInit) {
  struct Row {
    const char* label;
    int c, value;
    bool kernel;
  };
  const Row rows[] = {{"11 stages", 3, 11, true}, {"band document 11", 18, 11, true}, {"no kernel", 2, 2, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Satu m(1, {});
    m.c(r.c) = r.value;
    if (!r.kernel) m.wave({});
    EXPECT_EQ(m.init(), -1);
    EXPECT_EQ(m.s.priv0, nullptr);
    EXPECT_EQ(m.s.priv1, nullptr);
    EXPECT_EQ(m.s.priv2, nullptr);
  }
  Satu plain(1, {}, 64);
  plain.c(8) = 10;
  EXPECT_EQ(plain.init(), 63);
}

// An impulse through an instance (one stage at mix 0, an emphasis and a
// band) leaves at the reported latency: fixed frames fed one sample per call
// or sub-block mode fed pieces of 37, factors 1, 2 and 4.
TEST(UltrasatuInstance, ImpulseLeavesAtTheReportedLatency) {
  latencySweep("simpleultrasatu", [&](uint8_t sub, int32_t f, int32_t frames) {
    InstanceRig h("simpleultrasatu", sub, stageDoc(cut6("0")), f);
    h.load.consts[0] = frames;
    h.load.consts[2] = 1;     // one stage
    h.load.consts[3] = 5000;  // emphasis
    h.load.consts[4] = 2;
    h.load.consts[5] = 1;
    h.load.consts[10] = 32;   // sub-block length and the stages' block length
    h.load.consts[12] = 2;
    const int32_t lat = h.start();
    ASSERT_TRUE(h.ins->prepared());
    const auto io = h.impulses(sub);
    EXPECT_EQ(testsig::loudest(io.l), 300u + static_cast<size_t>(lat));
    EXPECT_EQ(testsig::loudest(io.r), 700u + static_cast<size_t>(lat));
  });
}
