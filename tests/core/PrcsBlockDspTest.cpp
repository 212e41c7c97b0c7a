// The per-block DSP's stages beside the kernels, through the host entry with
// a gain-only program (sub-blocks of one frame) against naive per-frame
// references: the feedback addition (straight, crossed and inverted, of
// negative polarity, forced ping-pong, suspended after a clip), the dry mix (delayed, negative-to-dry),
// the input blenders and the blenders at their three output positions,
// the gain latch; and the run-start and process-step values (pending element
// value, look-ahead offset, mix steps, level sources, load values) and the
// input and output clippers. The allocation guard stays armed around every
// host call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "engine/core/PrcsCodes.h"
#include "engine/documents/CoreXml_.h"
#include "engine/dsp/ProcFpu.h"
#include "engine/modulation/MvarInputs.h"
#include "engine/runtime/CoreLock.h"
#include "tests/core/AudioCases.h"
#include "tests/core/InstallRig.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Until.h"
#include "tests/core/PrcsHooks.h"

namespace {

// drive: x (left) and -x (right) through prcss in blocks cycling through
// `sizes`, double samples, replacing; no host call may allocate.
std::vector<std::vector<double>> drive(CorePrcs& p, const std::vector<double>& x, const std::vector<int32_t>& sizes) {
  std::vector<double> nx(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) nx[i] = -x[i];
  std::vector<std::vector<double>> y(2, std::vector<double>(x.size(), 0.0));
  std::size_t at = 0;
  int64_t allocs = 0;
  for (std::size_t b = 0; at < x.size(); ++b) {
    const int32_t n = std::min<int32_t>(sizes[b % sizes.size()], static_cast<int32_t>(x.size() - at));
    void* ip[2] = {const_cast<double*>(x.data()) + at, nx.data() + at};
    void* op[2] = {y[0].data() + at, y[1].data() + at};
    AllocGuard g(AllocGuard::Scope::Thread);
    p.prcss(BlockCtx{.in = ip, .out = op, .frames = n, .format = SampleFormat::f64});
    g.disarm();
    allocs += g.count();
    at += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(allocs, 0);
  return y;
}

// offsetOp: a blender operation adding 0.1 to both samples.
void offsetParm(CoreMtxr::Opblk*) {}
void offsetSmpl(CoreMtxr::Opblk*, double* l, double* r) {
  *l += 0.1;
  *r += 0.1;
}

// blender: a live blender stage running offsetOp.
CoreHndl<CoreBlnd> blender(CorePrcs& p) {
  CoreHndl<CoreMtxr> ops(new CoreMtxr(1));
  *ops->entries.at(0) = CoreHndl<CoreNfun>(new CoreNfun(CoreStrg("offset"), CoreStrg("o"), &offsetParm, &offsetSmpl));
  CoreHndl<CoreBlnd> b(new CoreBlnd(CoreStrg("BLENDTEST"), ops, p.program()->sources));
  b->setup(CoreStrg("0.5"), CoreStrg("0.5"), CoreStrg("offset"), CoreStrg("NULL"));
  return b;
}

// A constant source for a modulated variable: value v on the range 0..v.
void constant(CoreMvar& var, double v) { var.setsr(CoreStrg("1"), 0.0, v); }

// gainProgram: a gain-only program (one gain-pad entry of gain g, its
// factor given in dB as the program document gives it) with `stages`;
// installed: reads a program and installs it with the lock pair held,
// as the loader does, then "Gain in" and "Gain out" at their unity position
// again, no element crossfade and sub-blocks of one frame, as the rig's
// gain-only instance has them. False when reading or installing failed.
std::string gainProgram(double g, const std::string& stages) {
  char db[40];
  std::snprintf(db, sizeof db, "%.17g", 20.0 * std::log10(g));
  return std::string("<NAME>Gain</NAME><A1><CONTROL><GAINPADFACTOR>") + db + "</GAINPADFACTOR></CONTROL></A1>" + stages;
}
bool installed(CorePrcs& p, const std::string& program) {
  static CoreXml_ doc;  // read again for every installation
  const bool ok = readinstall(p, doc, program);
  p.program()->smooth = -1;
  for (int c : {8, 9}) p.program()->controls[c]->setrw(0.5, true, true, false);
  instblk(p, 1);
  return ok;
}

// kTwoBlenders: blenders 1 and 2, at the program's default position 2 (in
// the output stage).
const char* const kTwoBlenders = "<BLENDER1><A>1</A></BLENDER1><BLENDER2><A>1</A></BLENDER2>";

// dry: the dry path at gain v: the dry variable bound to the host's mix
// source MIX2 (held at its top, so the variable reads v), then the dry-gain
// setting (double 12) at factor 1, which bounds the dry path for a bound
// variable. The instance answers the setting once its boot ran (booted).
void dry(CorePrcs& p, double v) {
  CoreProg& pr = *p.program();
  pr.gaindryvar->setsr(CoreStrg("MIX2"), 0.0, v);
  pr.sources->find_(CoreStrg("MIX2"), CoreStrg(""))->value.store(1.0);
  p.setbd(prcscode::dbl::kDryGain, 1.0, nullptr);
  ASSERT_EQ(p.stages().drybound, 1);
}

// feedback: the program's feedback factor through the feedback setting
// (double 8), which runs the feedback path for a factor above 0. The
// instance answers the setting once its boot ran (booted).
void feedback(CorePrcs& p, double factor) {
  p.setbd(prcscode::dbl::kFeedback, factor, nullptr);
  ASSERT_EQ(p.stages().feedbackon, 1);
}

// booted: the rig's instance of `keys`, booted, playing a gain-only program
// of gain g with `stages` installed over the boot's one (the gain pad of a
// booted instance's program sets the gain, not the rig's gain-only set-up).
CorePrcs& booted(AudioRig& rig, const std::string& keys, double g, const std::string& stages = "") {
  CorePrcs& p = rig.open(keys, true);
  EXPECT_TRUE(installed(p, gainProgram(g, stages)));
  return p;
}

// tickingMs: a millisecond clock that moves on by 5 ms at every reading.
uint64_t tickingMs() {
  static uint64_t now = 0;
  return now += 5;
}

// tickingWatches: both stopwatches of the block timing on tickingMs.
void tickingWatches(CorePrcs& p) {
  PrcsHooks::stopwatches(p, CoreHndl<CoreStpw>(new CoreStpw(&tickingMs)), CoreHndl<CoreStpw>(new CoreStpw(&tickingMs)));
}

// timed: one timed stretch of 1000 frames on the first stopwatch (5 ms on
// tickingMs), and on the second too when `both`.
void timed(CorePrcs& p, bool both) {
  for (CoreStpw* w : {p.firstwatch().get(), both ? p.secondwatch().get() : nullptr}) {
    if (w == nullptr) continue;
    w->mark(true);
    w->mark(false, 1000);
  }
}

struct FrameRow {
  const char* label;
  const char* keys;
  double gain;                                  // the gain-only program's gain
  std::function<void(CorePrcs&)> setup;         // stage settings
  // ref: output frame t of both channels from the inputs and the earlier
  // outputs (processing coordinates, no latency).
  std::function<void(const std::vector<double>* in, std::vector<double>* y, std::size_t t, CorePrcs& p)> ref;
  // program: the stage settings need a booted instance: booted, playing a
  // gain-only program with these stages (null: an instance as constructed).
  const char* program = nullptr;
};

double at(const std::vector<double>& v, int64_t t) { return t >= 0 && t < static_cast<int64_t>(v.size()) ? v[static_cast<std::size_t>(t)] : 0.0; }

// expectTail: channel c of the output from the compensation d on equals the
// reference in processing coordinates.
void expectTail(const std::vector<double>& y, int64_t d, std::vector<double> ref, int c) {
  const std::vector<double> tail(y.begin() + d, y.end());
  ref.resize(tail.size());
  EXPECT_LT(naive::relerr(tail, ref, 0), 1e-12) << "channel " << c;
}

}  // namespace

TEST(PrcsBlockDsp, StagesAgainstReference) {
  const double g = 0.8;
  const FrameRow rows[] = {
      {"feedback straight", "", g,
       [](CorePrcs& p) {
         // A bipolar feedback program feeds back straight at positive
         // polarity; its factor 0 (written 0.0: the text "0" is a missing
         // value) leaves the feedback off until the setting.
         ASSERT_EQ(p.stages().feedbackon, 0);
         constant(*p.program()->feedbackvar, 0.5);
         feedback(p, 1.0);
       },
       [g](const std::vector<double>* in, std::vector<double>* y, std::size_t t, CorePrcs&) {
         for (int c = 0; c < 2; ++c) y[c][t] = g * (in[c][t] + 0.5 * at(y[c], static_cast<int64_t>(t) - 1));
       },
       "<FEEDBACKFACTOR>0.0</FEEDBACKFACTOR><FEEDBACKBIPOLAR>1</FEEDBACKBIPOLAR>"},
      {"feedback crossed and inverted", "", g,
       [g](CorePrcs& p) {
         // The installation of a ping-pong feedback program (factor 0.5)
         // crosses the channels; the variable carries the sign.
         ASSERT_TRUE(installed(p, gainProgram(g, "<FEEDBACKFACTOR>50</FEEDBACKFACTOR><FEEDBACKPINGPONG>1</FEEDBACKPINGPONG>")));
         ASSERT_EQ(p.stages().feedbackon, 1);
         ASSERT_EQ(p.stages().fbmap[0], 1);
         ASSERT_EQ(p.stages().fbmap[1], 0);
         constant(*p.program()->feedbackvar, -0.5);
       },
       [g](const std::vector<double>* in, std::vector<double>* y, std::size_t t, CorePrcs&) {
         const int64_t s = static_cast<int64_t>(t) - 1;
         const double l = at(y[0], s), r = at(y[1], s);
         y[0][t] = g * (in[0][t] - 0.25 * r);
         y[1][t] = g * (in[1][t] - 0.25 * l);
       }},
      {"feedback of negative polarity", "", g,
       [g](CorePrcs& p) {
         // A feedback program neither ping-pong nor bipolar: straight, the
         // polarity negative.
         ASSERT_TRUE(installed(p, gainProgram(g, "<FEEDBACKFACTOR>50</FEEDBACKFACTOR>")));
         ASSERT_EQ(p.stages().feedbackon, 1);
         ASSERT_EQ(p.stages().fbpolarity, -1.0);
         constant(*p.program()->feedbackvar, 0.5);
       },
       [g](const std::vector<double>* in, std::vector<double>* y, std::size_t t, CorePrcs&) {
         for (int c = 0; c < 2; ++c) y[c][t] = g * (in[c][t] - 0.25 * at(y[c], static_cast<int64_t>(t) - 1));
       }},
      {"forced ping-pong with a negative amount", "<FEEDBACKFORCEPINGPONG>1</FEEDBACKFORCEPINGPONG>", g,
       [](CorePrcs& p) {
         // The setting runs the feedback for a positive factor only: the
         // variable carries the sign.
         constant(*p.program()->feedbackvar, -0.5);
         feedback(p, 0.5);
       },
       [g](const std::vector<double>* in, std::vector<double>* y, std::size_t t, CorePrcs&) {
         const int64_t s = static_cast<int64_t>(t) - 1;
         const double l = at(y[0], s), r = at(y[1], s);
         y[0][t] = g * (in[0][t] + 0.25 * r);
         y[1][t] = g * (in[1][t] + 0.25 * l);
       },
       ""},
      {"dry mix delayed by the dry delay", "<FORCEOFFSET>105</FORCEOFFSET>", g,
       [](CorePrcs& p) {
         // The configured offset's dry delay lasts until the first
         // installation (the boot's), which sets the program's latency: the
         // instance as constructed is marked booted by hand for the setting.
         PrcsHooks::booting(p, false);
         dry(p, 0.25);
         ASSERT_EQ(p.sizing().dryDelay, 5);  // the configured offset: 105 us at 48000 Hz
       },
       [g](const std::vector<double>* in, std::vector<double>* y, std::size_t t, CorePrcs&) {
         for (int c = 0; c < 2; ++c) y[c][t] = g * in[c][t] + 0.25 * at(in[c], static_cast<int64_t>(t) - 5);
       }},
      {"negative-to-dry", "", 1.0,
       [](CorePrcs& p) {
         // The output gain pad at -1 turns the processed signal over.
         p.setbd(prcscode::dbl::kGainPadOut, -1.0, nullptr);
         dry(p, 0.25);
         PrcsHooks::negdry(p);
       },
       [](const std::vector<double>* in, std::vector<double>* y, std::size_t t, CorePrcs&) {
         for (int c = 0; c < 2; ++c) {
           const double v = -0.75 * in[c][t];
           y[c][t] = v < 0.0 ? in[c][t] : v;
         }
       },
       ""},
      {"gain latch: gain in, pads and output scale", "", 1.0,
       [](CorePrcs& p) {
         p.program()->controls[8]->setrw(0.25, true, true, false);  // gain-in factor 0.5
         p.program()->controls[9]->setrw(0.75, true, true, false);  // gain-out factor 1.5
         p.program()->gainpadin = 2.0;
         p.program()->gainpadout = 0.5;
         PrcsHooks::outscale(p, 3.0);
       },
       [](const std::vector<double>* in, std::vector<double>* y, std::size_t t, CorePrcs&) {
         for (int c = 0; c < 2; ++c) y[c][t] = in[c][t] * (0.5 * 2.0) * (0.5 * 3.0) * 1.5;
       }},
      {"input blender before the kernels", "", g,
       [g](CorePrcs& p) {
         // The installation of a program with an input blender runs the
         // input blenders.
         ASSERT_TRUE(installed(p, gainProgram(g, "<INPUTBLENDER4><A>1</A></INPUTBLENDER4>")));
         ASSERT_EQ(p.stages().inblendon, 1);
         p.program()->controls[9]->setrw(0.75, true, true, false);  // gain-out factor 1.5
         p.program()->inputblenders[3] = blender(p);
       },
       [g](const std::vector<double>* in, std::vector<double>* y, std::size_t t, CorePrcs&) {
         for (int c = 0; c < 2; ++c) y[c][t] = g * (in[c][t] + 0.1) * 1.5;
       }},
      {"blenders at position 0 before the gain-out factor", "", g,
       [g](CorePrcs& p) {
         ASSERT_TRUE(installed(p, gainProgram(g, "<BLENDERBEFOREMETERS>1</BLENDERBEFOREMETERS><BLENDER1><A>1</A></BLENDER1>")));
         ASSERT_EQ(p.stages().blendpos, 0);
         // The installation turned the output stage on; the blenders run
         // at position 0 only, not at 2 in the output stage as well.
         ASSERT_EQ(p.stages().outstageon, 1);
         p.program()->controls[9]->setrw(0.75, true, true, false);
         p.program()->blenders[0] = blender(p);
       },
       [g](const std::vector<double>* in, std::vector<double>* y, std::size_t t, CorePrcs&) {
         for (int c = 0; c < 2; ++c) y[c][t] = (g * in[c][t] + 0.1) * 1.5;
       }},
      {"blenders at position 1 after it", "", g,
       [g](CorePrcs& p) {
         ASSERT_TRUE(installed(p, gainProgram(g, "<BLENDERASFIRST>1</BLENDERASFIRST><BLENDER1><A>1</A></BLENDER1>")));
         ASSERT_EQ(p.stages().blendpos, 1);
         // The installation turned the output stage on; the blenders run
         // at position 1 only, not at 2 in the output stage as well.
         ASSERT_EQ(p.stages().outstageon, 1);
         p.program()->controls[9]->setrw(0.75, true, true, false);
         p.program()->blenders[0] = blender(p);
       },
       [g](const std::vector<double>* in, std::vector<double>* y, std::size_t t, CorePrcs&) {
         for (int c = 0; c < 2; ++c) y[c][t] = g * in[c][t] * 1.5 + 0.1;
       }},
      {"blenders at position 2 need the output stage", "", g,
       [g](CorePrcs& p) {
         ASSERT_TRUE(installed(p, gainProgram(g, kTwoBlenders)));
         ASSERT_EQ(p.stages().blendpos, 2);
         // The installation turned the output stage on; off, as no
         // installation with blenders leaves it, only to show that the
         // blenders at position 2 run in the output stage.
         ASSERT_EQ(p.stages().outstageon, 1);
         PrcsHooks::outstage(p, 0);
         p.program()->blenders[0] = blender(p);
         p.program()->blenders[1] = blender(p);
       },
       [g](const std::vector<double>* in, std::vector<double>* y, std::size_t t, CorePrcs&) {
         for (int c = 0; c < 2; ++c) y[c][t] = g * in[c][t];
       }},
      {"blenders at position 2 with the output stage on", "", g,
       [g](CorePrcs& p) {
         ASSERT_TRUE(installed(p, gainProgram(g, kTwoBlenders)));
         ASSERT_EQ(p.stages().blendpos, 2);
         ASSERT_EQ(p.stages().outstageon, 1);
         p.program()->blenders[0] = blender(p);
         p.program()->blenders[1] = blender(p);
       },
       [g](const std::vector<double>* in, std::vector<double>* y, std::size_t t, CorePrcs&) {
         for (int c = 0; c < 2; ++c) y[c][t] = g * in[c][t] + 0.2;
       }},
  };
  std::vector<double> x = noise(6000, 41);
  for (double& v : x) v *= 0.5;
  for (const FrameRow& r : rows)
    for (const BlockCase& bc : {BlockCase{"1/1000/37", {1, 1000, 37}}, BlockCase{"600", {600}}}) {
      SCOPED_TRACE(std::string(r.label) + ", blocks " + bc.label);
      AudioRig rig;
      const std::string keys = std::string("<DSPBUFFER>512</DSPBUFFER>") + r.keys;
      CorePrcs& p = r.program != nullptr ? booted(rig, keys, r.gain, r.program) : rig.open(keys);
      if (r.program == nullptr) rig.gainonly(r.gain, r.gain);
      ASSERT_EQ(p.sizing().subBlock, 1);
      r.setup(p);
      const auto y = drive(p, x, bc.sizes);
      std::vector<double> in[2] = {x, x};
      for (double& v : in[1]) v = -v;
      std::vector<double> ref[2] = {std::vector<double>(x.size()), std::vector<double>(x.size())};
      for (std::size_t t = 0; t < x.size(); ++t) r.ref(in, ref, t, p);
      // The processing path's delay: the delay compensation less the
      // configured offset, which delays the dry path alone.
      const int64_t d = p.sizing().compensation - std::max(p.sizing().offset, 0);
      // From the first input frame on (before it, a stage with an offset
      // answers the rings' initial silence).
      for (int c = 0; c < 2; ++c) {
        const std::vector<double> tail(y[static_cast<std::size_t>(c)].begin() + d, y[static_cast<std::size_t>(c)].end());
        EXPECT_LT(naive::relerr(tail, ref[c], 0), 1e-12) << "channel " << c;
      }
      EXPECT_EQ(p.silentcount().load(), 0);
    }
}

// After a clip the feedback stays off until the next process step.
TEST(PrcsBlockDsp, FeedbackSuspendedAfterClip) {
  AudioRig rig;
  CorePrcs& p = booted(rig, "<DSPBUFFER>512</DSPBUFFER>", 1.0);
  constant(*p.program()->feedbackvar, 0.5);
  feedback(p, 1.0);
  std::vector<double> x(4000, 0.0);
  x[1000] = 3.0;  // clips
  x[1001] = 0.1;
  const auto y = drive(p, x, {256});
  const int64_t P = p.audio().procper();
  ASSERT_GT(P, 2);
  // Reference: process steps at multiples of P clear the clip flag.
  std::vector<double> ref(x.size());
  bool clipped = false;
  for (std::size_t t = 0; t < x.size(); ++t) {
    if (static_cast<int64_t>(t) % P == 0) clipped = false;
    ref[t] = x[t] + (clipped ? 0.0 : 0.5 * at(ref, static_cast<int64_t>(t) - 1));
    if (std::fabs(ref[t]) > 1.0) clipped = true;
  }
  EXPECT_LT(naive::relerr(y[0], ref, p.sizing().compensation), 1e-12);
  EXPECT_EQ(p.clipstate()->value(), 1);
}

// A flush leaves no earlier signal in a delay line: each program plays
// noise, then the flush a program load ends with (both locks held, the ring
// positions under the optimisation lock), then silence comes in. Once the
// rings' refilled history has gone out (the compensation plus one DSP
// buffer) the output is exactly silent: the delay-only line, the external
// latency delay and the feedback buffer (the last sub-block's output, which
// the next sub-block adds back) start from zero.
TEST(PrcsBlockDsp, FlushLeavesNoEarlierSignal) {
  struct Row {
    const char* label;
    const char* keys;
    std::function<void(AudioRig&)> setup;
    bool booted = false;  // the set-up needs a booted instance (booted)
  };
  const Row rows[] = {
      {"delay-only line", "", [](AudioRig& r) { r.delayonly(3000, 1.0, 1.0); }},
      {"external latency delay", "<EXTDELAYCOMPENSATION>1</EXTDELAYCOMPENSATION>",
       [](AudioRig& r) {
         r.gainonly(1.0, 1.0);
         ASSERT_TRUE(r.p->extdelayline().valid());
         r.p->extdelayline()->setdl(3000);
       }},
      {"feedback buffer", "",
       [](AudioRig& r) {
         constant(*r.p->program()->feedbackvar, 0.5);
         feedback(*r.p, 1.0);
       },
       true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    AudioRig rig;
    const std::string keys = std::string("<DSPBUFFER>512</DSPBUFFER>") + r.keys;
    CorePrcs& p = r.booted ? booted(rig, keys, 0.8) : rig.open(keys);
    r.setup(rig);
    const auto played = drive(p, noise(12000, 5), {256});
    ASSERT_GT(std::fabs(played[0].back()), 0.0);
    p.lckpd();
    {
      CoreLock g(p.optimiselock().get());
      p.flush(false, true);
    }
    p.ulkpd();
    const auto y = drive(p, std::vector<double>(16000, 0.0), {256});
    const std::size_t from = static_cast<std::size_t>(p.sizing().compensation + p.sizing().dspbf);
    ASSERT_LT(from, y[0].size());
    for (int c = 0; c < 2; ++c) {
      double most = 0.0;
      for (std::size_t i = from; i < y[static_cast<std::size_t>(c)].size(); ++i)
        most = std::max(most, std::fabs(y[static_cast<std::size_t>(c)][i]));
      EXPECT_EQ(most, 0.0) << "channel " << c;
    }
  }
}

// Run-start and process-step values: the pending element value reaches
// every element once; the look-ahead offset int(value x span + base) reaches
// every element; mix steps run only with MIXRATE; level sources carry
// 2 x reading - 1 of the master followers.
TEST(PrcsBlockDsp, RunAndProcessStepValues) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER><MIXRATE>1000</MIXRATE><MIXRATECYCLES>3</MIXRATECYCLES>");
  rig.gainonly(1.0, 1.0);
  ASSERT_GE(p.program()->elemcount, 1);
  PrcsHooks::pending(p, 7);
  PrcsHooks::lookahead(p, 100.0, 3.0);
  constant(*p.program()->lookaheadvar, 0.5);
  p.setbv(prcscode::cmd::kMixCountdown, nullptr);  // three mix steps to run
  ASSERT_EQ(p.mixstepsleft(), 3);
  p.lvlsl();
  drive(p, std::vector<double>(8000, 0.25), {512});
  EXPECT_EQ(p.pendingvalue().load(), 0);
  EXPECT_EQ(p.program()->elems.at(0)->pushed, 7);
  EXPECT_EQ(p.followerahead(), 53);
  EXPECT_EQ(p.program()->elems.at(0)->aheadoff, 53);
  EXPECT_EQ(p.mixstepsleft(), 0);
  EXPECT_EQ(p.valueschangedflag(), 1);
  int found = 0;
  for (int i = 0; i < CorePrcs::kFollowers; ++i) {
    if (!p.levelsources()[i].valid()) continue;
    ++found;
    EXPECT_DOUBLE_EQ(p.levelsources()[i]->value.load(), 2.0 * p.masterfollowers()[static_cast<std::size_t>(i)]->reading() - 1.0) << i;
  }
  EXPECT_EQ(found, CorePrcs::kFollowers);

  AudioRig off;
  off.open("<DSPBUFFER>512</DSPBUFFER><MIXRATECYCLES>3</MIXRATECYCLES>");
  off.gainonly(1.0, 1.0);
  off.p->setbv(prcscode::cmd::kMixCountdown, nullptr);
  ASSERT_EQ(off.p->mixstepsleft(), 3);
  drive(*off.p, std::vector<double>(4000, 0.25), {512});
  EXPECT_EQ(off.p->mixstepsleft(), 3);
}

// Load values are measured only when the clock square wave changed state
// after a first state was seen. The stopwatches read a ticking clock, so a
// measurement gives a load above 0, where the instance's load values start.
TEST(PrcsBlockDsp, LoadValuesFollowTheClock) {
  struct Row {
    const char* label;
    uint8_t before;  // clock state a first measure step saw (0 none, 1 high, 2 low)
    bool measured;
  };
  const Row rows[] = {{"first state only stored", 0, false}, {"same state", 2, false}, {"changed state", 1, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    AudioRig rig;
    CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER>");
    ASSERT_TRUE(p.clockwave().valid());
    tickingWatches(p);
    if (r.before != 0) {
      holdClock(p, r.before == 1);
      p.loadm();
    }
    holdClock(p, false);
    timed(p, false);
    ASSERT_EQ(p.audio().loadval(0), 0.0);
    p.loadm();
    const double last = p.audio().loadval(0);
    if (r.measured) {
      const double v = p.firstwatch()->sum() / p.firstwatch()->count() * 0.001;
      ASSERT_LT(p.currentrate() * v, 1.0);
      EXPECT_GT(v, 0.0);
      EXPECT_DOUBLE_EQ(p.audio().loadval(0), v);
      EXPECT_EQ(p.audio().loadval(1), 0.0);  // nothing timed on the second stopwatch
    } else {
      EXPECT_EQ(p.audio().loadval(0), 0.0);
    }
    // The step stored the low state: the wave going high measures again (a
    // stretch of 500 frames, so the load differs from the last one).
    p.firstwatch()->mark(true);
    p.firstwatch()->mark(false, 500);
    holdClock(p, true);
    p.loadm();
    EXPECT_GT(p.audio().loadval(0), 0.0);
    EXPECT_NE(p.audio().loadval(0), last);
  }
}

// In standby nothing is processed: the load values the last processed block
// left read 0 once the standby path runs.
TEST(PrcsBlockDsp, LoadValuesAreZeroInStandby) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER>");
  rig.gainonly(1.0, 1.0);
  // Load values measured first: the clock wave high, both stopwatches timed,
  // the wave low.
  tickingWatches(p);
  holdClock(p, true);
  p.loadm();
  timed(p, true);
  holdClock(p, false);
  p.loadm();
  ASSERT_GT(p.audio().loadval(0), 0.0);
  ASSERT_GT(p.audio().loadval(1), 0.0);
  p.setbb(prcscode::bln::kBypassProcessing, true, nullptr);
  drive(p, noise(1024, 3), {256});
  EXPECT_EQ(p.audio().loadval(0), 0.0);
  EXPECT_EQ(p.audio().loadval(1), 0.0);
}

// The processing load (int 166, index 0 the whole runs, 1 the kernel part)
// reads the load values the block driver publishes, in percent of the frame
// period: 0 before any block; after blocks of a kernel program, the whole
// runs' load lies above 0 and below 100 (a load of a whole frame period or
// more is published as 0). The stopwatches count whole milliseconds, so the
// clock square wave is held high over a batch of blocks, then dropped: the
// next block publishes the batch's load. Batches repeat until one crossed a
// millisecond.
TEST(PrcsBlockDsp, LoadPercentReadsThePublishedLoad) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER>");
  install(rig, Prog::LongParted);
  auto percent = [&p](int32_t i) {
    CoreCidx ix{i, 0};
    return p.getbi(prcscode::int_::kMeasure, &ix);
  };
  EXPECT_EQ(percent(0), 0);
  EXPECT_EQ(percent(1), 0);
  ASSERT_TRUE(p.clockwave().valid());
  double* wave = p.clockwave()->pair;
  const std::vector<double> batch = noise(8192, 3);
  const std::vector<double> one = noise(512, 4);
  const bool loaded = until([&] {
    wave[0] = 1e-300;  // sin(1.0): high whatever the time
    wave[1] = -1e300;
    drive(p, batch, {512});
    wave[0] = wave[1] = 0.0;  // sin(0): low
    drive(p, one, {512});
    return percent(0) != 0;
  });
  EXPECT_TRUE(loaded);
  EXPECT_GT(percent(0), 0);
  EXPECT_LT(percent(0), 100);
  EXPECT_GE(percent(1), 0);
  EXPECT_LT(percent(1), 100);
}

