// Raw compressors "jetrawcomp" and "jetrawdcomp" and the raw dynamic
// equaliser "jetrawddyneq": agreement with "jetcomp" on a tabulated hard
// knee, the curve keys and morph, mid/side return, the loop choice, outputs,
// scope, init limits, band filters and listen mode, and the delay of an
// instance against its reported latency.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/blocks/CoreDynx.h"
#include "engine/modulation/CoreXybf.h"
#include "engine/processors/ProcJetcomp.h"
#include "tests/processors/ProcRig.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

using JetrawKeys = std::vector<std::pair<std::string, std::string>>;
using JetrawChans = std::vector<std::vector<double>>;

double linJetraw(double db) { return std::pow(10.0, db / 20.0); }

std::string docTextJetraw(const JetrawKeys& keys) {
  std::string t = "<CONTENT>";
  for (const auto& kv : keys) t += "<" + kv.first + ">" + kv.second + "</" + kv.first + ">";
  return t + "</CONTENT>";
}

// 1 ms attack, 50 ms release, 1 ms look-ahead ramp, mix 100 %, one detector.
const JetrawKeys kBase = {{"ATTACK", "1"},     {"RELEASE", "50"},      {"MAKEUP", "0;"},       {"MIX", "100"},
                    {"HPF", "10"},       {"LOOKAHEAD", "1"},     {"LISTENING", "0;"},    {"ENVELOPEWEIGHT", "1"},
                    {"ATTACKWEIGHT", "1"}, {"RELEASEWEIGHT", "1"}};

JetrawKeys with(JetrawKeys k, const JetrawKeys& more) {
  k.insert(k.end(), more.begin(), more.end());
  return k;
}

// A flat curve of g dB (one entry A).
JetrawKeys flat(const std::string& g) {
  return {{"THRESHOLD", "0;"}, {"RATIO", "A"}, {"RATIOINPUT", "-60;0"}, {"RATIOOUTPUTA", g + ";" + g},
          {"THRESHOLDOFFSET", "0"}, {"RATIOWEIGHT", "NULL"}};
}

// A steady tone whose level steps every 2000 samples.
std::vector<double> steps(size_t n, double phase) {
  std::vector<double> x(n);
  const double levels[] = {0.05, 0.9, 0.3, 0.7, 0.02, 0.5};
  for (size_t i = 0; i < n; ++i) x[i] = levels[(i / 2000) % 6] * std::sin(0.07 * static_cast<double>(i) + phase);
  return x;
}

}  // namespace

// A hard knee tabulated on a grid (knee on a grid point, weights 1) gives
// what "jetcomp" computes with its threshold and ratio.
TEST(ProcJetrawcomp, TabulatedHardKneeEqualsJetcomp) {
  // Level relative to the threshold, -60..40 dB in 10 dB steps; ratio 4.
  std::string in, out;
  for (int x = -60; x <= 40; x += 10) {
    in += std::to_string(x) + ";";
    out += std::to_string(x > 0 ? -0.75 * x : 0.0) + ";";
  }
  const JetrawKeys raw = with(kBase, {{"THRESHOLD", "-20"}, {"RATIO", "K"}, {"RATIOINPUT", in}, {"RATIOOUTPUTK", out},
                                {"THRESHOLDOFFSET", "0"}, {"RATIOWEIGHT", "NULL"}});
  const JetrawKeys ref = with(kBase, {{"THRESHOLD", "-20"}, {"RATIO", "4"}});
  for (int linked : {0, 1}) {
    for (int32_t f : {1, 2}) {
      SCOPED_TRACE(std::string(linked ? "linked" : "dual") + " F" + std::to_string(f));
      JetrawChans got, want;
      for (int which = 0; which < 2; ++which) {
        ProcRig m(which ? "jetcomp" : "jetrawcomp", 32, f);
        m.doc(which ? ref : raw);
        m.c(5) = linked;
        m.c(8) = 48;
        ASSERT_GE(m.init(), 0);
        JetrawChans ch = {steps(12000, 0.0), steps(12000, 1.0), std::vector<double>(12000), std::vector<double>(12000)};
        EXPECT_NO_ALLOC(m.run(ch));
        (which ? want : got) = ch;
      }
      for (int k = 0; k < 2; ++k)
        for (size_t i = 0; i < 12000; ++i) ASSERT_NEAR(got[k][i], want[k][i], 1e-9) << "channel " << k << " at " << i;
    }
  }
}

