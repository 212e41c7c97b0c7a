// "jetcomp": the static curve on a steady sine, meters, preparation
// failures, and the delay of an instance against its reported latency.
#include "engine/processors/ProcJetcomp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/processors/ProcRig.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

using JetcompKeys = std::vector<std::pair<std::string, std::string>>;

// Threshold -20 dB, ratio 4, instant attack, 100 ms release, no makeup, mix
// 100 %, one detector.
const JetcompKeys kComp = {{"THRESHOLD", "-20"}, {"RATIO", "4"},        {"ATTACK", "0;"},       {"RELEASE", "100"},
                    {"MAKEUP", "0;"},     {"MIX", "100"},        {"HPF", "10"},          {"LOOKAHEAD", "1"},
                    {"LISTENING", "0;"},  {"ENVELOPEWEIGHT", "1"}, {"ATTACKWEIGHT", "1"}, {"RELEASEWEIGHT", "1"}};

double peakOf(const std::vector<double>& v, size_t from) {
  double m = 0.0;
  for (size_t i = from; i < v.size(); ++i) m = std::max(m, std::fabs(v[i]));
  return m;
}

std::string docText(const JetcompKeys& keys) {
  std::string t = "<CONTENT>";
  for (const auto& kv : keys) t += "<" + kv.first + ">" + kv.second + "</" + kv.first + ">";
  return t + "</CONTENT>";
}

}  // namespace

// A steady sine at -6 dB peak is held 10.5 dB lower: (-6 + 20) x (1 - 1/4).
TEST(ProcJetcomp, HoldsASteadySineOnTheStaticCurve) {
  for (int linked : {0, 1}) {
    for (int32_t f : {1, 2}) {
      SCOPED_TRACE(std::string(linked ? "linked" : "dual") + " F" + std::to_string(f));
      ProcRig m("jetcomp", 32, f);
      m.doc(kComp);
      m.c(5) = linked;
      m.c(8) = 48;  // 1 ms look-ahead
      ASSERT_GE(m.init(), 0);
      std::vector<std::vector<double>> ch = {testsig::sine(24000, 1000, 48000, 0.5),
                                             testsig::sine(24000, 1000, 48000, 0.5), std::vector<double>(24000),
                                             std::vector<double>(24000)};
      EXPECT_NO_ALLOC(m.update());
      EXPECT_NO_ALLOC(m.run(ch));
      const double want = 20.0 * std::log10(0.5) - 0.75 * (20.0 * std::log10(0.5) + 20.0);
      EXPECT_NEAR(20.0 * std::log10(peakOf(ch[0], 12000)), want, 0.15);
      EXPECT_NEAR(20.0 * std::log10(peakOf(ch[1], 12000)), want, 0.15);
    }
  }
}

// The meters publish each engine's minimum gain (or 1 - gain) and restart.
TEST(ProcJetcomp, OutputsPublishMinimumGain) {
  for (int inverted : {0, 1}) {
    ProcRig m("jetcomp", 16, 1);
    m.doc(kComp);
    m.c(9) = 1;
    m.c(21) = inverted;
    ASSERT_GE(m.init(), 0);
    std::vector<std::vector<double>> ch = {std::vector<double>(512, 0.5), std::vector<double>(512, 0.01),
                                           std::vector<double>(512), std::vector<double>(512)};
    m.run(ch);
    ASSERT_TRUE(m.meter());
    const double g = std::pow(10.0, -10.5 / 20.0);  // left at -6 dB; right below the threshold
    EXPECT_NEAR(m.out(0), inverted ? 1.0 - g : g, 1e-3) << inverted;
    EXPECT_NEAR(m.out(1), inverted ? 0.0 : 1.0, 1e-12) << inverted;
    ASSERT_TRUE(m.meter());
    EXPECT_EQ(m.out(0), inverted ? 0.0 : 1.0) << "restarted";
  }
  ProcRig off("jetcomp", 16, 1);
  off.doc(kComp);
  ASSERT_GE(off.init(), 0);
  EXPECT_FALSE(off.meter());
}

TEST(ProcJetcomp, PreparationFailures) {
  ProcRig bad("jetcomp", 16, 1);
  bad.docText("<A></A></A>");
  EXPECT_EQ(bad.init(), -1);
  EXPECT_EQ(bad.s.priv0, nullptr);
  EXPECT_EQ(bad.s.priv1, nullptr);
  ProcRig nokernel("jetcomp", 16, 2);
  nokernel.doc(kComp);
  nokernel.wave({});
  EXPECT_EQ(nokernel.init(), -1);
  // Without a document every key reads absent: one detector of weight 0,
  // so the audio passes unreduced.
  ProcRig empty("jetcomp", 4, 1);
  ASSERT_EQ(empty.init(), 3);
  std::vector<std::vector<double>> ch = {std::vector<double>(64, 0.9), std::vector<double>(64, -0.9),
                                         std::vector<double>(64), std::vector<double>(64)};
  empty.run(ch);
  EXPECT_EQ(ch[0].back(), 0.9);
  EXPECT_EQ(ch[1].back(), -0.9);
}

// An impulse below the threshold through an instance leaves exactly at the
// latency the instance reports: fixed frames fed one sample per call, or
// sub-block mode allowed and fed pieces of 37 samples (no look-ahead then).
TEST(JetcompInstance, ImpulseLeavesAtTheReportedLatency) {
  JetcompKeys keys = kComp;
  keys[0].second = "0;";
  for (int linked : {0, 1}) {
    latencySweep(linked ? "linked" : "dual", [&](uint8_t sub, int32_t f, int32_t frames) {
      InstanceRig h("jetcomp", sub, docText(keys), f);
      h.load.consts[0] = frames;
      h.load.consts[4] = linked;
      h.load.consts[7] = 24;  // look-ahead at the host rate
      const int32_t lat = h.start();
      ASSERT_TRUE(h.ins->prepared());
      ASSERT_EQ(std::string(h.ins->procname().text()), "jetcomp");
      if (f == 1) {
        EXPECT_EQ(lat, frames - 1 + (sub ? 0 : 24));
      }
      const auto io = h.impulses(sub);
      EXPECT_EQ(testsig::loudest(io.l), 300u + static_cast<size_t>(lat));
      EXPECT_EQ(testsig::loudest(io.r), 700u + static_cast<size_t>(lat));
      const double tol = f == 1 ? 1e-12 : 0.1;
      EXPECT_NEAR(io.l[300 + static_cast<size_t>(lat)] / 0.5, 1.0, tol);
    });
  }
}