// The kernel forms by units in use and player mode, with direct players:
// a chain of two units adds the second unit's convolution of the squared
// input; player mode adds the spare unit's convolution of the input.
TEST(PrcsBlockDsp, KernelForms) {
  struct Row {
    const char* label;
    uint8_t playermode;
    int16_t units;  // units in use
    bool squared;   // the second kernel convolves the squared input
  };
  const Row rows[] = {{"chain of two units", 0, 2, true}, {"player mode with the spare unit", 1, 1, false}};
  const std::vector<double> k0 = {1.0, 0.0, -0.5};
  std::vector<double> k1 = {0.0, 0.5, 0.0}, k1r = {0.0, 0.25, 0.0};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    AudioRig rig;
    CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER>");
    // Player mode: a hybrid program installed first (its kernel's sync
    // delay becomes the dry delay).
    if (r.playermode) {
      ASSERT_TRUE(hybridprog(p, rig.datadir));
      ASSERT_GT(p.sizing().dryDelay, 0);
    }
    rig.kernel(k0, 0, 1);
    const int16_t u = r.playermode ? static_cast<int16_t>(p.kernelunits().size() - 1) : 1;
    CoreElem& e = *p.program()->elems.at(static_cast<uint32_t>(u));
    e.flag = 1;
    e.kernl = k1.data();
    e.kernr = k1r.data();
    p.lckpd();
    ASSERT_EQ(p.plset(u, 0, 1, 3, 3, 0, 3, -1, -1, -1), 1);
    p.ulkpd();
    p.kernelunits()[static_cast<std::size_t>(u)].player()->ws().kchg = &rig.kchg;
    if (!r.playermode) p.program()->elemcount = 2;
    inuse(p, r.units);
    ASSERT_EQ(p.unitsinuse(), r.units);
    ASSERT_EQ(p.plmode(), r.playermode);
    const auto x = noise(3000, 5);
    const auto y = drive(p, x, {1, 1000, 37});
    std::vector<double> in[2] = {x, x};
    for (double& v : in[1]) v = -v;
    for (int c = 0; c < 2; ++c) {
      std::vector<double> second = in[c];
      if (r.squared)
        for (double& v : second) v *= v;
      std::vector<double> kc0 = k0;
      if (c == 1)
        for (double& v : kc0) v *= 0.5;
      const auto a = naive::conv(in[c], kc0);
      const auto b = naive::conv(second, c == 0 ? k1 : k1r);
      std::vector<double> ref(x.size());
      for (std::size_t t = 0; t < x.size(); ++t) ref[t] = a[t] + b[t];
      // The rings take the installed kernel's sync delay (the dry delay)
      // back from the compensation; these kernels hold none.
      EXPECT_LT(naive::relerr(y[static_cast<std::size_t>(c)], ref, p.sizing().compensation - p.sizing().dryDelay), 1e-12)
          << "channel " << c;
    }
  }
}