// Each RATIO entry's curve is RATIOOUTPUT<entry>, else RATIO<entry>OUTPUT;
// the ratio parameter morphs between them.
TEST(ProcJetrawcomp, CurveKeysAndMorph) {
  const JetrawKeys keys = with(kBase, {{"THRESHOLD", "0;"}, {"RATIO", "A;B"}, {"RATIOINPUT", "-60;0"},
                                 {"RATIOOUTPUTA", "-6;-6"}, {"RATIOAOUTPUT", "-12;-12"}, {"RATIOBOUTPUT", "-3;-3"},
                                 {"THRESHOLDOFFSET", "0;0"}, {"RATIOWEIGHT", "NULL"}});
  struct Row {
    double morph, gainDb;
  } rows[] = {{0.0, -6}, {1.0, -3}, {0.5, -4.5}};
  for (const Row& r : rows) {
    ProcRig m("jetrawcomp", 16, 1);
    m.doc(keys);
    ASSERT_GE(m.init(), 0);
    m.p(3) = r.morph;
    m.update();
    JetrawChans ch = {std::vector<double>(4800, 0.5), std::vector<double>(4800, -0.25), std::vector<double>(4800),
                std::vector<double>(4800)};
    m.run(ch);
    EXPECT_NEAR(20.0 * std::log10(ch[0].back() / 0.5), r.gainDb, 1e-9) << r.morph;
    EXPECT_NEAR(20.0 * std::log10(ch[1].back() / -0.25), r.gainDb, 1e-9) << r.morph;
  }
}

// Linked "jetrawdcomp" with mid/side at any balance and a flat 0 dB curve
// returns its input, delayed by the look-ahead, on both channels.
TEST(ProcJetrawdcomp, LinkedMidSideReturnsItsInputDelayed) {
  for (double balance : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    for (int32_t f : {1, 2}) {
      SCOPED_TRACE("balance " + std::to_string(balance) + " F" + std::to_string(f));
      ProcRig m("jetrawdcomp", 16, f);
      m.doc(with(with(kBase, flat("0")), {{"MS", "-1;1"}}));
      m.c(5) = 1;
      m.c(8) = 7;
      const int32_t lat = m.init();
      ASSERT_GE(lat, 0);
      m.p(14) = balance;
      m.update();
      const auto l = testsig::sine(4800, 500, 48000, 0.6), r = testsig::sine(4800, 170, 48000, -0.3);
      JetrawChans ch = {l, r, std::vector<double>(4800), std::vector<double>(4800), std::vector<double>(4800),
                  std::vector<double>(4800)};
      EXPECT_NO_ALLOC(m.run(ch));
      const size_t d = static_cast<size_t>(lat - 15);  // the look-ahead and the oversampler
      const double tol = f == 1 ? 1e-12 : 1e-2;
      for (size_t i = 2000; i < 4800; i += 7) {
        ASSERT_NEAR(ch[0][i], l[i - d], tol) << i;
        ASSERT_NEAR(ch[1][i], r[i - d], tol) << i;
      }
    }
  }
}

