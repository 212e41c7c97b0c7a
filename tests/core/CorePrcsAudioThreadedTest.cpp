// The audio path of an engine instance with its worker thread: processing
// on the worker equal to inline processing bit for bit, the player
// operations' callbacks in one order on either thread, throwing jobs, posts
// racing the quit flag, stalls of the worker and rate setters racing audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/dsp/CoreFrti.h"
#include "engine/dsp/KmtbSlots.h"
#include "engine/core/PrcsCodes.h"
#include "engine/platform/RtMark.h"
#include "tests/core/AudioCases.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Until.h"
#include "tests/core/PrcsHooks.h"

namespace {

// Recorder: the slot callbacks a player ran, with the thread that ran them.
struct Recorder {
  static inline std::mutex lock;
  static inline std::vector<std::string> calls;
  static inline std::vector<std::thread::id> threads;
  static inline std::atomic<int> setups{0};
  static inline std::atomic<bool> throwInit{false};
  static void add(const char* what) {
    std::lock_guard<std::mutex> g(lock);
    calls.emplace_back(what);
    threads.push_back(std::this_thread::get_id());
  }
  static void reset() {
    std::lock_guard<std::mutex> g(lock);
    calls.clear();
    threads.clear();
    setups = 0;
    throwInit = false;
  }
  static bool init(int32_t, CoreKdsc*, CoreKwst*, int32_t, int32_t* unit) {
    if (throwInit) throw std::runtime_error("init");
    add("init");
    *unit = 4;
    return true;
  }
  static void relInit(CoreKdsc*, CoreKwst*) { add("release init"); }
  static bool setup(CoreKdsc*, CoreKwst*, void*, int32_t, int32_t) {
    add("setup");
    ++setups;
    return true;
  }
  static void relSetup(CoreKdsc*, CoreKwst*) { add("release setup"); }
  static bool countSetup(CoreKdsc*, CoreKwst*, void*, int32_t, int32_t) {
    ++setups;
    return true;
  }
};

constexpr int kFakeSlot = 9;

// fake: unit 0 gets a player whose slot 9 runs the recorder's callbacks.
void fake(CorePrcs& p, bool quiet = false) {
  p.lckpd();
  p.plset(0, 0, 1, 1, 1, 0, 1, -1, -1, -1);
  auto& slot = const_cast<CoreKslt&>(p.kernelunits()[0].player()->table()[kFakeSlot]);
  slot.init = &Recorder::init;
  slot.relInit = quiet ? nullptr : &Recorder::relInit;
  slot.setup = quiet ? &Recorder::countSetup : &Recorder::setup;
  slot.relSetup = quiet ? nullptr : &Recorder::relSetup;
  p.ulkpd();
}

// sequence: select the fake slot twice, set it up, release the unit.
std::vector<std::string> sequence(CorePrcs& p) {
  Recorder::reset();
  fake(p);
  int buf = 0;
  p.lckpd();
  EXPECT_GT(p.plset(0, kFakeSlot, 64, 4, 68, 0, 4, -1, -1, -1), 0);
  EXPECT_EQ(p.plcfg(0, &buf, 1, 0), &buf);
  EXPECT_GT(p.plset(0, kFakeSlot, 64, 4, 68, 0, 4, -1, -1, -1), 0);
  p.plrel(0);
  p.ulkpd();
  std::lock_guard<std::mutex> g(Recorder::lock);
  return Recorder::calls;
}

}  // namespace

// The worker runs the same programs with one delay block more of latency
// and produces the same samples, bit for bit.
TEST(CorePrcsAudioThreaded, WorkerEqualsInline) {
  const auto x = noise(9000, 11);
  for (const ProgCase& pc : progCases()) {
    if (pc.prog == Prog::Delay) continue;  // no kernels, the same path as gain-only
    for (const BlockCase& bc : blockCases()) {
      SCOPED_TRACE(std::string(pc.label) + ", blocks " + bc.label);
      AudioRig inl, thr;
      inl.open("<DSPBUFFER>512</DSPBUFFER>");
      thr.open("<DSPBUFFER>512</DSPBUFFER><THREADS>1</THREADS>");
      ASSERT_TRUE(thr.p->threaded());
      PrcsHooks::audiowait(*thr.p, 20000);
      install(inl, pc.prog);
      install(thr, pc.prog);
      EXPECT_EQ(thr.p->postswhole(), 1);
      const auto a = inl.run<double>(x, bc.sizes, true);
      const auto b = thr.run<double>(x, bc.sizes, true);
      const int64_t extra = thr.p->sizing().compensation - inl.p->sizing().compensation;
      ASSERT_EQ(extra, 512);
      EXPECT_EQ(thr.p->silentcount().load(), 0);
      for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i + static_cast<std::size_t>(extra) < x.size(); ++i)
          ASSERT_EQ(b[static_cast<std::size_t>(c)][i + static_cast<std::size_t>(extra)],
                    a[static_cast<std::size_t>(c)][i])
              << "channel " << c << " frame " << i;
    }
  }
}