// A new active period with an element crossfade: the run that starts with it
// refills the crossfade tables for the new period and clears the pending
// flag, so the block driver follows the host's next change again.
TEST(PrcsBlockDsp, PeriodChangeAtRunStart) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER><EXPORTAUDIOQUALITY>4</EXPORTAUDIOQUALITY>");
  rig.gainonly(1.0, 1.0);
  p.program()->smooth = 0;
  // A largest unit block of 64: the optimisation adjustment over one
  // element played in 64-sample blocks (a 48-sample kernel).
  CoreElem& e = *p.program()->elems.at(0);
  e.flag = 1;
  e.iVirn2dim = e.iVirn3dim = 48;
  e.iVirn3blockdim = 64;
  e.iVirn3paddim = 256;
  p.program()->hloaded = 1;
  p.lckpd();
  const bool adjusted = p.optlk(9);
  p.setrt(3000);
  p.ulkpd();
  ASSERT_TRUE(adjusted);
  ASSERT_EQ(p.sizing().largest, 64);
  ASSERT_EQ(p.crossfadearmed(), 1);
  ASSERT_NE(p.audio().fastper(), p.audio().slowper());
  std::vector<double> in(512, 0.5), out(512, 0.0);
  void* ip[2] = {in.data(), in.data()};
  void* op[2] = {out.data(), out.data()};
  for (int16_t mode : {4, 0}) {
    SCOPED_TRACE(mode);
    p.prcss(BlockCtx{.in = ip, .out = op, .frames = 512, .format = SampleFormat::f64, .level = mode});
    const int32_t want = mode == 4 ? p.audio().fastper() : p.audio().slowper();
    EXPECT_EQ(p.audio().actper(), want);
    EXPECT_EQ(p.periodchange().load(), 0);
    // The falling table ends at the new period's last point.
    EXPECT_DOUBLE_EQ(p.crossfadeout().dbl()[want], 0.0);
    EXPECT_GT(p.crossfadeout().dbl()[want - 1], 0.0);
  }
}

