// The audio path of an engine instance without a worker thread: programs
// installed in code through the host entry against naive references, the
// program rate, the per-block DSP's protection, the standby ring path, the
// standby crossfade and the bounded waits of the audio thread.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/core/PrcsCodes.h"
#include "tests/core/AudioCases.h"
#include "tests/support/AllocGuard.h"
#include "tests/core/PrcsHooks.h"

namespace {

// The 32-bit setting that reports the instance's latency in samples.
constexpr int32_t kLatencyCode = 49;

// check: output y against the reference delayed by d; float samples carry
// their own rounding.
void check(const std::vector<std::vector<double>>& y, const std::vector<std::vector<double>>& ref, int64_t d,
           bool dbl) {
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c == 0 ? "left" : "right");
    EXPECT_LT(naive::relerr(y[static_cast<std::size_t>(c)], ref[static_cast<std::size_t>(c)], d), dbl ? 1e-9 : 1e-5);
  }
}

// The host's blocks that arrive while a standby switch waits for a block to
// take its request (run once, by the switch's wait call-out).
std::function<void()> gArrivingBlocks;
void runArrivingBlocks(CorePrcs&) {
  const std::function<void()> blocks = std::move(gArrivingBlocks);
  gArrivingBlocks = nullptr;
  if (blocks) blocks();
}

// enterWithBlocks: standby entered through the standby switch with its
// crossfade while the host's `blocks` arrive: the first of them takes the
// request, so the fade-in into standby runs in them from its first table
// index (with no block the switch would apply the request itself and give
// up the fade once its wait for the fade's end ran out).
void enterWithBlocks(CorePrcs& p, std::function<void()> blocks) {
  gArrivingBlocks = std::move(blocks);
  PrcsHooks::blockwait(p, &runArrivingBlocks);
  p.smpby(true, 0, true);
  PrcsHooks::blockwait(p, nullptr);
  EXPECT_FALSE(gArrivingBlocks) << "the switch waited for no block";
  EXPECT_EQ(p.standbystate()->value(), 1);
}

}  // namespace

// Every program x host block pattern x sample format x replacing or
// accumulating: the output is the reference delayed by exactly the delay
// compensation.
TEST(CorePrcsAudio, ProgramsAgainstReference) {
  const auto x = noise(9000);
  for (const ProgCase& pc : progCases()) {
    const auto ref = reference(pc.prog, x);
    for (const BlockCase& bc : blockCases())
      for (int dbl = 0; dbl < 2; ++dbl)
        for (int replacing = 0; replacing < 2; ++replacing) {
          SCOPED_TRACE(std::string(pc.label) + ", blocks " + bc.label + (dbl ? ", double" : ", float") +
                       (replacing ? ", replacing" : ", accumulating"));
          AudioRig rig;
          rig.open("<DSPBUFFER>512</DSPBUFFER>");
          install(rig, pc.prog);
          const auto y = dbl ? rig.run<double>(x, bc.sizes, replacing != 0) : rig.run<float>(x, bc.sizes, replacing != 0);
          EXPECT_EQ(rig.p->sizing().compensation, 512 + 144);
          // The latency a host is told is the delay the output carries.
          EXPECT_EQ(rig.p->getbl(kLatencyCode, nullptr), 512 + 144);
          check(y, ref, rig.p->sizing().compensation, dbl != 0);
          EXPECT_EQ(rig.p->silentcount().load(), 0);
        }
  }
}

// Zero latency and partitioned latency: the same programs with their own
// delay compensation (none, and one host buffer plus the look-ahead).
TEST(CorePrcsAudio, LatencyModes) {
  struct Case {
    const char* label;
    const char* keys;
    int32_t compensation;
  };
  const Case cases[] = {
      {"ZEROLATENCY", "<DSPBUFFER>512</DSPBUFFER><ZEROLATENCY>1</ZEROLATENCY><HOSTBUFFER>64</HOSTBUFFER>", 0},
      {"PARTITIONEDLATENCY",
       "<DSPBUFFER>512</DSPBUFFER><PARTITIONEDLATENCY>1</PARTITIONEDLATENCY><HOSTBUFFER>64</HOSTBUFFER>", 64 + 144},
  };
  const auto x = noise(5000, 3);
  for (const Case& c : cases)
    for (Prog p : {Prog::Gain, Prog::Delay, Prog::TwoTaps})
      for (const BlockCase& bc : blockCases()) {
        SCOPED_TRACE(std::string(c.label) + ", blocks " + bc.label + ", program " + std::to_string(static_cast<int>(p)));
        AudioRig rig;
        rig.open(c.keys);
        install(rig, p);
        const auto y = rig.run<double>(x, bc.sizes, true);
        EXPECT_EQ(rig.p->sizing().compensation, c.compensation);
        EXPECT_EQ(rig.p->getbl(kLatencyCode, nullptr), c.compensation);
        check(y, reference(p, x), c.compensation, true);
      }
}

