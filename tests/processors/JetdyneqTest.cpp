// "jetdyneq": the amount follows the sidechain, the internal sidechain
// switch, one-channel silence, listen-through, the outputs, and the delay of
// an instance against its reported latency.
#include "engine/processors/ProcJetdyneq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/processors/ProcRig.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

using JetdyneqKeys = std::vector<std::pair<std::string, std::string>>;
using JetdyneqChans = std::vector<std::vector<double>>;

// Threshold -20 dB, ratio 2, instant detector; sensitivity 10 with its
// normaliser 1/10: the amount is the reduction in dB, at most 1.
const JetdyneqKeys kDeq = {{"THRESHOLD", "-20"},    {"RATIO", "2"},          {"ATTACK", "0;"},       {"RELEASE", "0;"},
                   {"SENSITIVITY", "10"},   {"INTSIDECHAIN", "0;"},  {"EXTSIDECHAIN", "0;"}, {"LOOKAHEAD", "1"},
                   {"LISTENING", "0;"},     {"ENVELOPEWEIGHT", "1"}};

double lin(double db) { return std::pow(10.0, db / 20.0); }

JetdyneqChans chansJetdyneq(size_t n, std::vector<double> levels) {
  JetdyneqChans c;
  for (double v : levels) c.emplace_back(n, v);
  return c;
}

}  // namespace

// One channel with a sidechain: plain 0.5 on 0, equalised 0 on 1, the
// external sidechain on 2. A sidechain 1 dB over the threshold gives the
// amount 0.5; silence gives none.
TEST(ProcJetdyneq, AmountFollowsTheExternalSidechain) {
  ProcRig m("jetdyneq", 16, 1);
  m.doc(kDeq);
  m.s.sidechain = 1;
  ASSERT_EQ(m.init(), 15);
  JetdyneqChans quiet = chansJetdyneq(64, {0.5, 0.0, 0.0, 0.0});
  m.run(quiet);
  EXPECT_EQ(quiet[0].back(), 0.5);
  JetdyneqChans loud = chansJetdyneq(64, {0.5, 0.0, lin(-19.0), 0.0});
  EXPECT_NO_ALLOC(m.update());
  EXPECT_NO_ALLOC(m.run(loud));
  EXPECT_NEAR(loud[0].back(), 0.25, 1e-9);
}

// The internal sidechain switch is on only above 0.5; without the external
// sidechain the plain signal then drives the amount.
TEST(ProcJetdyneq, InternalSidechainSwitch) {
  struct Row {
    double control, out;
  } rows[] = {{0.0, 1.0}, {0.5, 1.0}, {0.51, 0.5}, {1.0, 0.5}};
  for (const Row& r : rows) {
    ProcRig m("jetdyneq", 16, 1);
    m.doc(kDeq);
    m.s.sidechain = 1;
    ASSERT_GE(m.init(), 0);
    m.p(9) = r.control;
    m.update();
    JetdyneqChans c = chansJetdyneq(64, {lin(-19.0), 0.0, 0.0, 0.0});
    m.run(c);
    EXPECT_NEAR(c[0].back() / lin(-19.0), r.out, 1e-9) << r.control;
  }
}

// One-channel mode always leaves channel 1 silent; two-channel mode blends
// the pairs 0/1 and 2/3.
TEST(ProcJetdyneq, ChannelModes) {
  ProcRig one("jetdyneq", 16, 2);
  one.doc(kDeq);
  ASSERT_GE(one.init(), 0);
  JetdyneqChans c = chansJetdyneq(256, {0.1, 0.03, 0.0, 0.0});
  one.run(c);
  for (double v : c[1]) ASSERT_EQ(v, 0.0);
  EXPECT_NEAR(c[0].back(), 0.1, 1e-3);

  ProcRig two("jetdyneq", 16, 1);
  two.doc(kDeq);
  two.c(6) = 1;
  ASSERT_GE(two.init(), 0);
  // The equalised pair is the sidechain: 1 dB over on the left.
  JetdyneqChans t = chansJetdyneq(64, {0.4, 0.2, lin(-19.0) * 2.0, 0.0});
  two.run(t);
  // The sidechain is the mean of both channels: exactly -19 dB.
  EXPECT_NEAR(t[0].back(), 0.5 * 0.4 + 0.5 * lin(-19.0) * 2.0, 1e-9);
  EXPECT_NEAR(t[1].back(), 0.5 * 0.2, 1e-9);
}