namespace {

// clipAt: configures a clipper of the program with a -6 dB hard ceiling and
// returns a twin configured alike, run per frame as the reference curve.
CoreHndl<CoreClpc> clipAt(CorePrcs& p, int i) {
  auto conf = [](CoreClpc& c) {
    c.confg(CoreStrg("0"), CoreStrg("0"), CoreStrg("0"), CoreStrg("0"), CoreStrg(""), 0.0, -6.0, false, nullptr, 0, 0,
            0, false, 0.0);
  };
  conf(*p.program()->clippers[i]);
  CoreHndl<ModInputs> inputs(new MvarInputs(p.program()->sources));
  CoreHndl<CoreClpc> twin(new CoreClpc(CoreStrg("TWIN"), p.program()->shapers, inputs));
  conf(*twin);
  return twin;
}

// kOutClipper: an output clipper section as clipAt configures it.
const char* const kOutClipper =
    "<CLIPPER><THRESHOLD>0</THRESHOLD><RANGE>0</RANGE><A>0</A><B>0</B><CEILING>-6</CEILING></CLIPPER>";

double curve(CoreClpc& c, double v, int32_t arg, int32_t ch) {
  c.crvev(&v, arg, ch, false);
  return v;
}

}  // namespace

// The input clipper bends the input before the kernels, the output clipper
// the output after the gain-out factor and the dry mix, and only when the
// output stage runs; each channel takes its own curve argument.
TEST(PrcsBlockDsp, ClippersAgainstReference) {
  struct Row {
    const char* label;
    int clipper;     // 1 input, 0 output
    uint8_t stage;   // output stage on
    double drymix;   // dry gain, 0 none
  };
  const Row rows[] = {
      {"input clipper before the kernels", 1, 0, 0.0},
      {"output clipper after the gain", 0, 1, 0.0},
      {"output clipper after the dry mix", 0, 1, 0.25},
      {"output clipper needs the output stage", 0, 0, 0.0},
  };
  const double g = 1.5;
  std::vector<double> x = noise(3000, 43);
  for (const Row& r : rows)
    for (const BlockCase& bc : {BlockCase{"1/1000/37", {1, 1000, 37}}, BlockCase{"600", {600}}}) {
      SCOPED_TRACE(std::string(r.label) + ", blocks " + bc.label);
      AudioRig rig;
      // The dry mix needs a booted instance (booted).
      const std::string keys = "<DSPBUFFER>512</DSPBUFFER>";
      CorePrcs& p = r.drymix != 0.0 ? booted(rig, keys, g) : rig.open(keys);
      if (r.drymix == 0.0) rig.gainonly(g, g);
      // The installation of a program with an output clipper turns the
      // output stage on; the row without it runs the clipper on an instance
      // that installed nothing, its output stage off as constructed.
      if (r.clipper == 0 && r.stage) {
        ASSERT_TRUE(installed(p, gainProgram(g, kOutClipper)));
        ASSERT_EQ(p.stages().outclipon, 1);
      }
      ASSERT_EQ(p.stages().outstageon, r.stage);
      ASSERT_EQ(p.sizing().subBlock, 1);
      CoreHndl<CoreClpc> twin = clipAt(p, r.clipper);
      PrcsHooks::clipper(p, r.clipper == 1, 0, 1);
      if (r.drymix != 0.0) {
        dry(p, r.drymix);
      }
      const auto y = drive(p, x, bc.sizes);
      const int64_t d = p.sizing().compensation;
      for (int c = 0; c < 2; ++c) {
        std::vector<double> ref(x.size());
        for (std::size_t t = 0; t < x.size(); ++t) {
          const double in = c == 0 ? x[t] : -x[t];
          double v;
          if (r.clipper == 1) {
            v = g * curve(*twin, in, c, c);
          } else {
            v = g * in + r.drymix * in;
            if (r.stage) v = curve(*twin, v, c, c);
          }
          ref[t] = v;
        }
        const std::vector<double> tail(y[static_cast<std::size_t>(c)].begin() + d, y[static_cast<std::size_t>(c)].end());
        EXPECT_LT(naive::relerr(tail, ref, 0), 1e-12) << "channel " << c;
        // The ceiling holds wherever a clipper runs.
        if (r.clipper == 0 && r.stage) {
          for (double v : tail) ASSERT_LE(std::fabs(v), std::pow(10.0, -6.0 / 20.0) + 1e-12);
        }
      }
      EXPECT_EQ(p.silentcount().load(), 0);
    }
}