// The loop follows CONST34, CONST7, CONST5, CONST35 in that order.
TEST(ProcJetrawdcomp, LoopChoice) {
  struct Row {
    const char* label;
    int c34, c7, c35;
    const char* makeup;
    double level, want;
  } rows[] = {
      // Curve -6 dB flat, threshold 0: the compressor takes 6 dB off.
      {"raw", 0, 0, 0, "0;", 0.5, 0.5 * linJetraw(-6)},
      // The expanding loop lets a curve above 0 dB raise the level.
      {"expanding", 0, 0, 1, "0;", 0.25, 0.25 * linJetraw(6)},
      // The ceiling limiter keeps the signal driven by the makeup (12 dB)
      // within full scale.
      {"ceiling", 0, 1, 0, "12", 0.5, 1.0},
      // The threshold limiter holds the level at the threshold (-6 dB) and
      // brings it back to full scale.
      {"threshold", 1, 1, 1, "0;", 0.8, 1.0},
  };
  for (const Row& r : rows) {
    ProcRig m("jetrawdcomp", 16, 1);
    JetrawKeys k = with(kBase, flat(r.c35 && !r.c34 ? "6" : "-6"));
    for (auto& kv : k)
      if (kv.first == "THRESHOLD" && r.c34) kv.second = "-6";
    k[2].second = r.makeup;
    k[5].second = "0;";  // no ramp
    m.doc(k);
    m.c(34) = r.c34;
    m.c(7) = r.c7;
    m.c(35) = r.c35;
    ASSERT_GE(m.init(), 0) << r.label;
    JetrawChans ch = {std::vector<double>(4800, r.level), std::vector<double>(4800, r.level), std::vector<double>(4800),
                std::vector<double>(4800), std::vector<double>(4800), std::vector<double>(4800)};
    m.run(ch);
    EXPECT_NEAR(ch[0].back(), r.want, 1e-9) << r.label;
    EXPECT_NEAR(ch[1].back(), r.want, 1e-9) << r.label;
  }
}

// Outputs: minimum gains (inverted with CONST21), the two-meter form with
// the largest gain, the auto-gain factor, and curve-level outputs relative
// to the scope grid (0 without a scope).
TEST(ProcJetrawdcomp, Outputs) {
  JetrawChans loud = {std::vector<double>(960, 0.5), std::vector<double>(960, 0.01), std::vector<double>(960),
                std::vector<double>(960), std::vector<double>(960), std::vector<double>(960)};
  {
    ProcRig m("jetrawdcomp", 16, 1);
    m.doc(with(kBase, flat("-6")));
    m.c(9) = 1;
    m.c(21) = 1;
    ASSERT_GE(m.init(), 0);
    JetrawChans ch = loud;
    m.run(ch);
    ASSERT_TRUE(m.meter());
    EXPECT_NEAR(m.out(0), 1.0 - linJetraw(-6), 1e-12);
    EXPECT_NEAR(m.out(1), 1.0 - linJetraw(-6), 1e-12);
    EXPECT_EQ(m.out(2), 0.0) << "auto-gain mode 0";
  }
  {
    ProcRig m("jetrawdcomp", 16, 1);
    m.doc(with(kBase, flat("6")));
    m.c(9) = 1;
    m.c(35) = 1;  // expanding loop, two meters
    ASSERT_GE(m.init(), 0);
    JetrawChans ch = loud;
    m.run(ch);
    ASSERT_TRUE(m.meter());
    EXPECT_EQ(m.out(0), 1.0);
    EXPECT_NEAR(m.out(2), linJetraw(-6), 1e-12) << "1 / the largest gain";
    ASSERT_TRUE(m.meter());
    EXPECT_EQ(m.out(2), 1.0) << "restarted";
  }
  for (int scoped : {0, 1}) {
    CoreXybf scope;
    ProcRig m("jetrawdcomp", 16, 1);
    m.doc(with(kBase, {{"THRESHOLD", "0;"}, {"RATIO", "A"}, {"RATIOINPUT", "-60;-40;-20"},
                       {"RATIOOUTPUTA", "0;0;0"}, {"THRESHOLDOFFSET", "0"}, {"RATIOWEIGHT", "NULL"}}));
    m.c(9) = 1;
    m.c(38) = 1;
    m.s.cells.resize(12);
    for (uint32_t i = 0; i < 12; ++i) *m.s.cells.at(i) = nullptr;
    if (scoped) {
      *m.s.cells.at(2) = &scope;
      m.c(37) = 3;
    }
    ASSERT_GE(m.init(), 0);
    JetrawChans ch = loud;
    m.run(ch);
    ASSERT_TRUE(m.meter());
    // The last curve input is the level in dB; the scope shifts the grid's
    // end (-20) to 0.
    EXPECT_NEAR(m.out(2), scoped ? 0.5 / linJetraw(-20) : 0.5, 1e-6) << scoped;
    if (scoped) {
      EXPECT_EQ(scope.length(0), 3);
      EXPECT_EQ(scope.length(1), 3);
    }
  }
}