// A 480-sample unit on a small work ring: sub-blocks cross the ring end and
// stay contiguous through the mirrored tail (run under AddressSanitizer).
// The player runs sample by sample; the unit block sets the sub-blocks.
TEST(CorePrcsAudio, UnitAcrossRingEnd) {
  AudioRig rig;
  rig.open("<DSPBUFFER>512</DSPBUFFER><WORKBUFFER>2048</WORKBUFFER>");
  rig.kernel({0.5, 0.0, 0.0, -0.25}, 0, 1);
  rig.blocks(480);
  ASSERT_EQ(rig.p->sizing().work, 2048);
  ASSERT_NE(rig.p->sizing().work % 480, 0);
  const auto x = noise(20000, 5);
  const auto y = rig.run<double>(x, {64, 1000, 37}, true);
  check(y, reference(Prog::TwoTaps, x), rig.p->sizing().compensation, true);
}

// A unit block the mirrored tail cannot hold fails its preparation.
TEST(CorePrcsAudio, UnitAboveDspBufferFails) {
  AudioRig rig;
  rig.open("<DSPBUFFER>512</DSPBUFFER>");
  std::vector<double> k(8, 0.0);
  k[0] = 1.0;
  rig.kl = k;
  rig.kr = k;
  EXPECT_EQ(rig.p->plset(0, 9, 1024, 8, 1032, 0, 8, -1, -1, -1), 0);
  EXPECT_EQ(rig.p->playerfailed(), 1);
  EXPECT_EQ(rig.p->plset(0, 9, 512, 8, 520, 0, 8, -1, -1, -1), 512);
  EXPECT_EQ(rig.p->playerfailed(), 0);
}


// The program-rate rows: periods raised to the largest kernel-unit block,
// the fast divisor (below 1 counts as 1), the effective rate.
TEST(CorePrcsAudio, ProgramRateRows) {
  struct Case {
    const char* label;
    int32_t rate, largest, divisor;
    int32_t slow, fast, effective;
  };
  const Case cases[] = {
      {"3000 us, block 64", 3000, 64, 1, 192, 192, 4000},
      {"fast divisor 4", 3000, 64, 4, 192, 64, 4000},
      {"block 1: no rounding", 3000, 1, 1, 144, 144, 3000},
      {"fast divisor 0 counts as 1", 3000, 64, 0, 192, 192, 4000},
      {"rate 0: one sample", 0, 1, 1, 1, 1, 0},
  };
  AudioRig rig;
  CorePrcs& p = rig.open("");
  // Blocks of a full DSP buffer run the per-block DSP in the same call, in
  // steps of 64 samples: a period that does not divide the buffer leaves
  // the step counters part-way.
  rig.blocks(64);
  const std::size_t frames = static_cast<std::size_t>(p.sizing().delay);
  std::vector<double> in(frames, 0.5), out(frames, 0.0);
  void* ip[2] = {in.data(), in.data()};
  void* op[2] = {out.data(), out.data()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The row's largest unit block: one element played by the block
    // transform in blocks of 64, or sample by sample.
    rig.kernel({1.0}, c.largest == 1 ? 0 : 9, c.largest);
    ASSERT_EQ(p.sizing().largest, c.largest);
    // The block leaves both step counters part-way through their periods;
    // the rate setting starts them again.
    p.prcss(BlockCtx{.in = ip, .out = op, .frames = p.sizing().delay, .format = SampleFormat::f64});
    ASSERT_NE(p.controlcounter(), 0);
    ASSERT_NE(p.processcounter(), 0);
    p.setbh(prcscode::i16::kExportQuality, static_cast<int16_t>(c.divisor), nullptr);
    p.setrl(c.rate);
    EXPECT_EQ(p.audio().slowper(), c.slow);
    EXPECT_EQ(p.audio().fastper(), c.fast);
    EXPECT_EQ(p.audio().actper(), c.slow);
    EXPECT_EQ(p.audio().effrate(), c.effective);
    EXPECT_EQ(p.audio().procper(), c.slow);  // PROCESSRATE 0
    EXPECT_EQ(p.audio().mixper(), -1);       // MIXRATE -1
    EXPECT_EQ(p.controlcounter(), 0);
    EXPECT_EQ(p.processcounter(), 0);
    EXPECT_EQ(p.kernelunits()[0].slot->rate, 48000);
  }
}