// The second stopwatch sums the kernel part only: the time the timed kernel
// players report (none for the direct slot, which is untimed), never the
// run's own clock readings, while it counts every processed frame as the
// first one does.
TEST(PrcsBlockDsp, SecondStopwatchSumsTheKernelPart) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER>");
  rig.kernel({0.5, 0.25}, 0, 1);
  ASSERT_TRUE(p.kernelunits()[0].player()->untimed());
  tickingWatches(p);
  drive(p, noise(3000, 9), {1, 1000, 37});
  EXPECT_GT(p.firstwatch()->sum(), 0.0);
  EXPECT_EQ(p.secondwatch()->sum(), 0.0);
  EXPECT_EQ(p.secondwatch()->count(), p.firstwatch()->count());
  EXPECT_GT(p.secondwatch()->count(), 2000);
}

namespace {

// A module processor with a memory across calls: y[t] = 0.5 x[t] +
// 0.25 x[t-1] per channel. CONST2 frames, CONST3 sub-block on, CONST4 work
// length; the largest call it saw is kept.
struct Memo {
  double prev[2] = {0.0, 0.0};
};
int32_t memoMost = 0;
int32_t memoPushes = 0;  // publications the instance asked for

double memoConst(void* s, uint32_t i) { return *static_cast<CoreMstb*>(s)->consts.at(i); }
int32_t memoInit(void* s) {
  CoreMstb& st = *static_cast<CoreMstb*>(s);
  st.frames = static_cast<int32_t>(memoConst(s, 1));
  if (memoConst(s, 2) != 0) {
    st.subblk_on = 1;
    st.wlen = static_cast<int32_t>(memoConst(s, 3));
  }
  st.priv0 = new Memo();
  return 0;
}
void memoRelease(void* s, const CoreMdef*) {
  delete static_cast<Memo*>(static_cast<CoreMstb*>(s)->priv0);
  static_cast<CoreMstb*>(s)->priv0 = nullptr;
}
void memoUpdate(void*, const CoreMdef*, double, int32_t) {}
bool memoMeter(void*, const CoreMdef*) {
  ++memoPushes;
  return false;
}
void memoProcess(void* s, void* ch, int32_t n, const CoreMdef*) {
  Memo& m = *static_cast<Memo*>(static_cast<CoreMstb*>(s)->priv0);
  double** w = static_cast<double**>(ch);
  memoMost = std::max(memoMost, n);
  for (int c = 0; c < 2; ++c)
    for (int32_t k = 0; k < n; ++k) {
      const double x = w[c][k];
      w[c][k] = 0.5 * x + 0.25 * m.prev[c];
      m.prev[c] = x;
    }
}

// memo: what the processor makes of signal s at frame t.
double memo(const std::vector<double>& s, std::size_t t) { return 0.5 * s[t] + 0.25 * at(s, static_cast<int64_t>(t) - 1); }

// ModuleBench: module instance 3 of the instance's program running the memo
// processor, prepared for 48 kHz, in fixed frames of 1 or in sub-blocks of
// at most `wlen` frames, publishing every 1000 us (48 calls).
struct ModuleBench {
  EvfArray evfs;
  CoreVect<void*> scopes{12};
  CoreHndl<CoreFsys> fsys;