// The player operations run the slot callbacks in one order, on the worker
// when threaded and on the caller otherwise.
TEST(CorePrcsAudioThreaded, CallbackOrder) {
  const std::vector<std::string> expected = {"init",          "setup", "release setup", "release init", "init",
                                             "release init"};
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "inline");
    AudioRig rig;
    rig.open(threaded ? "<THREADS>1</THREADS>" : "");
    ASSERT_EQ(rig.p->threaded(), threaded);
    EXPECT_EQ(sequence(*rig.p), expected);
    std::lock_guard<std::mutex> g(Recorder::lock);
    for (const auto& id : Recorder::threads) EXPECT_EQ(id == std::this_thread::get_id(), !threaded);
  }
}

// A job that throws sets the player failure and is counted; the worker
// lives on and takes the next job.
TEST(CorePrcsAudioThreaded, ThrowingJob) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "inline");
    AudioRig rig;
    rig.open(threaded ? "<THREADS>1</THREADS>" : "");
    Recorder::reset();
    fake(*rig.p);
    Recorder::throwInit = true;
    rig.p->lckpd();
    EXPECT_EQ(rig.p->plset(0, kFakeSlot, 64, 4, 68, 0, 4, -1, -1, -1), 0);
    EXPECT_EQ(rig.p->playerfailed(), 1);
    EXPECT_EQ(rig.p->faultcount().load(), 1);
    Recorder::throwInit = false;
    EXPECT_EQ(rig.p->plset(0, kFakeSlot, 64, 4, 68, 0, 4, -1, -1, -1), 64);
    EXPECT_EQ(rig.p->playerfailed(), 0);
    rig.p->ulkpd();
  }
}

// 10^5 posts while the quit flag is set halfway: every post completes, and
// every job runs exactly once (on the worker before it left, here after).
TEST(CorePrcsAudioThreaded, PostsRacingQuit) {
  AudioRig rig;
  CorePrcs& p = rig.open("<THREADS>1</THREADS>");
  Recorder::reset();
  fake(p, true);
  p.lckpd();
  p.plset(0, kFakeSlot, 64, 4, 68, 0, 4, -1, -1, -1);
  p.ulkpd();
  constexpr int kCalls = 50000;  // two posts each
  std::atomic<int> done{0};
  std::thread poster([&] {
    int buf = 0;
    for (int i = 0; i < kCalls; ++i) {
      p.lckpd();
      p.plcfg(0, &buf, 1, 0);
      p.ulkpd();
      done.fetch_add(1);
    }
  });
  EXPECT_TRUE(spinUntil([&] { return done.load() >= kCalls / 2; })) << "the poster made no progress";
  p.quit();
  poster.join();
  EXPECT_EQ(Recorder::setups.load(), kCalls);
  EXPECT_EQ(p.workerleft().load(), 1);
}

// A worker that does not finish its run: the host entry returns silence
// within the bound and counts it; once the worker is back, the rings are
// realigned (the passed frames dropped) and blocks are processed in full
// again with the same latency.
TEST(CorePrcsAudioThreaded, StalledWorker) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER><THREADS>1</THREADS>");
  rig.gainonly(1.0, 1.0);
  PrcsHooks::audiowait(p, 20000);
  std::vector<double> in(512, 0.5), out(512, 0.75);
  void* ip[2] = {in.data(), in.data()};
  void* op[2] = {out.data(), out.data()};
  for (int i = 0; i < 4; ++i) p.prcss(BlockCtx{.in = ip, .out = op, .frames = 512, .format = SampleFormat::f64});
  EXPECT_EQ(p.silentcount().load(), 0);
  const int32_t gap = (p.sizing().inWrite - p.sizing().outRead) & p.sizing().mask;
  // Stall: the done lock stays with another thread, as a worker stuck in a
  // run would keep it.
  heldElsewhere(*p.jobdonelock());
  PrcsHooks::audiowait(p, 5);
  for (int i = 0; i < 4; ++i) p.prcss(BlockCtx{.in = ip, .out = op, .frames = 512, .format = SampleFormat::f64});
  EXPECT_GT(p.silentcount().load(), 0);
  for (double v : out) ASSERT_EQ(v, 0.0);
  p.jobdonelock()->relse();
  PrcsHooks::audiowait(p, 20000);
  for (int i = 0; i < 3; ++i) p.prcss(BlockCtx{.in = ip, .out = op, .frames = 512, .format = SampleFormat::f64});
  const int32_t silent = p.silentcount().load();
  for (int i = 0; i < 8; ++i) p.prcss(BlockCtx{.in = ip, .out = op, .frames = 512, .format = SampleFormat::f64});
  EXPECT_EQ(p.silentcount().load(), silent);
  for (double v : out) ASSERT_EQ(v, 0.5);
  EXPECT_EQ((p.sizing().inWrite - p.sizing().outRead) & p.sizing().mask, gap);
}