// The element crossfade tables exist only with a curve of 0 or more, sized
// for the slow period; a faster period only refills them.
TEST(CorePrcsAudio, CrossfadeTables) {
  AudioRig rig;
  CorePrcs& p = rig.open("<EXPORTAUDIOQUALITY>4</EXPORTAUDIOQUALITY>");
  rig.kernel({1.0}, 9, 64);  // the player's block of 64 is the largest unit block
  ASSERT_EQ(p.sizing().largest, 64);
  p.setrl(3000);
  EXPECT_EQ(p.crossfadearmed(), 0);
  p.program()->smooth = 0;
  p.setrl(3000);
  ASSERT_EQ(p.crossfadearmed(), 1);
  EXPECT_EQ(p.audio().xfcap(), 193);
  EXPECT_DOUBLE_EQ(p.crossfadepair()[0][0], 1.0);
  EXPECT_DOUBLE_EQ(p.crossfadepair()[1][0], 0.0);
  EXPECT_DOUBLE_EQ(p.crossfadepair()[0][192], 0.0);
  bool refilled = false;
  EXPECT_NO_ALLOC(refilled = p.armfl(p.audio().fastper()));
  EXPECT_TRUE(refilled);
  EXPECT_DOUBLE_EQ(p.crossfadepair()[0][64], 0.0);
  EXPECT_FALSE(p.armfl(500));  // above the slow period: not on the audio path
}

// The output protection: a clip above 1.0 is reported and kept; above the
// protection level the rest of the run is limited; NaN becomes 0; with
// DISABLEPROTECTIONDB nothing happens.
TEST(CorePrcsAudio, Protection) {
  struct Case {
    const char* label;
    const char* keys;
    std::vector<double> in, out;
    int32_t clip;
  };
  const double L = std::pow(10.0, 24.0 / 20.0);
  const double nan = std::nan("");
  const Case cases[] = {
      {"clip kept", "", {1.5, 0.5}, {1.5, 0.5}, 1},
      {"limited from +20 on", "", {2.0, 20.0, -18.0, 15.0}, {2.0, L, -L, 15.0}, 1},
      {"NaN gives 0", "", {nan, 0.25}, {0.0, 0.25}, 0},
      {"DISABLEPROTECTIONDB", "<DISABLEPROTECTIONDB>1</DISABLEPROTECTIONDB>", {1.5, 20.0}, {1.5, 20.0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    AudioRig rig;
    rig.open(std::string("<DSPBUFFER>64</DSPBUFFER>") + c.keys);
    rig.gainonly(1.0, 1.0);
    std::vector<double> x(2000, 0.0);
    for (std::size_t i = 0; i < c.in.size(); ++i) x[10 + i] = c.in[i];
    const auto y = rig.run<double>(x, {100}, true);
    const int64_t d = rig.p->sizing().compensation;
    for (std::size_t i = 0; i < c.out.size(); ++i)
      EXPECT_NEAR(y[0][static_cast<std::size_t>(10 + d) + i], c.out[i], 1e-9) << "frame " << i;
    EXPECT_EQ(rig.p->clipstate()->value(), c.clip);
  }
}

// The standby ring path: the bypass delayed by the delay compensation, the
// bypass gains, the protection limit and NaN giving 0.
TEST(CorePrcsAudio, StandbyRingPath) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER>");
  p.setbb(prcscode::bln::kBypassProcessing, true, nullptr);
  const int64_t d = p.sizing().compensation;
  std::vector<double> x = noise(3000, 9);
  x[100] = 20.0;
  x[101] = -20.0;
  x[102] = std::nan("");
  const auto y = rig.run<double>(x, {1, 1000, 37}, true);
  const double L = p.sizing().protection;
  for (std::size_t i = 0; i + static_cast<std::size_t>(d) < x.size(); ++i) {
    const double v = std::isnan(x[i]) ? 0.0 : std::clamp(x[i], -L, L);
    ASSERT_DOUBLE_EQ(y[0][i + static_cast<std::size_t>(d)], v) << "frame " << i;
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(d); ++i) ASSERT_EQ(y[0][i], 0.0);
}

// The standby crossfade: a 300-frame block during a fade-out whose counter
// is 99 mixes 100 frames with the fade table and processes the other 200;
// a fade-out from L - 1 starts on the bypass signal and ends on the
// processed one.
TEST(CorePrcsAudio, StandbyFadeOut) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER>");
  rig.gainonly(-1.0, -1.0);  // processed = -bypass, so the mix shows the weights
  ASSERT_TRUE(p.fadebuffers()[0].valid());
  const int32_t L = p.sizing().fadeOut;
  ASSERT_GT(L, 0);
  // A constant input: bypass 1, processed -1 once both are past the latency.
  // Both paths in steady state: processing, then standby, then the switch
  // back with its fade.
  rig.run<double>(std::vector<double>(2000, 1.0), {500}, true);
  p.setbb(prcscode::bln::kBypassProcessing, true, nullptr);
  rig.run<double>(std::vector<double>(2000, 1.0), {500}, true);
  // Leaving standby with the crossfade: no block takes the switch's request,
  // so the switch applies it itself and the fade-out starts from L - 1; its
  // first L - 100 frames bring the counter to 99.
  ASSERT_GT(L, 100);
  p.smpby(false, 0, true);
  rig.run<double>(std::vector<double>(static_cast<std::size_t>(L - 100), 1.0), {512}, true);
  auto y = rig.run<double>(std::vector<double>(300, 1.0), {300}, true);
  for (int32_t i = 0; i < 100; ++i) {
    const double r = p.fadeouttable().dbl()[99 - i];
    ASSERT_NEAR(y[0][static_cast<std::size_t>(i)], (1.0 - r) * 1.0 + r * -1.0, 1e-12) << i;
  }
  for (int32_t i = 100; i < 300; ++i) ASSERT_DOUBLE_EQ(y[0][static_cast<std::size_t>(i)], -1.0) << i;
  EXPECT_EQ(PrcsHooks::standby(p).fadeout, -1);
  // A whole fade-out from L - 1: into standby and out of it again.
  p.smpby(true, 0, true);
  rig.run<double>(std::vector<double>(2000, 1.0), {500}, true);
  p.smpby(false, 0, true);
  y = rig.run<double>(std::vector<double>(static_cast<std::size_t>(L), 1.0), {512}, true);
  EXPECT_NEAR(y[0][0], 1.0, 1e-9);
  EXPECT_NEAR(y[0][static_cast<std::size_t>(L - 1)], -1.0, 1e-9);
}

