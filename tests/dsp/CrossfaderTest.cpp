#include "engine/dsp/CoreLmod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/dsp/CoreXfbf.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/AllocGuard.h"

namespace {

constexpr int kLatency = 2;
constexpr int kFade = 4;
constexpr int kBlock = 4;

CoreHndl<CorePool> pool() { return CoreHndl<CorePool>(new CorePool); }

// A crossfader driven block by block on the module path with a stereo test
// signal: input left n, right -n/2 (n the global sample index); the
// "processed" output is the input times 0.5 on the left and 2 on the right.
struct Rig {
  CoreLmod x;
  long t = 0;
  std::vector<double> inL, inR, outL, outR;
  explicit Rig(int holdfactor = 1) { x.setup(pool(), kLatency, kFade, holdfactor, CoreStrg("test"), 16); }
  // block: one command step and one block; returns the captr result.
  bool block(int cmd, int n = kBlock, bool* started = nullptr) {
    const bool s = x.cmmnd(cmd);
    if (started) *started = s;
    if (s) x.prepr(kLatency);
    inL.assign(n, 0.0);
    inR.assign(n, 0.0);
    outL.assign(n, 0.0);
    outR.assign(n, 0.0);
    for (int i = 0; i < n; ++i, ++t) {
      inL[i] = static_cast<double>(t + 1);
      inR[i] = -(t + 1) / 2.0;
      outL[i] = 0.5 * inL[i];
      outR[i] = 2.0 * inR[i];
    }
    const bool run = x.captr(inL.data(), inR.data(), n);
    if (x.state() != CoreLmod::kIdle) {
      double* o[2] = {outL.data(), outR.data()};
      x.xfadd(o, n);
    }
    return run;
  }
};

struct Step {
  int cmd;
  int state;       // after the command step
  bool started;    // cmmnd's result
};

struct Sequence {
  const char* what;
  bool hold;       // raise a hold before the first step
  std::vector<Step> steps;
  int finalmode;   // active mode at the end (when monitoring)
};

}  // namespace

// The state machine, one command per block of 4 samples, latency 2 (the wait
// is 3 samples), fade 4 samples. Fades and waits end on the first step after
// their counter has gone below zero.
TEST(Crossfader, CommandSequences) {
  const std::vector<Sequence> table = {
      {"mid from idle and back",
       false,
       {{6, 1, true}, {6, 2, false}, {6, 2, false}, {6, 3, false}, {0, 4, false}, {0, 4, false}, {0, 0, false},
        {0, 0, false}},
       0},
      {"mid to side without passing the output",
       false,
       {{6, 1, true}, {6, 2, false}, {6, 2, false}, {6, 3, false}, {7, 4, false}, {7, 4, false}, {7, 3, false},
        {7, 3, false}},
       7},
      {"normal output is not a command", false, {{0, 0, false}, {3, 0, false}, {0, 0, false}}, 0},
      {"dry minus output, then dry",
       false,
       {{5, 1, true}, {5, 2, false}, {5, 2, false}, {5, 3, false}, {10, 4, false}, {10, 4, false}, {10, 3, false}},
       10},
      {"a normal-output command during the wait ends it",
       false,
       {{10, 1, true}, {0, 0, false}, {0, 0, false}, {6, 1, true}, {6, 2, false}},
       0},
      {"a hold acts as dry until its counter runs out (8 steps)",
       true,
       {{0, 1, true}, {0, 2, false}, {0, 2, false}, {0, 3, false}, {0, 3, false}, {0, 3, false}, {0, 3, false},
        {0, 4, false}, {0, 4, false}, {0, 0, false}},
       0},
  };
  for (const Sequence& seq : table) {
    Rig rig;
    if (seq.hold) rig.x.hldrq();
    int k = 0;
    for (const Step& s : seq.steps) {
      bool started = false;
      const bool run = rig.block(s.cmd, kBlock, &started);
      EXPECT_EQ(started, s.started) << seq.what << " step " << k;
      EXPECT_EQ(rig.x.state(), s.state) << seq.what << " step " << k;
      // Only monitoring the dry signal lets the processing be skipped.
      const int am = rig.x.activemode();
      EXPECT_EQ(run, s.state != CoreLmod::kMonitor || am == 5 || am == 6 || am == 7) << seq.what << " step " << k;
      // The mailbox follows every step but the one that leaves idle.
      EXPECT_EQ(rig.x.mailbox()->value(), s.started ? 0 : rig.x.state()) << seq.what << " step " << k;
      ++k;
    }
    if (rig.x.state() == CoreLmod::kMonitor) {
      EXPECT_EQ(rig.x.activemode(), seq.finalmode) << seq.what;
    }
  }
}