// Limits of the data model fail the preparation: more than ten bands (one
// document each) or a scope number beyond the twelve buffers; bands without
// curve trees keep their fixed coefficients.
TEST(ProcJetrawdcomp, InitLimits) {
  struct Row {
    const char* label;
    int bands, scope;
    bool ok;
  } rows[] = {{"one band", 1, 0, true}, {"ten bands", 10, 12, true}, {"zero counts as one", 0, 0, true},
              {"eleven bands", 11, 0, false}, {"scope 13", 1, 13, false}};
  for (const Row& r : rows) {
    ProcRig m("jetrawdcomp", 16, 1);
    m.doc(with(kBase, flat("-6")));
    m.c(23) = r.bands;
    m.c(37) = r.scope;
    const int32_t lat = m.init();
    EXPECT_EQ(lat >= 0, r.ok) << r.label;
    if (!r.ok) {
      EXPECT_EQ(m.s.priv0, nullptr) << r.label;
      continue;
    }
    JetrawChans ch = {std::vector<double>(480, 0.5), std::vector<double>(480, 0.5), std::vector<double>(480),
                std::vector<double>(480), std::vector<double>(480), std::vector<double>(480)};
    m.run(ch);
    EXPECT_NEAR(ch[0].back(), 0.5 * linJetraw(-6), 1e-9) << r.label;
  }
}