// The crossfade's work buffers hold one DSP buffer, not the whole fade: a
// call longer than that crosses over piece by piece and gives what the same
// frames give in calls of one DSP buffer (float and double samples, the
// fade-out and the fade-in).
TEST(CorePrcsAudio, CrossfadeLongerThanItsBuffersGivesTheSameAsShortCalls) {
  struct Case {
    const char* name;
    bool dbl;
    bool fadeIn;
  };
  for (const Case& c : {Case{"double fade-out", true, false}, Case{"float fade-out", false, false},
                        Case{"double fade-in", true, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<double>> got[2];  // one long call, calls of 512
    for (int32_t call : {0, 1}) {
      AudioRig rig;
      rig.open("<DSPBUFFER>512</DSPBUFFER>");
      CorePrcs& p = *rig.p;
      ASSERT_GT(p.sizing().fadeOut, 2048);
      ASSERT_EQ(p.fadebuffers()[0]->samples(), 512);
      ASSERT_EQ(p.fadebuffers()[1]->samples(), 512);
      rig.gainonly(-0.5, -0.5);
      rig.run<double>(noise(3000, 4), {500}, true);
      p.setbb(prcscode::bln::kBypassProcessing, true, nullptr);
      rig.run<double>(noise(3000, 5), {500}, true);
      const int32_t L = c.fadeIn ? p.sizing().fadeIn : p.sizing().fadeOut;
      // One call of the whole fade and 300 frames past it, or calls of 512.
      const std::vector<double> x = noise(static_cast<std::size_t>(L) + 300, 6);
      const std::vector<int32_t> sizes = {call == 0 ? L + 300 : 512};
      auto play = [&] {
        got[call] = c.dbl ? rig.run<double>(x, sizes, true) : rig.run<float>(x, sizes, true);
        const PrcsHooks::Standby after = PrcsHooks::standby(p);
        EXPECT_EQ(c.fadeIn ? after.fadein : after.fadeout, -1);
      };
      // Out of standby through the switch: with no block to take the request
      // it applies it itself, the fade-out from L - 1 ...
      p.smpby(false, 0, true);
      if (c.fadeIn) {
        // ... run out; then into standby, the fade-in in the blocks that
        // arrive while the switch waits.
        rig.run<double>(noise(static_cast<std::size_t>(p.sizing().fadeOut) + 500, 7), {500}, true);
        enterWithBlocks(p, play);
      } else {
        play();
      }
    }
    for (std::size_t ch = 0; ch < 2; ++ch) {
      ASSERT_EQ(got[0][ch].size(), got[1][ch].size());
      for (std::size_t i = 0; i < got[0][ch].size(); ++i)
        ASSERT_EQ(got[0][ch][i], got[1][ch][i]) << "channel " << ch << ", frame " << i;
    }
  }
}

// A fade-in consumed to its end signals the fade-in-done event; a second
// block after it is the bypass alone.
TEST(CorePrcsAudio, StandbyFadeInSignals) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER>");
  rig.gainonly(-1.0, -1.0);
  rig.prime();
  const int32_t L = p.sizing().fadeIn;
  ASSERT_GT(L, 0);
  std::vector<std::vector<double>> y;
  enterWithBlocks(p, [&] { y = rig.run<double>(std::vector<double>(static_cast<std::size_t>(L) + 100, 1.0), {256}, true); });
  ASSERT_EQ(y.size(), 2u);
  EXPECT_TRUE(PrcsHooks::fadeended(p));
  for (int32_t i = 1; i < L; ++i)
    ASSERT_NEAR(y[0][static_cast<std::size_t>(i)], -1.0 + 2.0 * i / (L - 1), 1e-3) << "frame " << i;
  EXPECT_NEAR(y[0][0], -1.0, 1e-9);                                // processed first
  EXPECT_NEAR(y[0][static_cast<std::size_t>(L - 1)], 1.0, 1e-9);   // bypass last
  EXPECT_DOUBLE_EQ(y[0][static_cast<std::size_t>(L + 50)], 1.0);   // standby after it
}

// The host entry's frame: a failed instance leaves the outputs untouched,
// tempo 0 keeps the tempo, AUTOHOSTBUFFER keeps the largest short block.
TEST(CorePrcsAudio, EntryBookkeeping) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>1024</DSPBUFFER><AUTOHOSTBUFFER>1</AUTOHOSTBUFFER>");
  rig.gainonly(1.0, 1.0);
  std::vector<double> in(512, 0.5), out(512, 0.75);
  void* ip[2] = {in.data(), in.data()};
  void* op[2] = {out.data(), out.data()};
  p.prcss(BlockCtx{.in = ip, .out = op, .frames = 512, .format = SampleFormat::f64, .tempo = 133.0});
  p.prcss(BlockCtx{.in = ip, .out = op, .frames = 256, .format = SampleFormat::f64});
  p.prcss(BlockCtx{.in = ip, .out = op, .frames = 300, .format = SampleFormat::f64});
  EXPECT_EQ(p.largestshortblock(), 512);
  EXPECT_DOUBLE_EQ(p.hosttempo(), 133.0);

  // Construction failure: a pool that fails at once.
  PrcsRig bad;
  bad.usepool(FailingPool::make());
  FailingPool::arm(0);
  auto q = bad.build(1, bad.master(""));
  FailingPool::arm(-1);
  ASSERT_TRUE(q->failed());
  std::fill(out.begin(), out.end(), 0.75);
  q->prcss(BlockCtx{.in = ip, .out = op, .frames = 512, .format = SampleFormat::f64, .replacing = false});
  q->prcss(BlockCtx{.in = ip, .out = op, .frames = 512, .format = SampleFormat::f64});
  for (double v : out) ASSERT_EQ(v, 0.75);
}