// Rate setters racing audio: each holds the locks briefly and no block is
// silenced; the output stays the program's.
TEST(CorePrcsAudioThreaded, RateSettersRacingAudio) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "inline");
    AudioRig rig;
    CorePrcs& p = rig.open(std::string("<DSPBUFFER>512</DSPBUFFER>") + (threaded ? "<THREADS>1</THREADS>" : ""));
    rig.gainonly(1.0, 1.0);
    PrcsHooks::audiowait(p, 20000);
    std::atomic<bool> stop{false};
    std::thread setter([&] {
      int32_t r = 1000;
      while (!stop.load()) {
        p.setrl(r);
        r = r == 1000 ? 3000 : 1000;
      }
    });
    const auto x = noise(48000, 13);
    const auto y = rig.run<double>(x, {64, 512, 37}, true);
    stop = true;
    setter.join();
    EXPECT_EQ(p.silentcount().load(), 0);
    EXPECT_LT(naive::relerr(y[0], x, p.sizing().compensation), 1e-12);
  }
}

// Standby toggled from another thread during audio, the way the standby
// switch posts its requests: every switch comes with its fade, so the
// output (processed = -bypass on a constant input, both channels) never
// jumps.
TEST(CorePrcsAudioThreaded, StandbyToggledDuringAudio) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER>");
  rig.gainonly(-1.0, -1.0);
  PrcsHooks::audiowait(p, 20000);
  const int32_t L = std::min(p.sizing().fadeIn, p.sizing().fadeOut);
  ASSERT_GT(L, 0);
  std::atomic<bool> stop{false};
  std::atomic<double> worst{0.0};
  std::vector<double> in(256, 1.0), outl(256, 0.0), outr(256, 0.0);
  // Both paths primed over the whole ring: processed -1, bypass +1.
  rig.prime();
  std::thread audio([&] {
    void* ip[2] = {in.data(), in.data()};
    void* op[2] = {outl.data(), outr.data()};
    double last[2] = {-1.0, -1.0};
    while (!stop.load()) {
      p.prcss(BlockCtx{.in = ip, .out = op, .frames = 256, .format = SampleFormat::f64});
      for (int c = 0; c < 2; ++c)
        for (double v : c == 0 ? outl : outr) {
          worst = std::max(worst.load(), std::fabs(v - last[c]));
          last[c] = v;
        }
    }
  });
  auto request = [&](int8_t enter) {
    PrcsHooks::request(p, enter, true);
    // Taken, and its fade run out, before the next switch.
    for (int i = 0; i < 20000; ++i) {
      const PrcsHooks::Standby s = PrcsHooks::standby(p);
      const bool taken = s.request < 0;
      const bool idle = s.fadein < 0 && s.fadeout < 0;
      if (taken && idle) return true;
      if (!taken && i >= 2000) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  int switches = 0;
  while (switches < 20 && request(static_cast<int8_t>(switches % 2 == 0 ? 1 : 0))) ++switches;
  stop = true;
  audio.join();
  EXPECT_EQ(switches, 20) << "a standby request was not taken, or its fade did not run out";
  EXPECT_LT(worst.load(), 4.0 / L + 1e-9);
}

// Standby switches on a control thread beside blocks (a program selection
// enters and leaves standby so): the block that takes the request, the one
// that ends the fade-in and the blocks that give back the locks the switch
// waits for (leaving takes the processing and done locks) make no waiting
// call (no event signalled, no blocking lock, no sleep: counted by the
// thread's real-time mark) and allocate nothing, and every switch lands.
TEST(CorePrcsAudioThreaded, StandbySwitchesBesideBlocksMakeNoWaitingCall) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER>");
  rig.gainonly(-1.0, -1.0);
  rig.prime();
  ASSERT_GT(p.sizing().fadeIn, 0);
  std::atomic<bool> stop{false};
  std::atomic<int64_t> blocks{0}, waits{-1}, allocs{-1};
  std::vector<double> in(256, 1.0), outl(256, 0.0), outr(256, 0.0);
  std::thread audio([&] {
    void* ip[2] = {in.data(), in.data()};
    void* op[2] = {outl.data(), outr.data()};
    AllocGuard g(AllocGuard::Scope::Thread);
    while (!stop.load()) {
      p.prcss(BlockCtx{.in = ip, .out = op, .frames = 256, .format = SampleFormat::f64});
      blocks.fetch_add(1);
    }
    g.disarm();
    allocs.store(g.count());
    waits.store(plat::rtblocks());
  });
  ASSERT_TRUE(until([&] { return blocks.load() > 0; }));
  constexpr int kSwitches = 6;
  for (int k = 0; k < kSwitches; ++k) {
    const bool enter = k % 2 == 0;
    p.smpby(enter, 0, true);
    EXPECT_EQ(p.standbystate()->value(), enter ? 1 : 0) << "switch " << k;
  }
  stop = true;
  audio.join();
  EXPECT_EQ(waits.load(), 0);
  EXPECT_EQ(allocs.load(), 0);
}