  ModuleBench(CorePrcs& p, bool sub, int32_t wlen) : fsys(new CoreFsys(p.memorypool())) {
    CoreProg& g = *p.program();
    *g.processors->defs.at(6) = CoreHndl<CoreMdef>(new CoreMdef(CoreStrg("memotest"), CoreStrg("memotest"), &memoInit,
                                                                &memoRelease, &memoUpdate, &memoMeter, &memoProcess));
    CoreHndl<CoreMins> ins(new CoreMins(CoreStrg("EXTERNAL4"), g.processors, g.sources, p.memorypool(), CoreHndl<CoreModh>(),
                                        &evfs, 1, 1000, 1000, 0, 0, CoreStrg(""), &scopes));
    ModLoad load;
    load.fun = CoreStrg("memotest");
    load.consts[1] = 1;
    load.consts[2] = sub ? 1 : 0;
    load.consts[3] = wlen;
    ins->ldprg(fsys, load);
    EXPECT_EQ(ins->prepr(48000, 512, fsys, 0), 0);
    ins->ctlup(0.0, 0, 0, 0);
    EXPECT_TRUE(ins->prepared());
    g.externals[3] = ins;
    memoMost = 0;
    memoPushes = 0;
  }
};

}  // namespace

// Module instances on the input side run before the kernels, on the output
// side after the gain-out factor and only with the output stage on; a module
// in sub-block mode gets pieces of at most its work length, one in fixed
// frames one frame per call; sub-blocks crossing the ring end (a 480-frame
// unit on a 2048-frame ring) reach it contiguous and in order.
TEST(PrcsBlockDsp, ModuleInstancesAgainstReference) {
  struct Row {
    const char* label;
    int16_t side;      // 0 input, 1 output
    uint8_t stage;     // output stage on
    bool sub;          // sub-block mode (work length 16)
    bool unit480;      // one-tap kernel in 480-frame sub-blocks instead of the gain-only program
  };
  const Row rows[] = {
      {"input side, fixed frames", 0, 0, false, false},
      {"input side, sub-blocks", 0, 0, true, false},
      {"input side across the ring end, fixed frames", 0, 0, false, true},
      {"input side across the ring end, sub-blocks", 0, 0, true, true},
      {"output side after the gain", 1, 1, false, false},
      {"output side across the ring end, sub-blocks", 1, 1, true, true},
      {"output side needs the output stage", 1, 0, false, false},
  };
  const double g = 1.5;
  std::vector<double> x = noise(9000, 47);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    AudioRig rig;
    CorePrcs& p = rig.open(std::string("<DSPBUFFER>512</DSPBUFFER>") + (r.unit480 ? "<WORKBUFFER>2048</WORKBUFFER>" : ""));
    // The one-tap kernel plays left x g, right x g / 2.
    if (r.unit480) {
      rig.kernel({g}, 0, 1);
      rig.blocks(480);
      ASSERT_NE(p.sizing().work % 480, 0);
    } else {
      rig.gainonly(g, 0.5 * g);
    }
    ModuleBench mb(p, r.sub, 16);
    PrcsHooks::modside(p, r.side);
    PrcsHooks::outstage(p, r.stage);
    const auto y = drive(p, x, {1, 1000, 37});
    const std::vector<double> in[2] = {x, [&] {
                                         std::vector<double> v(x);
                                         for (double& s : v) s = -s;
                                         return v;
                                       }()};
    const int64_t d = p.sizing().compensation;
    for (int c = 0; c < 2; ++c) {
      const double k = c == 0 ? g : 0.5 * g;
      std::vector<double> scaled(in[c]);
      for (double& s : scaled) s *= k;
      std::vector<double> ref(x.size());
      for (std::size_t t = 0; t < x.size(); ++t) {
        if (r.side == 0)
          ref[t] = k * memo(in[c], t);
        else
          ref[t] = r.stage ? memo(scaled, t) : scaled[t];
      }
      expectTail(y[static_cast<std::size_t>(c)], d, ref, c);
    }
    // Sub-blocks of 480 frames reach a sub-block module in pieces of its
    // work length; everything else comes one frame at a time.
    const bool ran = r.side == 0 || r.stage;
    const int32_t piece = r.side == 0 && r.sub && r.unit480 ? 16 : 1;
    EXPECT_EQ(memoMost, !ran ? 0 : piece);
    // A module counts its publication period in calls: every 48 calls.
    const double calls = ran ? static_cast<double>(p.firstwatch()->count()) / piece : 0.0;
    EXPECT_NEAR(memoPushes, std::ceil(calls / 48.0), 1.0);
    EXPECT_EQ(p.silentcount().load(), 0);
  }
}