// The audio path allocates nothing: the processing path with a kernel, the
// standby path and a crossfade, every host block pattern.
TEST(CorePrcsAudio, NoAllocation) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER>");
  rig.kernel({0.5, 0.0, -0.25}, 0, 1);
  std::vector<float> in(4096, 0.25f), out(4096, 0.0f);
  void* ip[2] = {in.data(), in.data()};
  void* op[2] = {out.data(), out.data()};
  p.prcss(BlockCtx{.in = ip, .out = op, .frames = 4096});
  for (int32_t n : {64, 4096, 1, 1000, 37, 600}) {
    SCOPED_TRACE(n);
    EXPECT_NO_ALLOC(p.prcss(BlockCtx{.in = ip, .out = op, .frames = n}));
  }
  // Into standby through the switch: the blocks that arrive while it waits
  // take its request and run the fade-in.
  enterWithBlocks(p, [&] {
    EXPECT_NO_ALLOC(p.prcss(BlockCtx{.in = ip, .out = op, .frames = 4096, .replacing = false}));
    EXPECT_NO_ALLOC(p.prcss(BlockCtx{.in = ip, .out = op, .frames = 4096}));
  });
}

// Bounded waits: the processing lock held past the bound gives a silent,
// counted block with the rings where they were; the optimisation lock the
// same for the standby path.
TEST(CorePrcsAudio, LockHeldPastBound) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER>");
  rig.gainonly(1.0, 1.0);
  PrcsHooks::audiowait(p, 2);
  std::vector<double> in(256, 0.5), out(256, 0.75);
  void* ip[2] = {in.data(), in.data()};
  void* op[2] = {out.data(), out.data()};
  const int32_t w = p.sizing().inWrite, r = p.sizing().outRead;
  heldElsewhere(*p.processinglock());
  p.prcss(BlockCtx{.in = ip, .out = op, .frames = 256, .format = SampleFormat::f64});
  p.processinglock()->relse();
  EXPECT_EQ(p.silentcount().load(), 1);
  for (double v : out) ASSERT_EQ(v, 0.0);
  EXPECT_EQ(p.sizing().inWrite, w);
  EXPECT_EQ(p.sizing().outRead, r);
  p.setbb(prcscode::bln::kBypassProcessing, true, nullptr);
  heldElsewhere(*p.optimiselock());
  p.prcss(BlockCtx{.in = ip, .out = op, .frames = 256, .format = SampleFormat::f64});
  p.optimiselock()->relse();
  EXPECT_EQ(p.silentcount().load(), 2);
}