// The meter refresh racing blocks that run inline (no worker thread): a
// block feeds the meter followers under the processing lock alone, so the
// refresh must not step them then (ThreadSanitizer reports the race) and
// publishes the last values instead; once the audio stops, a refresh steps
// them again and shows the signal.
TEST(CorePrcsAudioThreaded, MeterRefreshRacingInlineBlocks) {
  AudioRig rig;
  // Without the heuristic optimisation ("0.0": the text "0" is the
  // configuration's missing value) the master followers run; the
  // instance has booted, so a refresh with no block running steps them (a
  // booting one publishes the floor it started with).
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER><HEURISTICOPTIMIZATIONTYPE>0.0</HEURISTICOPTIMIZATIONTYPE>", true);
  ASSERT_FALSE(p.threaded());
  ASSERT_EQ(p.configuration().DISABLEMASTEREVF, 0);
  rig.gainonly(1.0, 1.0);
  p.mtrst(static_cast<int16_t>(p.configuration().METERTYPE), true);
  PrcsHooks::audiowait(p, 20000);
  std::atomic<bool> stop{false};
  std::atomic<int> refreshes{0};
  // The refresh thread refreshes whenever asked: first by construction's
  // request, then by each block that fed the followers.
  std::thread meter([&] {
    while (!stop.load()) {
      if (p.metrf()) ++refreshes;
      std::this_thread::yield();
    }
  });
  // The blocks start once the refresh thread runs (its first refresh, with
  // no block running, steps the followers): on a busy machine it could
  // otherwise start only after the blocks were done.
  if (!until([&] { return refreshes.load() > 0; })) {
    stop = true;
    meter.join();
    FAIL() << "the refresh thread never refreshed";
  }
  const auto x = noise(48000, 13);
  const auto y = rig.run<double>(x, {64, 512, 37}, true);
  stop = true;
  meter.join();
  EXPECT_EQ(p.silentcount().load(), 0);
  EXPECT_LT(naive::relerr(y[0], x, p.sizing().compensation), 1e-12);
  // The refresh thread may have taken the last block's request: blocks run
  // once more, with nothing refreshing beside them, and ask for the next.
  rig.run<double>(noise(4096, 14), {512}, true);
  EXPECT_TRUE(p.metrf());
  EXPECT_GT(p.meterlevels()[0], -100.0) << "the followers read the signal";
}