// "jetrawddyneq": the amount is read from the morphed curve; the band
// filters keep a tone outside the band from the detector; listen mode 1
// outputs the detector input, delayed.
TEST(ProcJetrawddyneq, CurveAmountBandAndListen) {
  const JetrawKeys base = {{"THRESHOLD", "0;"}, {"ATTACK", "0;"}, {"RELEASE", "0;"}, {"SENSITIVITY", "10"},
                     {"INTSIDECHAIN", "0;"}, {"EXTSIDECHAIN", "0;"}, {"LOOKAHEAD", "0;"},
                     {"ENVELOPEWEIGHT", "1"}, {"RATIOINPUT", "-60;0"}, {"THRESHOLDOFFSET", "0;0"},
                     {"RATIOWEIGHT", "NULL"}};
  // Two flat curves, -0.5 and -1 dB: amounts 0.5 and 1.
  for (double morph : {0.0, 1.0}) {
    ProcRig m("jetrawddyneq", 16, 1);
    m.doc(with(base, {{"RATIO", "A;B"}, {"RATIOOUTPUTA", "-0.5"}, {"RATIOOUTPUTB", "-1"}, {"LISTENING", "0;"}}));
    m.s.sidechain = 1;
    ASSERT_GE(m.init(), 0);
    m.p(3) = morph;
    EXPECT_NO_ALLOC(m.update());
    JetrawChans ch = {std::vector<double>(64, 0.5), std::vector<double>(64, 0.0), std::vector<double>(64, 0.1),
                std::vector<double>(64)};
    EXPECT_NO_ALLOC(m.run(ch));
    EXPECT_NEAR(ch[0].back(), morph == 0.0 ? 0.25 : 0.0, 1e-12) << morph;
  }
  // Band 1-2 kHz; the curve gives an amount of 1 at 0 dB down to 0 at -40.
  const JetrawKeys band = with(base, {{"RATIO", "A"}, {"RATIOINPUT", "-40;0"}, {"RATIOOUTPUTA", "0;-1"},
                                {"HPF", "1000"}, {"LPF", "2000"}, {"LISTENING", "0;"}});
  double amount[2] = {};
  for (int inBand : {0, 1}) {
    ProcRig m("jetrawddyneq", 16, 1);
    m.doc(band);
    m.s.sidechain = 1;
    m.c(9) = 1;
    m.c(28) = 4;
    ASSERT_GE(m.init(), 0);
    JetrawChans ch = {std::vector<double>(9600, 0.5), std::vector<double>(9600), testsig::sine(9600, inBand ? 1400 : 100, 48000, 0.5),
                std::vector<double>(9600)};
    m.run(ch);
    ASSERT_TRUE(m.meter());
    amount[inBand] = m.out(0);
  }
  EXPECT_GT(amount[1], 0.7);
  EXPECT_LT(amount[0], 0.05);
  // Listen mode 1: the detector input (the sidechain), delayed by the
  // look-ahead.
  ProcRig m("jetrawddyneq", 16, 1);
  m.doc(with(base, {{"RATIO", "A"}, {"RATIOOUTPUTA", "0"}, {"LISTENING", "1"}}));
  m.s.sidechain = 1;
  m.c(8) = 5;
  ASSERT_GE(m.init(), 0);
  const auto sc = testsig::sine(640, 700, 48000, 0.3);
  JetrawChans ch = {std::vector<double>(640, 0.5), std::vector<double>(640), sc, std::vector<double>(640)};
  m.run(ch);
  for (size_t i = 5; i < 640; ++i) ASSERT_NEAR(ch[0][i], sc[i - 5], 1e-12) << i;
}

// An impulse through an instance of each processor leaves exactly at the
// latency the instance reports: fixed frames fed one sample per call, or
// sub-block mode fed pieces of 37 samples.
TEST(JetrawInstance, ImpulseLeavesAtTheReportedLatency) {
  const std::string comp = docTextJetraw(with(kBase, flat("0")));
  const std::string deq = docTextJetraw({{"THRESHOLD", "0;"}, {"ATTACK", "0;"}, {"RELEASE", "0;"}, {"SENSITIVITY", "10"},
                                   {"INTSIDECHAIN", "0;"}, {"EXTSIDECHAIN", "0;"}, {"LOOKAHEAD", "0;"},
                                   {"LISTENING", "0;"}, {"ENVELOPEWEIGHT", "1"}, {"RATIO", "A"},
                                   {"RATIOINPUT", "-60;0"}, {"RATIOOUTPUTA", "0;0"}});
  for (const char* name : {"jetrawcomp", "jetrawdcomp", "jetrawddyneq"}) {
    const bool isDeq = std::string(name) == "jetrawddyneq";
    for (int form : {0, 1}) {
      latencySweep(std::string(name) + (form ? " linked/two" : " dual/one"), [&](uint8_t sub, int32_t f, int32_t frames) {
        InstanceRig h(name, sub, isDeq ? deq : comp, f);
        h.load.consts[0] = frames;
        h.load.consts[isDeq ? 5 : 4] = form;
        h.load.consts[7] = 24;
        h.load.consts[10] = 32;
        h.load.consts[12] = 2;
        const int32_t lat = h.start();
        ASSERT_TRUE(h.ins->prepared());
        ASSERT_EQ(std::string(h.ins->procname().text()), name);
        const auto io = h.impulses(sub);
        EXPECT_EQ(testsig::loudest(io.l), 300u + static_cast<size_t>(lat));
        if (!isDeq || form) {
          EXPECT_EQ(testsig::loudest(io.r), 700u + static_cast<size_t>(lat));
        }
      });
    }
  }
}