// Command 6 from idle: after latency + 1 samples the output fades over the
// fade length to the mid signal, then both channels carry (L + R) / 2.
TEST(Crossfader, FadeToMidThenMonitor) {
  Rig rig;
  rig.block(6);  // wait
  rig.block(6);  // fade-in starts: table 1, 2/3, 1/3, 0 over the first 4 samples
  const double fade[4] = {1.0, 2.0 / 3.0, 1.0 / 3.0, 0.0};
  for (int i = 0; i < kBlock; ++i) {
    const double l = 0.5 * rig.inL[i], r = 2.0 * rig.inR[i], mid = (l + r) / 2.0;
    EXPECT_NEAR(rig.outL[i], fade[i] * l + (1 - fade[i]) * mid, 1e-12) << i;
    EXPECT_NEAR(rig.outR[i], fade[i] * r + (1 - fade[i]) * mid, 1e-12) << i;
  }
  rig.block(6);
  rig.block(6);
  ASSERT_EQ(rig.x.state(), CoreLmod::kMonitor);
  for (int i = 0; i < kBlock; ++i) {
    const double mid = (0.5 * rig.inL[i] + 2.0 * rig.inR[i]) / 2.0;
    EXPECT_DOUBLE_EQ(rig.outL[i], mid);
    EXPECT_DOUBLE_EQ(rig.outR[i], mid);
  }
}

// Side mode gives +side / -side; dry mode the input delayed by the latency;
// dry-minus-output the difference.
TEST(Crossfader, MonitoringSignals) {
  struct Case {
    int mode;
  };
  for (int mode : {7, 10, 5}) {
    Rig rig;
    for (int b = 0; b < 6; ++b) rig.block(mode);
    ASSERT_EQ(rig.x.state(), CoreLmod::kMonitor) << mode;
    for (int i = 0; i < kBlock; ++i) {
      const double l = 0.5 * rig.inL[i], r = 2.0 * rig.inR[i];
      const double dl = rig.inL[i] - kLatency, dr = -(rig.inL[i] - kLatency) / 2.0;  // input latency samples ago
      switch (mode) {
        case 7:
          EXPECT_DOUBLE_EQ(rig.outL[i], (l - r) / 2.0);
          EXPECT_DOUBLE_EQ(rig.outR[i], -(l - r) / 2.0);
          break;
        case 10:
          EXPECT_DOUBLE_EQ(rig.outL[i], dl);
          EXPECT_DOUBLE_EQ(rig.outR[i], dr);
          break;
        default:
          EXPECT_DOUBLE_EQ(rig.outL[i], dl - l);
          EXPECT_DOUBLE_EQ(rig.outR[i], dr - r);
      }
    }
  }
}