namespace {

// LockHolder: holds one lock on a thread of its own until it is dropped, as
// a host, control or worker thread would while the audio thread runs.
class LockHolder {
 public:
  explicit LockHolder(CoreSema& lock) : lock_(lock) {
    thread_ = std::thread([this] {
      lock_.acqre();
      held_.store(true);
      EXPECT_TRUE(spinUntil([this] { return drop_.load(); })) << "the hold was never dropped";
      lock_.relse();
    });
    EXPECT_TRUE(spinUntil([this] { return held_.load(); })) << "the holder never took the lock";
  }
  ~LockHolder() {
    drop_.store(true);
    thread_.join();
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  CoreSema& lock_;
  std::atomic<bool> held_{false}, drop_{false};
  std::thread thread_;
};

}  // namespace

// Every lock the audio path meets, held by another thread while blocks run:
// the audio thread makes single attempts (counted by the lock: misses, and
// no poll step), never waits, allocates nothing and takes the documented
// fallback: a silent, counted block with the rings where they were for the
// entry, processing, optimisation (standby) and done (worker) locks; the
// values last published for the load-measure lock, so the output is the
// program's; a silent kernel stage, counted by the engine pair, for the
// pair's lock, also where the pair runs a tail thread (which never takes
// it) or a bus row's worker (which takes it between blocks). The engine's plan-time segment list
// lock is never attempted.
TEST(CorePrcsAudioThreaded, HeldLocksOneAttempt) {
  enum class Fallback { silentBlock, published, silentStage, untouched };
  struct Case {
    const char* label;
    const char* keys;
    bool standby;
    int32_t pair;                       // the engine pair's slot playing the kernel, or 0
    bool busRow;                        // the pair's rows prepare bus kernels
    Fallback fallback;
    bool drains;                        // frames made ready before the hold go out first
    int perblock;                       // attempts at most per block
    CoreSema& (*lock)(CorePrcs&);
  };
  auto pairOf = [](CorePrcs& p) { return p.kernelunits()[0].player()->ws().pair; };
  auto pairLock = [](CorePrcs& p) -> CoreSema& { return p.kernelunits()[0].player()->ws().pair->lock; };
  // Engine pair slots: 20 without engine threads, 23 with a tail thread
  // (its products off the lock), 21 with a worker per bus row.
  const Case cases[] = {
      {"entry", "", false, 0, false, Fallback::silentBlock, false, 1,
       [](CorePrcs& p) -> CoreSema& { return *p.processentrylock(); }},
      {"processing", "", false, 0, false, Fallback::silentBlock, false, 1,
       [](CorePrcs& p) -> CoreSema& { return *p.processinglock(); }},
      {"optimisation in standby", "", true, 0, false, Fallback::silentBlock, false, 1,
       [](CorePrcs& p) -> CoreSema& { return *p.optimiselock(); }},
      {"done (worker)", "<THREADS>1</THREADS>", false, 0, false, Fallback::silentBlock, true, 2,
       [](CorePrcs& p) -> CoreSema& { return *p.jobdonelock(); }},
      {"ring", "", false, 0, false, Fallback::published, false, 1,
       [](CorePrcs& p) -> CoreSema& { return *p.ringslock(); }},
      // The engines run once per player call: four calls of 64 per block;
      // the block made before the hold is still to go out.
      {"engine pair", "", false, 20, false, Fallback::silentStage, true, 4, pairLock},
      {"engine pair with a tail thread", "", false, 23, false, Fallback::silentStage, true, 4, pairLock},
      {"engine pair with bus row workers", "", false, 21, true, Fallback::silentStage, true, 4, pairLock},
      {"engine segment list", "", false, 20, false, Fallback::untouched, false, 0,
       [](CorePrcs& p) -> CoreSema& { return p.kernelunits()[0].player()->ws().pair->left->listLock(); }},
  };
  constexpr int kBlocks = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    AudioRig rig;
    CorePrcs& p = rig.open(std::string("<DSPBUFFER>256</DSPBUFFER>") + c.keys);
    if (c.busRow) {
      // The element's kernel is multiplied with bus slot 0 (empty): the
      // rows prepare it on their workers.
      p.program()->elems.at(0)->syncbegin = 0;
      p.program()->elems.at(0)->syncend = 0;
    }
    if (c.pair != 0) {
      rig.kernel({1.0}, c.pair, 64);  // zero-latency engine pair: left 1, right 0.5
      const CoreKcpr* pr = pairOf(p);
      ASSERT_NE(pr, nullptr);
      // Only a row worker takes the pair's lock; a tail thread never does.
      ASSERT_EQ(pr->left->threads(), c.busRow);
      ASSERT_EQ(pr->left->row(0)->threaded(), c.busRow);
    } else {
      rig.gainonly(1.0, 0.5);
    }
    std::vector<double> in(256, 0.5), outL(256, 0.75), outR(256, 0.75);
    void* ip[2] = {in.data(), in.data()};
    void* op[2] = {outL.data(), outR.data()};
    if (c.standby) p.setbb(prcscode::bln::kBypassProcessing, true, nullptr);
    // Warm up until the path is in its steady state (the output is the input),
    // letting the audio thread wait for the worker's frames meanwhile.
    PrcsHooks::audiowait(p, 20000);
    const double tol = c.pair != 0 ? 1e-12 : 0.0;  // the engines' transforms round
    for (int i = 0; i < 64 && std::fabs(outL[0] - 0.5) > tol; ++i)
      p.prcss(BlockCtx{.in = ip, .out = op, .frames = 256, .format = SampleFormat::f64});
    ASSERT_NEAR(outL[0], 0.5, tol);
    ASSERT_NEAR(outR[0], c.standby ? 0.5 : 0.25, tol);
    PrcsHooks::audiowait(p, 0);  // the product's setting: one attempt
    CoreSema& lock = c.lock(p);
    const int32_t silent0 = p.silentcount().load();
    const int64_t busy0 = c.pair != 0 ? pairOf(p)->busy.load() : 0;
    const int32_t w = p.sizing().inWrite, r = p.sizing().outRead;
    // A clock state no block has seen: every block measures the load.
    PrcsHooks::clockstate(p, 3);
    int64_t misses = 0, polls = 0;
    const bool silent = c.fallback == Fallback::silentBlock || c.fallback == Fallback::silentStage;
    {
      LockHolder held(lock);
      // Counted from here: the holder itself may have waited for the lock.
      const int64_t misses0 = lock.misses(), polls0 = lock.polls();
      bool quiet = !c.drains;  // silent from the first held block on
      for (int b = 0; b < kBlocks; ++b) {
        std::fill(outL.begin(), outL.end(), 0.75);
        std::fill(outR.begin(), outR.end(), 0.75);
        EXPECT_NO_ALLOC(p.prcss(BlockCtx{.in = ip, .out = op, .frames = 256, .format = SampleFormat::f64}));
        if (silent && !quiet && outL[0] == 0.0) quiet = true;
        const bool zero = silent && quiet;
        for (double v : outL) ASSERT_NEAR(v, zero ? 0.0 : 0.5, tol) << "block " << b;
        for (double v : outR) ASSERT_NEAR(v, zero ? 0.0 : c.standby ? 0.5 : 0.25, tol) << "block " << b;
      }
      EXPECT_TRUE(!silent || quiet) << "the frames ready before the hold ran out and the blocks went on";
      misses = lock.misses() - misses0;
      polls = lock.polls() - polls0;
    }
    EXPECT_EQ(polls, 0) << "the audio thread waited";
    EXPECT_LE(misses, c.perblock * kBlocks);
    switch (c.fallback) {
      case Fallback::silentBlock:
        EXPECT_GE(misses, kBlocks);
        if (c.drains)
          EXPECT_GT(p.silentcount().load() - silent0, 0);
        else
          EXPECT_EQ(p.silentcount().load() - silent0, kBlocks);
        if (c.perblock == 1) {
          EXPECT_EQ(p.sizing().inWrite, w);
          EXPECT_EQ(p.sizing().outRead, r);
        }
        break;
      case Fallback::silentStage:
        EXPECT_GE(misses, kBlocks);
        EXPECT_EQ(pairOf(p)->busy.load() - busy0, misses) << "every missed call counted";
        EXPECT_EQ(p.silentcount().load(), silent0);
        break;
      case Fallback::published:
        EXPECT_GE(misses, kBlocks);
        EXPECT_EQ(p.silentcount().load(), silent0);
        break;
      case Fallback::untouched:
        EXPECT_EQ(misses, 0) << "the audio path tried the lock";
        EXPECT_EQ(p.silentcount().load(), silent0);
        break;
    }
  }
}