// The delayer runs in the output stage after the blenders at position 2
// (only with the output stage on): the output is the gained signal, offset
// by the blenders, delayed by the delayer's delay.
TEST(PrcsBlockDsp, DelayerAgainstReference) {
  struct Row {
    const char* label;
    uint8_t stage;    // output stage on
    bool blend;       // blenders at position 2 (+0.1)
    int64_t delay;    // expected delay of the output, samples
  };
  const Row rows[] = {
      {"delayer delays the output", 1, false, 480},
      {"blenders at position 2 come before it", 1, true, 480},
      {"delayer needs the output stage", 0, false, 0},
  };
  const double g = 0.75;
  const std::vector<double> x = noise(5000, 53);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    AudioRig rig;
    CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER>");
    // The installation of a program with a delayer runs it in the output
    // stage.
    ASSERT_TRUE(installed(p, gainProgram(g, std::string("<DELAYER><DELAY>10000</DELAY></DELAYER>") +
                                                (r.blend ? "<BLENDER1><A>1</A></BLENDER1>" : ""))));
    ASSERT_EQ(p.stages().delayeron, 1);
    // 10000 us at 48 kHz: 480 samples, source "ON" (the maximum); the
    // crossfade into the first delay runs out on silence first.
    CoreDlyr& d = *p.program()->delayer;
    d.setup(10000.0, 0.0, 480, CoreStrg("ON"), 96, 0, false, false);
    d.updte(48000.0, 120.0);
    for (int k = 0; k < 1000; ++k) {
      double l = 0.0, rr = 0.0;
      d.procs(&l, &rr);
    }
    ASSERT_TRUE(d.activ());
    // The installation turned the output stage on; off, as no installation
    // with a delayer leaves it, only for the row that shows the delayer needs
    // it.
    ASSERT_EQ(p.stages().outstageon, 1);
    if (r.stage == 0) PrcsHooks::outstage(p, 0);
    if (r.blend) {
      p.program()->blenders[0] = blender(p);
      ASSERT_EQ(p.stages().blendpos, 2);
    }
    const auto y = drive(p, x, {1, 1000, 37});
    const int64_t comp = p.sizing().compensation;
    // The first runs process `off` frames of the rings' silence before the
    // first input frame; the blenders' offset goes into the line with them.
    const int64_t off = (p.sizing().inWrite - p.sizing().fill) & p.sizing().mask;
    const double b = r.blend ? 0.1 : 0.0;
    for (int c = 0; c < 2; ++c) {
      std::vector<double> ref(x.size());
      for (std::size_t t = 0; t < x.size(); ++t) {
        const int64_t s = static_cast<int64_t>(t) - r.delay;
        if (s >= 0)
          ref[t] = g * (c == 0 ? x[static_cast<std::size_t>(s)] : -x[static_cast<std::size_t>(s)]) + b;
        else
          ref[t] = s >= -off ? b : 0.0;  // before that, the line's silence
      }
      expectTail(y[static_cast<std::size_t>(c)], comp, ref, c);
    }
    EXPECT_EQ(p.silentcount().load(), 0);
  }
}