// The host's rate mode chooses the active period; the period change is
// taken at the next run and the driver follows every later change (also
// without element crossfade). FIXEDQUALITY ORs in 4: mode 2 gives 6 (slow),
// modes 0 and 4 give 4 (fast). The run's control steps come every active
// period (sub-blocks of one frame), counted from 0 again in the run that
// takes a period change: after each block the control countdown is the
// frames to the next step.
TEST(CorePrcsAudio, RateModeFollowsHost) {
  struct Case {
    const char* label;
    const char* keys;
    std::vector<int16_t> modes;
    std::vector<int32_t> periods;
  };
  const Case cases[] = {
      {"modes 4, 0, 4", "", {4, 0, 4}, {48, 192, 48}},
      {"FIXEDQUALITY: 2, 0, 4", "<FIXEDQUALITY>1</FIXEDQUALITY>", {2, 0, 4}, {192, 48, 48}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    AudioRig rig;
    CorePrcs& p = rig.open(std::string("<DSPBUFFER>512</DSPBUFFER><EXPORTAUDIOQUALITY>4</EXPORTAUDIOQUALITY>") + c.keys);
    rig.gainonly(1.0, 1.0);
    p.lckpd();
    ASSERT_EQ(p.sizing().largest, 1);  // the gain-only program's block
    p.setrt(4000);  // 192 samples, fast 48
    p.ulkpd();
    std::vector<double> in(1024, 0.5), out(1024, 0.0);
    void* ip[2] = {in.data(), in.data()};
    void* op[2] = {out.data(), out.data()};
    ASSERT_EQ(p.sizing().subBlock, 1);
    int32_t countdown = 0;
    for (std::size_t i = 0; i < c.modes.size(); ++i) {
      p.prcss(BlockCtx{.in = ip, .out = op, .frames = 1024, .format = SampleFormat::f64, .level = c.modes[i]});
      EXPECT_EQ(p.audio().actper(), c.periods[i]) << "block " << i;
      EXPECT_EQ(p.periodchange().load(), 0) << "block " << i;
      const int32_t period = c.periods[i];
      if (i > 0 && period != c.periods[i - 1]) countdown = 0;
      countdown = ((countdown - 1024) % period + period) % period;
      EXPECT_EQ(p.controlcounter(), countdown) << "block " << i;
    }
    p.lgrate();
  }
}

// With an element crossfade curve, every control step toggles the vector
// slot and swaps the two fade tables.
TEST(CorePrcsAudio, ControlStepsToggleCrossfade) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER>");
  rig.kernel({1.0}, 9, 64);  // one element played in blocks of 64
  ASSERT_EQ(p.sizing().largest, 64);
  ASSERT_EQ(p.sizing().subBlock, 64);
  ASSERT_EQ(p.sizing().internal, 64);
  p.program()->smooth = 0;
  p.lckpd();
  p.setrt(1334);  // 64 samples
  p.ulkpd();
  ASSERT_EQ(p.audio().actper(), 64);
  ASSERT_EQ(p.crossfadearmed(), 1);
  std::vector<double> in(64, 0.5), out(64, 0.0);
  void* ip[2] = {in.data(), in.data()};
  void* op[2] = {out.data(), out.data()};
  int toggles = 0;
  for (int b = 0; b < 40; ++b) {
    const int16_t before = p.crossfadepos();
    p.prcss(BlockCtx{.in = ip, .out = op, .frames = 64, .format = SampleFormat::f64});
    toggles += p.crossfadepos() != before ? 1 : 0;
    EXPECT_EQ(p.crossfadepair()[0], p.crossfadepos() == 0 ? p.crossfadeout().dbl() : p.crossfadein().dbl());
    EXPECT_EQ(p.crossfadepair()[1], p.crossfadepos() == 0 ? p.crossfadein().dbl() : p.crossfadeout().dbl());
  }
  // Every 64-frame block is one run with one control step.
  EXPECT_EQ(toggles, 40);
}