// The block driver wakes the worker for its block job with one try at the
// job event's lock and no waiting call: while another thread holds that
// lock (the worker holds it as it sleeps and wakes) blocks keep returning,
// silent and counted once the worker's frames run out, and the job they
// posted is not lost: the worker finds it at its next poll step once the
// lock is free, and the output is the program's again.
TEST(CorePrcsAudioThreaded, JobWakeNeverWaitsForTheEventsLock) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>256</DSPBUFFER><THREADS>1</THREADS>");
  ASSERT_TRUE(p.threaded());
  install(rig, Prog::Impulse);
  std::vector<double> in(256, 0.5), outL(256, 0.75), outR(256, 0.75);
  void* ip[2] = {in.data(), in.data()};
  void* op[2] = {outL.data(), outR.data()};
  PrcsHooks::audiowait(p, 20000);
  for (int i = 0; i < 64 && outL[0] != 0.5; ++i)
    p.prcss(BlockCtx{.in = ip, .out = op, .frames = 256, .format = SampleFormat::f64});
  ASSERT_EQ(outL[0], 0.5);
  PrcsHooks::audiowait(p, 0);  // the product's setting: one attempt

  std::atomic<int> blocks{0};
  std::atomic<bool> go{false}, stop{false};
  std::atomic<int64_t> waits{-1}, allocs{-1};
  std::atomic<int32_t> heldSilent{0};
  std::atomic<int> heldBlocks{-1};
  std::atomic<bool> lastPlays{false};  // the last block's output was the program's
  std::thread audio([&] {
    AllocGuard g(AllocGuard::Scope::Thread);
    if (!spinUntil([&] { return go.load(); })) {
      ADD_FAILURE() << "the audio thread was never let go";
      return;
    }
    while (!stop.load()) {
      p.prcss(BlockCtx{.in = ip, .out = op, .frames = 256, .format = SampleFormat::f64});
      lastPlays.store(std::all_of(outL.begin(), outL.end(), [](double v) { return v == 0.5; }));
      blocks.fetch_add(1);
      // Paced a little, as a host is: the worker keeps up once it can wake.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    g.disarm();
    allocs.store(g.count());
    waits.store(plat::rtblocks());
  });
  int32_t silent0 = 0;
  {
    // The job event's lock, taken once the worker sleeps between jobs (the
    // done lock free), so the hold meets the block driver's wake.
    ASSERT_TRUE(until([&] { return p.jobdonelock()->count() == 1; }));
    auto hold = p.workerevent()->event().hold();
    silent0 = p.silentcount().load();
    go.store(true);
    // The blocks go on while the lock is held: before, the first wake
    // waited for the lock until the hold ended.
    const bool ran = until([&] { return blocks.load() >= 32; });
    heldBlocks.store(blocks.load());
    heldSilent.store(p.silentcount().load() - silent0);
    EXPECT_TRUE(ran) << "the block driver waited for the job event's lock";
  }
  EXPECT_GT(heldSilent.load(), 0) << "the worker's frames ran out while it could not wake";
  // The lock is free: the worker takes the posted job at its next poll and
  // the output is the program's again.
  EXPECT_TRUE(until([&] { return blocks.load() > heldBlocks.load() + 64 && lastPlays.load(); }));
  stop.store(true);
  audio.join();
  EXPECT_EQ(waits.load(), 0) << "a waiting call on the audio thread";
  EXPECT_EQ(allocs.load(), 0);
}

// A host rendering offline (process level 4) needs every frame, whatever
// the speed: while the worker holds the done lock the audio thread waits
// for its frames (poll steps counted) instead of sending them out silent,
// so the output stays the program's and no block is counted silent.
TEST(CorePrcsAudioThreaded, OfflineBlocksWaitForTheWorkersFrames) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>256</DSPBUFFER><THREADS>1</THREADS>");
  ASSERT_TRUE(p.threaded());
  rig.gainonly(1.0, 1.0);
  constexpr int16_t kOffline = CorePrcs::kLevelOffline;
  std::vector<double> in(256, 0.5), out(256, 0.75);
  void* ip[2] = {in.data(), in.data()};
  void* op[2] = {out.data(), out.data()};
  PrcsHooks::audiowait(p, 20000);
  for (int i = 0; i < 64 && out[0] != 0.5; ++i)
    p.prcss(BlockCtx{.in = ip, .out = op, .frames = 256, .format = SampleFormat::f64, .level = kOffline});
  ASSERT_EQ(out[0], 0.5);
  PrcsHooks::audiowait(p, 0);  // the product's setting: real-time blocks make one attempt
  const int32_t silent0 = p.silentcount().load();
  CoreSema& lock = *p.jobdonelock();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::atomic<bool> held{false};
    // The worker's stand-in: holds the done lock for 30 ms, as a slow run.
    std::thread worker([&] {
      lock.acqre();
      held.store(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      lock.relse();
    });
    if (!spinUntil([&] { return held.load(); })) {
      worker.join();
      FAIL() << "the worker's stand-in never took the done lock";
    }
    const int64_t polls0 = lock.polls();
    for (int b = 0; b < 8; ++b) {
      std::fill(out.begin(), out.end(), 0.75);
      p.prcss(BlockCtx{.in = ip, .out = op, .frames = 256, .format = SampleFormat::f64, .level = kOffline});
      for (double v : out) ASSERT_EQ(v, 0.5) << "block " << b;
    }
    worker.join();
    EXPECT_GT(lock.polls() - polls0, 0) << "the offline block did not wait for the held lock";
  }
  EXPECT_EQ(p.silentcount().load(), silent0);
}