TEST(Crossfader, HoldReleaseNeedsTheRightTicket) {
  Rig rig;
  const int ticket = rig.x.hldrq();
  EXPECT_TRUE(rig.x.holding());
  rig.block(0);
  EXPECT_EQ(rig.x.state(), CoreLmod::kWait);
  rig.x.hldrl(ticket + 1);  // stale
  EXPECT_TRUE(rig.x.holding());
  rig.x.hldrl(ticket);
  EXPECT_FALSE(rig.x.holding());
  // The machine now follows command 0 again: the wait ends, back to idle,
  // and the normal output stays.
  rig.block(0);
  EXPECT_EQ(rig.x.state(), CoreLmod::kIdle);
  EXPECT_EQ(rig.outL[0], 0.5 * rig.inL[0]);
  // Released while monitoring: the fade back to the output follows.
  const int t2 = rig.x.hldrq();
  std::vector<int> states;
  for (int b = 0; b < 5; ++b) {
    rig.block(0);
    states.push_back(rig.x.state());
  }
  rig.x.hldrl(t2);
  for (int b = 0; b < 4; ++b) {
    rig.block(0);
    states.push_back(rig.x.state());
  }
  EXPECT_EQ(states, (std::vector<int>{1, 2, 2, 3, 3, 4, 4, 0, 0}));
  // A hold that ran out counts as completed; new tickets carry the count.
  Rig other;
  other.x.hldrq();
  for (int b = 0; b < 9; ++b) other.block(0);
  EXPECT_EQ(other.x.holdsdone(), 1);
  EXPECT_EQ(other.x.hldrq(), 1);
}

// Accumulating engine path: the host's output already in the buffers is
// carried around the engine and added back, in the wait state as well as
// while fading and monitoring.
TEST(Crossfader, AccumulatingModeKeepsHostOutput) {
  CoreLmod x;
  x.setup(pool(), 1, 4, 0, CoreStrg(""), 8);
  std::vector<int> states;
  for (int b = 0; b < 6; ++b) {
    if (x.cmmnd(6)) x.prepr(1);
    states.push_back(x.state());
    float in[2][8], out[2][8];
    for (int i = 0; i < 8; ++i) {
      in[0][i] = in[1][i] = 0.25f;
      out[0][i] = 10.0f;  // the host's existing output
      out[1][i] = 20.0f;
    }
    float* ins[2] = {in[0], in[1]};
    float* outs[2] = {out[0], out[1]};
    const bool run = x.stage(reinterpret_cast<void* const*>(ins), reinterpret_cast<void* const*>(outs), 8, false,
                             false, 2);
    if (x.state() != CoreLmod::kIdle) {  // moved into the carry
      EXPECT_EQ(out[0][0], 0.0f);
    }
    if (run)
      for (int i = 0; i < 8; ++i) {  // the engine accumulates its own output
        out[0][i] += 1.0f;
        out[1][i] += 3.0f;
      }
    x.apply(reinterpret_cast<void* const*>(outs), 8, false, false);
    for (int i = 0; i < 8; ++i) {
      if (x.state() == CoreLmod::kMonitor) {  // mid of the engine's output, plus the host's
        EXPECT_FLOAT_EQ(out[0][i], 2.0f + 10.0f) << b;
        EXPECT_FLOAT_EQ(out[1][i], 2.0f + 20.0f) << b;
      } else if (x.state() == CoreLmod::kIdle || x.state() == CoreLmod::kWait) {
        EXPECT_FLOAT_EQ(out[0][i], 11.0f) << b;
        EXPECT_FLOAT_EQ(out[1][i], 23.0f) << b;
      }
    }
  }
  EXPECT_EQ(states, (std::vector<int>{1, 2, 3, 3, 3, 3}));
  EXPECT_EQ(x.mailbox()->value(), 0);  // no hold factor: nothing posted
}