// Listen-through with listen mode 100 outputs channel 3, delayed like the
// audio by the look-ahead.
TEST(ProcJetdyneq, ListenThrough) {
  for (int thru : {0, 1}) {
    JetdyneqKeys k = kDeq;
    k[8].second = "100";
    ProcRig m("jetdyneq", 8, 1);
    m.doc(k);
    m.c(5) = thru;
    m.c(8) = 4;
    ASSERT_EQ(m.init(), 7 + 4);
    JetdyneqChans c = {testsig::noise(256, 1), std::vector<double>(256), std::vector<double>(256), testsig::noise(256, 2)};
    const JetdyneqChans in = c;
    m.run(c);
    const std::vector<double>& src = thru ? in[3] : in[0];
    for (size_t i = 4; i < 256; ++i) ASSERT_EQ(c[0][i], src[i - 4]) << thru << " at " << i;
  }
}

// The first output is the amount (or its complement) through the meter
// exponent; the second the detector peak; both restart at 0.
TEST(ProcJetdyneq, Outputs) {
  struct Row {
    const char* label;
    double a, b, want;
  } rows[] = {{"no exponent", 0.5, 0.0, 0.5},
              {"exponent -1 of half", 0.5, -1.0, 2.0},
              {"exponent 1 of half", 0.5, 1.0, 0.5},
              {"full amount", 1.0, 1.0, std::pow(10.0, -0.05 * 192.64)},
              {"no amount", 0.0, 1.0, 1.0}};
  for (const Row& r : rows) EXPECT_NEAR(ProcJetdyneq::meterOut(r.a, r.b), r.want, 1e-12) << r.label;

  for (int inverted : {0, 1}) {
    ProcRig m("jetdyneq", 16, 1);
    m.doc(kDeq);
    m.s.sidechain = 1;
    m.c(9) = 1;
    m.c(21) = inverted;
    ASSERT_GE(m.init(), 0);
    JetdyneqChans c = chansJetdyneq(64, {0.5, 0.0, lin(-19.0), 0.0});
    m.run(c);
    ASSERT_TRUE(m.meter());
    EXPECT_NEAR(m.out(0), 0.5, 1e-9);
    EXPECT_NEAR(m.out(1), lin(-19.0), 1e-12);
    ASSERT_TRUE(m.meter());
    EXPECT_EQ(m.out(0), inverted ? 1.0 : 0.0);
    EXPECT_EQ(m.out(1), 0.0);
  }
  ProcRig exp("jetdyneq", 16, 1);
  exp.doc(kDeq);
  exp.s.sidechain = 1;
  exp.c(9) = 1;
  exp.c(10) = 192.5;  // meter exponent -1
  ASSERT_GE(exp.init(), 0);
  JetdyneqChans c = chansJetdyneq(64, {0.5, 0.0, lin(-19.0), 0.0});
  exp.run(c);
  ASSERT_TRUE(exp.meter());
  EXPECT_NEAR(exp.out(0), 2.0, 1e-9);
}

// An impulse through an instance (one and two channels) leaves at the
// reported latency, with fixed frames or in the processor's own sub-blocks.
TEST(JetdyneqInstance, ImpulseLeavesAtTheReportedLatency) {
  std::string doc = "<CONTENT>";
  for (const auto& kv : kDeq) doc += "<" + kv.first + ">" + kv.second + "</" + kv.first + ">";
  doc += "</CONTENT>";
  for (int two : {0, 1}) {
    latencySweep(two ? "two" : "one", [&](uint8_t sub, int32_t f, int32_t frames) {
      InstanceRig h("jetdyneq", sub, doc, f);
      h.load.consts[0] = frames;
      h.load.consts[5] = two;
      h.load.consts[7] = 24;
      h.load.consts[10] = 32;  // sub-block length and the stages' block length
      h.load.consts[12] = 2;
      const int32_t lat = h.start();
      ASSERT_TRUE(h.ins->prepared());
      const auto io = h.impulses(sub, 0.05);
      EXPECT_EQ(testsig::loudest(io.l), 300u + static_cast<size_t>(lat));
      if (two) {
        EXPECT_EQ(testsig::loudest(io.r), 700u + static_cast<size_t>(lat));
      }
    });
  }
}