// Offline, the engine pair's call waits for the pair's lock too (set-up and
// bus row workers take it between blocks): while another thread holds
// it for 30 ms the offline blocks wait (poll steps counted) and play the
// program, and no call is dropped; a real-time block meeting the held lock
// right after is silent and counted.
TEST(CorePrcsAudioThreaded, OfflineBlocksWaitForTheEnginePair) {
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>256</DSPBUFFER>");
  rig.kernel({1.0}, 23, 64);  // zero-latency pair with a tail thread: left 1, right 0.5
  CoreKcpr* pair = p.kernelunits()[0].player()->ws().pair;
  ASSERT_NE(pair, nullptr);
  constexpr int16_t kOffline = CorePrcs::kLevelOffline;
  std::vector<double> in(256, 0.5), outL(256, 0.75), outR(256, 0.75);
  void* ip[2] = {in.data(), in.data()};
  void* op[2] = {outL.data(), outR.data()};
  PrcsHooks::audiowait(p, 0);
  for (int i = 0; i < 64 && std::fabs(outL[0] - 0.5) > 1e-12; ++i)
    p.prcss(BlockCtx{.in = ip, .out = op, .frames = 256, .format = SampleFormat::f64, .level = kOffline});
  ASSERT_NEAR(outL[0], 0.5, 1e-12);
  const int64_t busy0 = pair->busy.load();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::atomic<bool> held{false};
    std::thread holder([&] {
      pair->lock.acqre();
      held.store(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      pair->lock.relse();
    });
    if (!spinUntil([&] { return held.load(); })) {
      holder.join();
      FAIL() << "the holder never took the pair's lock";
    }
    const int64_t polls0 = pair->lock.polls();
    for (int b = 0; b < 4; ++b) {
      p.prcss(BlockCtx{.in = ip, .out = op, .frames = 256, .format = SampleFormat::f64, .level = kOffline});
      for (double v : outL) ASSERT_NEAR(v, 0.5, 1e-12) << "block " << b;
      for (double v : outR) ASSERT_NEAR(v, 0.25, 1e-12) << "block " << b;
    }
    holder.join();
    EXPECT_GT(pair->lock.polls() - polls0, 0) << "the offline call did not wait for the held lock";
  }
  EXPECT_EQ(pair->busy.load(), busy0) << "an offline call was dropped";
  {
    LockHolder holding(pair->lock);
    p.prcss(BlockCtx{.in = ip, .out = op, .frames = 256, .format = SampleFormat::f64});
  }
  EXPECT_GT(pair->busy.load(), busy0) << "the real-time call did not make its one attempt";
}

// The host's event call runs on the audio thread: a learned MIDI event whose
// control another thread holds makes one attempt at the control's lock (no
// poll step), allocates nothing and leaves the control as it was; the
// newest value waits and reaches the control at the next event call once
// the lock is free, also when that event is for another controller.
TEST(CorePrcsAudioThreaded, MidiEventsNeverWaitForAHeldControl) {
  AudioRig rig;
  CorePrcs& p = rig.open("", true);  // booted: MIDI events are taken
  ASSERT_FALSE(p.booting());
  ASSERT_TRUE(p.learntable().valid());
  p.learntable()->learn(1, 0xB0, 20);  // slot 1 follows controller 20 into control 0
  CoreCntl& c = *p.program()->controls[0];
  c.setrw(c.min, true, true, false);  // enabled, at its lowest
  auto event = [&](int32_t ctrl, int32_t value) {
    CoreCidx ix{0, 0};
    p.setbi(prcscode::int_::kMidiEvent, 0xB0 << 8 | ctrl << 16 | value << 24, &ix);
  };
  const struct {
    const char* label;
    int32_t held;       // controller 20's value while the control is held
    int32_t ctrl, value;  // the next event, after the release
    int32_t want;       // control 0's value then, in MIDI steps
  } cases[] = {{"the same controller again", 100, 20, 30, 30}, {"another controller", 90, 21, 5, 90}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    event(20, 0);
    const double start = c.nrmlz(false);
    ASSERT_EQ(start, 0.0);
    {
      LockHolder holding(*c.lock);
      const int64_t misses = c.lock->misses(), polls = c.lock->polls();
      EXPECT_NO_ALLOC(event(20, k.held));
      EXPECT_GE(c.lock->misses() - misses, 1);
      EXPECT_EQ(c.lock->polls(), polls) << "the event call waited";
    }
    EXPECT_EQ(c.nrmlz(false), start) << "written while held";
    event(k.ctrl, k.value);
    EXPECT_DOUBLE_EQ(c.nrmlz(false), static_cast<double>(static_cast<float>(k.want / 127.0)));
  }
}