// lckpt gives up after its bound and holds nothing then; free locks are
// both taken.
TEST(CorePrcsAudio, TimedLockTakesNothingOnTimeOut) {
  AudioRig rig;
  CorePrcs& p = rig.open("");
  heldElsewhere(*p.jobdonelock());
  EXPECT_FALSE(p.lckpt(3));
  EXPECT_EQ(p.processinglock()->count(), 1);
  EXPECT_EQ(p.jobdonelock()->timeouts(), 0);
  p.jobdonelock()->relse();
  ASSERT_TRUE(p.lckpt(3));
  EXPECT_EQ(p.processinglock()->count(), 0);
  EXPECT_EQ(p.jobdonelock()->count(), 0);
  p.ulkpd();
}

// Equal bypass indices mean no delay (they used to loop for ever). Without
// a delay compensation (a negative FORCEOFFSET) entering standby aligns the
// bypass read index on the write index.
TEST(CorePrcsAudio, StandbyEqualIndicesPassThrough) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER><FORCEOFFSET>-1</FORCEOFFSET>");
  ASSERT_EQ(p.sizing().compensation, 0);
  p.setbb(prcscode::bln::kBypassProcessing, true, nullptr);
  const auto x = noise(2000, 21);
  const auto y = rig.run<double>(x, {1, 1000, 37}, true);
  EXPECT_EQ(p.sizing().bypWrite, p.sizing().bypRead);
  EXPECT_EQ(naive::relerr(y[0], x, 0), 0.0);
}

// Repeated switches, each with its fade and each fade run to its end: the
// output moves between the processed and the bypass signal without a jump.
TEST(CorePrcsAudio, RepeatedSwitchesAreContinuous) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER>");
  rig.gainonly(-1.0, -1.0);
  rig.prime();
  const int32_t L = std::min(p.sizing().fadeIn, p.sizing().fadeOut);
  double last[2] = {-1.0, -1.0}, worst = 0.0;
  for (int k = 0; k < 6; ++k) {
    const bool standby = k % 2 == 0;
    std::vector<std::vector<double>> y;
    auto play = [&] {
      y = rig.run<double>(std::vector<double>(static_cast<std::size_t>(p.sizing().fadeOut) + 512, 1.0), {256}, true,
                          0.25, 2, false);
    };
    // Into standby through the switch, the fade-in in the blocks that arrive
    // while it waits. Out of it through a request with its crossfade that
    // the next block takes: the switch's own leave also refills the rings
    // from the bypass, so the processed signal of the refilled frames is the
    // bypass itself and the crossfade steps where the program's output takes
    // over.
    if (standby) {
      enterWithBlocks(p, play);
    } else {
      PrcsHooks::request(p, 0, true);
      play();
    }
    for (int c = 0; c < 2; ++c)
      for (double v : y[static_cast<std::size_t>(c)]) {
        worst = std::max(worst, std::fabs(v - last[c]));
        last[c] = v;
      }
  }
  EXPECT_LT(worst, 4.0 / L);
}