// The synchronised gain pad: input trim and output trim bound to one source
// whose value the host changes before every block (trim factor 2 (s + 1)).
// A run processes the frames staged one offset earlier than the block that
// scheduled it. Without sync the trim is a staging gain while the output
// compensation is the run's, so frames staged under one trim and processed
// under another carry the ratio. In sync mode the run's trim multiplies its
// frames in place and the output gains and the dry-trim compensation follow
// at once when the trim rose, one sub-block late when it fell: only the
// first frame of a run whose trim fell carries the ratio. The dry mix takes
// the trimmed input.
TEST(PrcsBlockDsp, SynchronisedGainPadAgainstReference) {
  struct Row {
    const char* label;
    const char* keys;
    bool sync;
    double dry;  // dry gain, 0 none
  };
  const Row rows[] = {
      {"synchronised trims with the dry mix",
       "<GAINPADINTRIMSYNC>1</GAINPADINTRIMSYNC><GAINDRYTRIMOUTCOMPENSATION>1</GAINDRYTRIMOUTCOMPENSATION>", true, 0.25},
      {"synchronised trims", "<GAINPADINTRIMSYNC>1</GAINPADINTRIMSYNC>", true, 0.0},
      {"trims at staging", "", false, 0.0},
  };
  const double g = 0.5;
  const double slot[] = {0.0, 0.5, -0.25, -0.25, 0.75, -0.5, 0.25};  // per host block
  const int32_t B = 100;
  auto trim = [&](int64_t b) { return 2.0 * (slot[static_cast<std::size_t>(std::max<int64_t>(b, 0)) % std::size(slot)] + 1.0); };
  const std::vector<double> x = noise(7 * B * 3, 59);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    AudioRig rig;
    // The dry mix needs a booted instance (booted).
    const std::string keys = std::string("<DSPBUFFER>512</DSPBUFFER>") + r.keys;
    CorePrcs& p = r.dry != 0.0 ? booted(rig, keys, g) : rig.open(keys);
    if (r.dry == 0.0) rig.gainonly(g, g);
    CoreProg& pr = *p.program();
    const double top = 4.0 / 65463.61740672747;  // factor 2 (s + 1)
    pr.gainpadintrim->setsr(CoreStrg("MIX1"), 0.0, top);
    pr.gainpadouttrim->setsr(CoreStrg("MIX1"), 0.0, top);
    ASSERT_TRUE(pr.gainpadintrim->modulated && pr.gainpadouttrim->modulated);
    if (r.dry != 0.0) {
      dry(p, r.dry);
    }
    CoreHndl<CoreMslt> mix = pr.sources->find_(CoreStrg("MIX1"), CoreStrg(""));
    std::vector<double> nx(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) nx[i] = -x[i];
    std::vector<std::vector<double>> y(2, std::vector<double>(x.size(), 0.0));
    for (std::size_t b = 0, at = 0; at < x.size(); ++b, at += B) {
      mix->value.store(slot[b % std::size(slot)]);
      void* ip[2] = {const_cast<double*>(x.data()) + at, nx.data() + at};
      void* op[2] = {y[0].data() + at, y[1].data() + at};
      AllocGuard guard(AllocGuard::Scope::Thread);
      p.prcss(BlockCtx{.in = ip, .out = op, .frames = B, .format = SampleFormat::f64});
      guard.disarm();
      EXPECT_EQ(guard.count(), 0);
    }
    // Input frame t is processed by the run of block (t + off) / B.
    const int64_t off = (p.sizing().inWrite - p.sizing().fill) & p.sizing().mask;
    ASSERT_GT(off, 0);
    const int64_t d = p.sizing().compensation;
    for (int c = 0; c < 2; ++c) {
      std::vector<double> ref(x.size());
      for (std::size_t t = 0; t < x.size(); ++t) {
        const double in = c == 0 ? x[t] : -x[t];
        const int64_t k = static_cast<int64_t>(t) + off;
        const int64_t run = k / B;
        double ratio = 1.0;
        if (!r.sync)
          ratio = trim(static_cast<int64_t>(t) / B) / trim(run);
        else if (run > 0 && k % B == 0 && trim(run) < trim(run - 1))
          ratio = trim(run) / trim(run - 1);
        ref[t] = (g + r.dry) * in * ratio;
      }
      expectTail(y[static_cast<std::size_t>(c)], d, ref, c);
    }
    EXPECT_EQ(p.silentcount().load(), 0);
  }
}

// The master followers' feeds, against twin followers fed per frame: 0 and
// 1 the input at the look-ahead offset, 2 and 3 the final output, 4 the
// mean of the input pair, 5 the mean of the output pair after the output
// gains (before the gain-out factor and the protection). The first runs
// feed `off` frames of the rings' silence first. DISABLEMASTEREVF leaves
// them all unfed, DISABLEEVF all but follower 5.
TEST(PrcsBlockDsp, FollowerFeedsAgainstReference) {
  struct Row {
    const char* label;
    uint8_t nomaster, noevf;  // DISABLEMASTEREVF, DISABLEEVF
    int32_t ahead;            // look-ahead offset
    bool fed;
  };
  const Row rows[] = {
      {"input, output and their means", 0, 0, 0, true},
      {"input followers read ahead", 0, 0, 7, true},
      {"master followers off", 1, 0, 0, false},
      {"followers off", 0, 1, 0, false},
  };
  const double gl = 0.75, gr = -1.25, gout = 1.5;
  const std::vector<double> x = noise(4000, 61);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    AudioRig rig;
    // The heuristic optimisation off ("0.0": the text "0" is the missing
    // value), so that DISABLEMASTEREVF is the configuration's own.
    CorePrcs& p = rig.open(std::string("<DSPBUFFER>512</DSPBUFFER><HEURISTICOPTIMIZATIONTYPE>0.0</HEURISTICOPTIMIZATIONTYPE>") +
                           (r.nomaster ? "<DISABLEMASTEREVF>1</DISABLEMASTEREVF>" : "") +
                           (r.noevf ? "<DISABLEEVF>1</DISABLEEVF>" : ""));
    ASSERT_EQ(p.configuration().DISABLEMASTEREVF, r.nomaster);
    ASSERT_EQ(p.configuration().DISABLEEVF, r.noevf);
    rig.gainonly(gl, gr);
    p.program()->controls[9]->setrw(0.75, true, true, false);  // gain-out factor 1.5
    p.mtrst(2, true);
    ASSERT_EQ(p.stages().aheadspan, 0.0);  // no span: the offset stays as set
    PrcsHooks::aheadoff(p, r.ahead);
    std::vector<CoreHndl<CoreEvfm>> twins;
    for (int k = 0; k < CorePrcs::kFollowers; ++k) {
      twins.emplace_back(new CoreEvfm(p.memorypool(), CoreStrg(""), false, CoreHndl<CoreMsrc>(), CoreHndl<CoreMslt>(),
                                      CoreHndl<CoreMslt>(), CoreHndl<CoreMslt>(), CoreHndl<CoreMslt>()));
      twins.back()->setup(p.masterfollowers()[static_cast<std::size_t>(k)]->settings());
    }
    drive(p, x, {1, 1000, 37});
    const int64_t off = (p.sizing().inWrite - p.sizing().fill) & p.sizing().mask;
    const int64_t runs = p.firstwatch()->count();
    ASSERT_GT(runs, 3000);
    auto in = [&](int c, int64_t t) { return t >= 0 && t < static_cast<int64_t>(x.size()) ? (c == 0 ? 1.0 : -1.0) * x[static_cast<std::size_t>(t)] : 0.0; };
    // The twins run in the audio path's arithmetic mode (rounding toward
    // zero, denormals flushed).
    ProcFpu fpu;
    for (int64_t t = -off; t < runs - off; ++t) {
      const double a = gl * in(0, t), b = gr * in(1, t);
      // Follower 5 is the master meter: DISABLEEVF leaves it fed.
      if (!r.nomaster) twins[5]->push_((a + b) / 2.0, 0.0, 0.0);
      if (!r.fed) continue;
      {
        const double il = in(0, t + r.ahead), ir = in(1, t + r.ahead);
        twins[0]->push_(il, 0.0, 0.0);
        twins[1]->push_(ir, 0.0, 0.0);
        twins[2]->push_(a * gout, 0.0, 0.0);
        twins[3]->push_(b * gout, 0.0, 0.0);
        twins[4]->push_((il + ir) / 2.0, 0.0, 0.0);
      }
    }
    for (int k = 0; k < CorePrcs::kFollowers; ++k) {
      CoreEvfm& f = *p.masterfollowers()[static_cast<std::size_t>(k)];
      f.run(true);
      twins[static_cast<std::size_t>(k)]->run(true);
      EXPECT_EQ(f.pending(), twins[static_cast<std::size_t>(k)]->pending()) << "follower " << k;
      EXPECT_EQ(f.envelope(), twins[static_cast<std::size_t>(k)]->envelope()) << "follower " << k;
      EXPECT_EQ(f.reading(), twins[static_cast<std::size_t>(k)]->reading()) << "follower " << k;
    }
    if (r.fed) {
      EXPECT_GT(p.masterfollowers()[0]->envelope(), 0.0);
    }
  }
}