namespace {

// GuiProbe: the block a test runs from inside the GUI update, and what it
// saw: whether it went out silent and its first output samples.
struct GuiProbe {
  static inline std::vector<double> in, outL, outR;
  static inline int calls = 0, silent = 0;
  static void block(CorePrcs& p) {
    ++calls;
    std::fill(outL.begin(), outL.end(), 0.75);
    std::fill(outR.begin(), outR.end(), 0.75);
    void* ip[2] = {in.data(), in.data()};
    void* op[2] = {outL.data(), outR.data()};
    const int32_t before = p.silentcount().load();
    p.prcss(BlockCtx{.in = ip, .out = op, .frames = static_cast<int32_t>(in.size()), .format = SampleFormat::f64});
    if (p.silentcount().load() != before) ++silent;
  }
};

}  // namespace

// While blocks run, a block that arrives during the GUI update finds the
// processing lock free and plays (the update hands its control step to the
// next block, which makes it, allocating nothing), whether or not a host
// rules the rate.
TEST(CorePrcsAudioThreaded, BlockDuringGuiUpdatePlays) {
  const struct {
    const char* label;
    bool hostrate;
  } cases[] = {{"no host rate", false}, {"host rate", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    AudioRig rig;
    // Booted: the update steps the controls. The boot's program plays, its
    // gain pad at unity on both channels.
    CorePrcs& p = rig.open("<DSPBUFFER>256</DSPBUFFER>", true);
    rig.blocks(1);
    PrcsHooks::audiowait(p, 0);
    if (c.hostrate) p.hostrt(p.currentrate());
    GuiProbe::in.assign(256, 0.5);
    GuiProbe::outL.assign(256, 0.0);
    GuiProbe::outR.assign(256, 0.0);
    GuiProbe::calls = GuiProbe::silent = 0;
    GuiProbe::block(p);
    ASSERT_EQ(GuiProbe::silent, 0);
    const int32_t rate = p.currentrate();
    PrcsHooks::guistep(p, &GuiProbe::block);
    for (int u = 0; u < 4; ++u) {
      SCOPED_TRACE(u);
      GuiProbe::block(p);  // a block between two updates
      GuiProbe::calls = 0;
      p.updgu(rate);
      ASSERT_EQ(GuiProbe::calls, 1);
      EXPECT_EQ(GuiProbe::silent, 0) << "a block during the update went out silent";
      EXPECT_EQ(GuiProbe::outL[0], 0.5);
      EXPECT_EQ(GuiProbe::outR[255], 0.5);
    }
    PrcsHooks::guistep(p, nullptr);
    // The step an update asks for is made by the next block, with no
    // allocation.
    GuiProbe::block(p);
    p.updgu(rate);
    ASSERT_EQ(p.guistepstate().load(), CorePrcs::kGuiAsked);
    void* ip[2] = {GuiProbe::in.data(), GuiProbe::in.data()};
    void* op[2] = {GuiProbe::outL.data(), GuiProbe::outR.data()};
    EXPECT_NO_ALLOC(p.prcss(BlockCtx{.in = ip, .out = op, .frames = 256, .format = SampleFormat::f64}));
    EXPECT_EQ(p.guistepstate().load(), CorePrcs::kGuiNone);
  }
}

// The double settings the panel's global page and the host write while the
// host plays (the gain pads, the feedback factor, the dry gain) reach the
// blocks as values they load, never as fields written under them: a
// control thread writes each a fixed number of times while a booted
// instance plays, no block goes silent for it, and the last value written
// is the one kept.
TEST(CorePrcsAudioThreaded, DoubleSettingsWrittenWhileBlocksPlay) {
  namespace dc = prcscode::dbl;
  constexpr int kWrites = 2000;
  const struct Row {
    const char* label;
    int32_t code;
    double a, b;  // written in turn, b last
  } rows[] = {
      {"gain pad in", dc::kGainPadIn, 0.5, 1.0},
      {"gain pad out", dc::kGainPadOut, 0.5, 1.0},
      {"feedback factor", dc::kFeedback, 0.25, 0.5},
      {"dry gain", dc::kDryGain, 0.5, 1.0},
  };
  for (bool threaded : {false, true}) {
    AudioRig rig;
    CorePrcs& p = rig.open(std::string("<DSPBUFFER>512</DSPBUFFER>") + (threaded ? "<THREADS>1</THREADS>" : ""), true);
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.label) + (threaded ? ", threaded" : ", inline"));
      std::thread writer([&] {
        for (int i = 0; i < kWrites; ++i) p.setbd(r.code, i % 2 == 0 ? r.a : r.b, nullptr);
      });
      rig.run<double>(noise(24000, 17), {64, 512, 37}, true);
      writer.join();
      EXPECT_EQ(p.getbd(r.code, nullptr), r.b);
    }
    EXPECT_EQ(p.silentcount().load(), 0);
  }
}