// The standby switch between blocks of a running signal: entering, the
// bypass takes over with the processing path's delay (its first frames are
// the input the processing path had still to output); leaving, the rings
// are refilled from the bypass so the processed signal goes on from there.
// A unity program shows every frame as the input delayed by the delay
// compensation, on both channels, whatever the block pattern.
TEST(CorePrcsAudio, StandbySwitchKeepsTheDelay) {
  const std::vector<BlockCase> patterns = {{"256", {256}}, {"1/1000/37", {1, 1000, 37}}, {"600", {600}}};
  for (const BlockCase& bc : patterns) {
    SCOPED_TRACE(std::string("blocks ") + bc.label);
    AudioRig rig;
    CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER><FADEINBYPASS>12000</FADEINBYPASS><FADEOUTBYPASS>12000</FADEOUTBYPASS>");
    rig.gainonly(1.0, 1.0);
    const auto x = noise(12000, 31);
    std::vector<double> nx(x.size()), yl(x.size(), 9.0), yr(x.size(), 9.0);
    for (std::size_t i = 0; i < x.size(); ++i) nx[i] = -x[i];
    std::size_t at = 0;
    int switched = 0;
    for (std::size_t b = 0; at < x.size(); ++b) {
      // Into standby after 3000 frames, out of it after 7000.
      if (switched == 0 && at >= 3000) {
        p.smpby(true, 0, true);
        switched = 1;
        EXPECT_EQ(p.standbystate()->value(), 1);
      } else if (switched == 1 && at >= 7000) {
        p.smpby(false, 0, true);
        switched = 2;
        EXPECT_EQ(p.standbystate()->value(), 0);
      }
      const int32_t n = std::min<int32_t>(bc.sizes[b % bc.sizes.size()], static_cast<int32_t>(x.size() - at));
      void* ip[2] = {const_cast<double*>(x.data() + at), nx.data() + at};
      void* op[2] = {yl.data() + at, yr.data() + at};
      p.prcss(BlockCtx{.in = ip, .out = op, .frames = n, .format = SampleFormat::f64});
      at += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(switched, 2);
    EXPECT_LT(naive::relerr(yl, x, p.sizing().compensation), 1e-12);
    EXPECT_LT(naive::relerr(yr, nx, p.sizing().compensation), 1e-12);
    EXPECT_EQ(p.silentcount().load(), 0);
  }
}

// Leaving standby: the switch flushes under its locks and posts the request;
// blocks that still run in standby before a block takes it move the bypass
// on, so the take refills the rings from where the bypass stands. Every frame
// stays the input delayed by the delay compensation. The fades are shorter
// than their 512-frame step (none), so no crossfade mixes the two paths.
TEST(CorePrcsAudio, StandbyLeaveRefillsAtTheTake) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER><FADEINBYPASS>10000</FADEINBYPASS><FADEOUTBYPASS>10000</FADEOUTBYPASS>");
  ASSERT_EQ(p.sizing().fadeOut, 0);
  rig.gainonly(1.0, 1.0);
  const auto x = noise(9000, 17);
  std::vector<double> nx(x.size()), yl(x.size()), yr(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) nx[i] = -x[i];
  // play: host block b (256 frames).
  auto play = [&](std::size_t b) {
    const std::size_t at = b * 256;
    const int32_t n = static_cast<int32_t>(std::min<std::size_t>(256, x.size() - at));
    void* ip[2] = {const_cast<double*>(x.data() + at), nx.data() + at};
    void* op[2] = {yl.data() + at, yr.data() + at};
    p.prcss(BlockCtx{.in = ip, .out = op, .frames = n, .format = SampleFormat::f64});
  };
  for (std::size_t b = 0; b * 256 < x.size(); ++b) {
    if (b == 10) {  // into standby: the request a block takes, no fade
      p.setsb(true);
    } else if (b == 20) {
      // Out of standby through the switch: it flushes and posts its request.
      // Blocks 20 and 21 arrive while it waits and find the done lock busy,
      // so they run in standby and leave the request; block 22 takes it.
      gArrivingBlocks = [&] {
        p.jobdonelock()->acqre();
        play(20);
        play(21);
        p.jobdonelock()->relse();
        EXPECT_EQ(p.standbystate()->value(), 1);
        play(22);
        EXPECT_EQ(p.standbystate()->value(), 0);
      };
      PrcsHooks::blockwait(p, &runArrivingBlocks);
      p.smpby(false, 0, true);
      PrcsHooks::blockwait(p, nullptr);
      ASSERT_FALSE(gArrivingBlocks) << "the switch waited for no block";
      b = 22;
      continue;
    }
    play(b);
  }
  EXPECT_EQ(p.standbystate()->value(), 0);
  EXPECT_EQ(naive::relerr(yl, x, p.sizing().compensation), 0.0);
  EXPECT_EQ(naive::relerr(yr, nx, p.sizing().compensation), 0.0);
}

// The meters follow the audio: construction requests one refresh, and each
// processed block requests the next, so a refresh after a run shows the
// signal and one with no block since steps nothing.
TEST(CorePrcsAudio, ProcessedBlocksRequestAMeterRefresh) {
  AudioRig rig;
  // Without the heuristic optimisation ("0.0": the text "0" is the
  // configuration's missing value) the master followers run; the
  // instance has booted (its boot sets the followers up), so the refresh
  // steps them (a booting one publishes the floor it started with).
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER><HEURISTICOPTIMIZATIONTYPE>0.0</HEURISTICOPTIMIZATIONTYPE>", true);
  ASSERT_EQ(p.configuration().DISABLEMASTEREVF, 0);
  rig.gainonly(1.0, 1.0);
  p.mtrst(static_cast<int16_t>(p.configuration().METERTYPE), true);
  EXPECT_TRUE(p.metrf()) << "construction's request";
  EXPECT_FALSE(p.metrf());
  const auto loud = noise(8192, 5);
  rig.run<double>(loud, {256}, true);
  // A block still running on the worker holds the done lock, and the
  // refresh would publish the working copy: the refresh comes once the
  // audio path is done.
  p.lckpd();
  p.ulkpd();
  ASSERT_TRUE(p.metrf()) << "the blocks did not request a refresh";
  const double level = p.meterlevels()[0];
  EXPECT_GT(level, -100.0) << "the followers read the signal";
  EXPECT_FALSE(p.metrf()) << "no block since the last refresh";
  EXPECT_EQ(p.meterlevels()[0], level);
}