// Replacing engine path with double buffers; stage reports false while
// monitoring the dry signal, so the engine may skip its processing.
TEST(Crossfader, ReplacingDoublePath) {
  CoreLmod x;
  x.setup(pool(), 0, 2, 0, CoreStrg(""), 4);
  double in[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  double* ins[2] = {in[0], in[1]};
  std::vector<bool> runs;
  for (int b = 0; b < 5; ++b) {
    x.cmmnd(10);
    double out[2][4] = {};
    double* outs[2] = {out[0], out[1]};
    runs.push_back(x.stage(reinterpret_cast<void* const*>(ins), reinterpret_cast<void* const*>(outs), 4, true, true, 2));
    x.apply(reinterpret_cast<void* const*>(outs), 4, true, true);
    if (x.state() == CoreLmod::kMonitor) {
      EXPECT_EQ(out[0][3], 4.0);  // latency 0: the dry input itself
      EXPECT_EQ(out[1][0], 5.0);
    }
  }
  EXPECT_EQ(runs, (std::vector<bool>{true, true, false, false, false}));
}

// A block longer than announced is never written past the buffers: the
// captured part crossfades normally, the rest against a silent dry signal.
TEST(Crossfader, LongerBlockStaysInBounds) {
  CoreLmod x;
  x.setup(pool(), 0, 2, 0, CoreStrg(""), 4);
  std::vector<double> l(12, 1.0), r(12, 1.0), ol(12, 0.0), or_(12, 0.0);
  for (int b = 0; b < 4; ++b) {
    x.cmmnd(10);
    std::fill(ol.begin(), ol.end(), 0.0);
    std::fill(or_.begin(), or_.end(), 0.0);
    x.captr(l.data(), r.data(), 12);
    double* o[2] = {ol.data(), or_.data()};
    x.xfadd(o, 12);
  }
  ASSERT_EQ(x.state(), CoreLmod::kMonitor);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ol[i], 1.0) << i;
  for (int i = 4; i < 12; ++i) EXPECT_EQ(ol[i], 0.0) << i;
}

// The two-buffer crossfader: weight 1 before the start, the fade table over
// the fade, 0 from its end, continuing across calls by the position.
TEST(TwoBufferCrossfader, BlendWeightsByPosition) {
  CoreXfbf xf;
  xf.setup(pool(), 4, 4, 10, CoreStrg("xf"));
  std::vector<double> src(10, 1.0);
  xf.fillc(src.data(), 10, 0, xf.bufA());
  std::vector<double> out(6, 0.0);
  int pos = xf.blend(out.data(), 6, 0, xf.bufA(), 0);
  EXPECT_EQ(pos, 6);
  std::vector<double> out2(4, 0.0);
  pos = xf.blend(out2.data(), 4, 0, xf.bufA(), pos);
  EXPECT_EQ(pos, 10);
  out.insert(out.end(), out2.begin(), out2.end());
  const double want[10] = {1, 1, 1, 1, 1, 2.0 / 3.0, 1.0 / 3.0, 0, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(out[i], want[i], 1e-12) << i;
  // Blending mixes: output = x * buffer + (1 - x) * output.
  std::vector<double> mix(1, 4.0);
  xf.blend(mix.data(), 1, 0, xf.bufA(), 6);
  EXPECT_NEAR(mix[0], 1.0 / 3.0 * 1.0 + 2.0 / 3.0 * 4.0, 1e-12);
  // A count beyond the buffers is cut to them.
  std::vector<double> big(40, 0.0), bigsrc(40, 2.0);
  xf.fillc(bigsrc.data(), 40, 1, xf.bufB());
  EXPECT_EQ(xf.blend(big.data(), 40, 1, xf.bufB(), 0), 10);
  EXPECT_EQ(big[9], 0.0);
  EXPECT_EQ(big[0], 2.0);
}

// Delay sets built ahead for a longer latency: adopted, a later preparation
// for that latency allocates nothing and the old sets come back to the
// caller; a spare too short for the current delay is left where it is.
TEST(Crossfader, SpareDelaySetsForALongerLatency) {
  CoreLmod x;
  x.setup(pool(), 8, kFade, 1, CoreStrg("test"), 16);
  x.prepr(8);
  CoreLmod::Spare s = x.spare(500);
  ASSERT_TRUE(s.a.valid());
  x.adopt(s);
  EXPECT_EQ(s.a->largest(), 8);  // the old set, for the caller to release
  {
    AllocGuard g(AllocGuard::Scope::Thread);
    x.prepr(500);
    g.disarm();
    EXPECT_EQ(g.count(), 0) << g.report();
  }
  CoreLmod::Spare shorter = x.spare(100);
  x.adopt(shorter);
  EXPECT_EQ(shorter.a->largest(), 100);  // refused: the current delay is 500
  EXPECT_EQ(shorter.b->largest(), 100);
}
