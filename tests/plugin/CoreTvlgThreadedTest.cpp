// The effect under concurrent use: a host's audio thread keeps processing
// while the user-interface thread closes and re-opens the effect, with the
// controller thread running; many effects made and destroyed in turn; and
// host calls made while a queued program or state load is held inside the
// engine: none of them waits for it, and a parameter the host sets after a
// request keeps its value once the request has loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "tests/plugin/PassFake.h"
#include "tests/plugin/VstRig.h"
#include "tests/support/Until.h"

namespace {

// LoadFake: an instance whose restores load a program. A restore can be
// held (`arm`, then `release`); when it goes on, it sets every control to
// the program's value and the latency to the program's. The host's mirror
// of a control (235) is kept apart, so a control the engine moved itself
// (`drift`) is one the effect's automation refresh reports. While it is held,
// the calls of other threads that a real load makes wait (latency reads,
// commands, state reads, program names, the four-channel input setting, a
// changed host block size: the instance's locks) wait here too; control
// writes and reads do not. The host block size it was given last answers
// its read.
class LoadFake : public ParamFake {
 public:
  static constexpr double kProgram = 0.875;
  static constexpr int32_t kLatency = 128;

  void arm() {
    std::lock_guard<std::mutex> g(hm_);
    armed_ = true;
  }
  // held: a restore is held (waits for it for at most 20 s).
  bool held() {
    std::unique_lock<std::mutex> g(hm_);
    return hcv_.wait_for(g, std::chrono::seconds(20), [this] { return loading_; });
  }
  // release: lets the held restore go on; `next`: the next restore is held
  // in its turn.
  void release(bool next = false) {
    std::lock_guard<std::mutex> g(hm_);
    armed_ = next;
    loading_ = false;
    hcv_.notify_all();
  }
  // drift: control `i` moved by the engine itself (the host not told yet).
  void drift(int32_t i, double v) {
    std::lock_guard<std::mutex> g(vm_);
    value_[static_cast<std::size_t>(i)] = v;
  }

  void setck(const CoreStrg& t, int32_t length, int32_t flag) override {
    InstanceFake::setck(t, length, flag);
    {
      std::unique_lock<std::mutex> g(hm_);
      if (armed_) {
        armed_ = false;
        loading_ = true;
        loader_ = std::this_thread::get_id();
        hcv_.notify_all();
        hcv_.wait(g, [this] { return !loading_; });
      }
    }
    std::lock_guard<std::mutex> g(vm_);
    for (double& v : value_) v = kProgram;
    latency_ = kLatency;
  }
  double getbd(int32_t c, CoreCidx* ix) override {
    const double v = ParamFake::getbd(c, ix);
    if (!control(c, ix)) return v;
    std::lock_guard<std::mutex> g(vm_);
    return (c == 235 ? shared_ : value_)[static_cast<std::size_t>(ix->index)];
  }
  void setbd(int32_t c, double v, CoreCidx* ix) override {
    ParamFake::setbd(c, v, ix);
    if (!control(c, ix)) return;
    std::lock_guard<std::mutex> g(vm_);
    (c == 235 ? shared_ : value_)[static_cast<std::size_t>(ix->index)] = v;
  }
  int32_t getbl(int32_t c, CoreCidx* ix) override {
    gate();
    (void)ParamFake::getbl(c, ix);
    std::lock_guard<std::mutex> g(vm_);
    return c == 49 || c == 570 ? latency_ : 0;
  }
  void setbv(int32_t c, CoreCidx* ix) override {
    gate();
    ParamFake::setbv(c, ix);
  }
  void setbb(int32_t c, bool v, CoreCidx* ix) override {
    if (c == 254) gate();
    ParamFake::setbb(c, v, ix);
  }
  CoreStrg getbs(int32_t c, CoreCidx* ix) override {
    if (c == 317) gate();
    return ParamFake::getbs(c, ix);
  }
  int32_t getck(CoreStrg& out, int32_t flag) override {
    gate();
    return ParamFake::getck(out, flag);
  }
  void setbi(int32_t c, int v, CoreCidx* ix) override {
    if (c == prcscode::int_::kHostBlock) {
      bool changed = false;
      {
        std::lock_guard<std::mutex> g(vm_);
        changed = v != block_;
      }
      if (changed) gate();
    }
    ParamFake::setbi(c, v, ix);
    if (c != prcscode::int_::kHostBlock) return;
    std::lock_guard<std::mutex> g(vm_);
    block_ = v;
  }
  int getbi(int32_t c, CoreCidx* ix) override {
    const int v = ParamFake::getbi(c, ix);
    if (c != prcscode::int_::kHostBlock) return v;
    std::lock_guard<std::mutex> g(vm_);
    return block_;
  }

 private:
  // control: a control value of a host slot (155, 156 or 235 at 0..9).
  static bool control(int32_t c, const CoreCidx* ix) {
    return (c == 155 || c == 156 || c == 235) && ix != nullptr && ix->index >= 0 && ix->index < 10;
  }
  void gate() {
    std::unique_lock<std::mutex> g(hm_);
    hcv_.wait(g, [this] { return !loading_ || loader_ == std::this_thread::get_id(); });
  }
  std::mutex hm_;
  std::condition_variable hcv_;
  bool armed_ = false, loading_ = false;
  std::thread::id loader_;
  std::mutex vm_;
  double value_[10] = {};
  double shared_[10] = {};
  int32_t latency_ = 0;
  int block_ = 0;
};

// loadrig: a rig whose first instance is a LoadFake with three programs.
std::shared_ptr<LoadFake> loadrig(FxRig& rig) {
  auto f = rig.first<LoadFake>();
  f->ints[316] = 3;
  f->txt[317] = "Hall";
  f->txt[318] = "<SETUP><SELECTEDPROGRAM>2</SELECTEDPROGRAM></SETUP>";
  return f;
}

// returns: `call`, made on a thread of its own, returns within 20 s. When it
// does not, the held load is let go so that it can (and the test goes on).
template <class F>
bool returns(LoadFake& f, F call) {
  auto a = std::async(std::launch::async, call);
  if (a.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return true;
  f.release();
  a.wait();
  return false;
}

TEST(CoreTvlgThreaded, CloseAndOpenWhileTheAudioThreadProcesses) {
  MiniHost host;
  FxRig rig;
  auto pass = rig.first<PassFake>();
  pass->gain = 0.5;
  CoreTvlg* fx = rig.effect(true);
  AEffect* e = fx->getAeffect();
  ASSERT_FALSE(fx->disabled());
  dispatch(e, vst::effMainsChanged, 0, 1);

  std::atomic<bool> stop{false};
  std::atomic<int64_t> blocks{0};
  std::thread audio([&] {
    std::vector<float> in(64, 0.5f), out(64, 0.0f);
    std::vector<double> din(64, 0.5), dout(64, 0.0);
    float* fi[2] = {in.data(), in.data()};
    float* fo[2] = {out.data(), out.data()};
    double* di[2] = {din.data(), din.data()};
    double* dd[2] = {dout.data(), dout.data()};
    while (!stop.load()) {
      e->processReplacing(e, fi, fo, 64);
      e->processDoubleReplacing(e, di, dd, 64);
      e->process(e, fi, fo, 64);
      e->setParameter(e, 3, 0.5f);
      (void)e->getParameter(e, 3);
      blocks.fetch_add(1);
    }
  });
  for (int i = 0; i < 100; ++i) {
    fx->close();
    EXPECT_TRUE(fx->disabled());
    dispatch(e, vst::effOpen);
    ASSERT_FALSE(fx->disabled());
    dispatch(e, vst::effMainsChanged, 0, 1);
  }
  // The audio thread got through blocks on open effects.
  const int64_t seen = pass->blocks.load();
  EXPECT_TRUE(until([&] { return pass->blocks.load() >= seen + 10; }));
  stop.store(true);
  audio.join();
  EXPECT_EQ(rig.engines.load(), 101);
  EXPECT_GT(blocks.load(), 0);
  EXPECT_EQ(dispatch(e, vst::effClose), 1);
}

// A state restore answers the host without waiting for the restore, which
// runs on the request queue's thread: here it is held inside the engine
// until the host's call has returned.
TEST(CoreTvlgThreaded, AStateRestoreAnswersBeforeItRuns) {
  MiniHost host;
  FxRig rig;
  InstanceFake& f = rig.f0();
  std::atomic<bool> entered{false}, release{false};
  f.insetck = [&] {
    entered = true;
    ASSERT_TRUE(until([&] { return release.load(); }));
  };
  Fx fx(rig);
  char state[] = "<SETUP/>";
  auto answer = std::async(std::launch::async, [&] { return dispatch(fx.e, vst::effSetChunk, 0, 8, state); });
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready)
      << "the host's thread waited for the restore";
  EXPECT_TRUE(until([&] { return entered.load(); }));
  release = true;
  EXPECT_EQ(answer.get(), 1);
  fx.p->settle();
  EXPECT_EQ(f.count("setck"), 1u);
}

TEST(CoreTvlgThreaded, HundredEffectsMadeAndDestroyed) {
  MiniHost host;
  FxRig rig;
  rig.first<PassFake>();
  for (int i = 0; i < 100; ++i) {
    CoreTvlg* fx = rig.effect(true);
    AEffect* e = fx->getAeffect();
    dispatch(e, vst::effMainsChanged, 0, 1);
    float buf[32] = {};
    float* io[2] = {buf, buf};
    e->processReplacing(e, io, io, 32);
    ASSERT_EQ(dispatch(e, vst::effClose), 1);
  }
  EXPECT_EQ(rig.engines.load(), 100);
}

}  // namespace

// A parameter the host sets after a program selection or state restore
// keeps its value, whether the request was still queued or already loading
// when it came (the load finishing afterwards overwrites the control, the
// effect writes the host's value again); one set before the request gives
// way to the program's value, and so does a value the effect only reported
// to the host (its automation refresh of a control the engine moved) while
// the request was loading.
struct LaterCase {
  const char* name;
  bool state;  // a state restore, else a program selection
  enum When { Before, Queued, Loading } when;
  bool refresh = false;  // the effect's own report instead of a host write
};

class CoreTvlgLater : public ::testing::TestWithParam<LaterCase> {};

TEST_P(CoreTvlgLater, TheLaterRequestWins) {
  const LaterCase c = GetParam();
  MiniHost host;
  FxRig rig;
  auto f = loadrig(rig);
  f->flags[397] = {0, 0, 0, 1};  // control 3 differs from the host's mirror
  Fx fx(rig);
  char state[] = "<SETUP><SELECTEDPROGRAM>1</SELECTEDPROGRAM></SETUP>";
  auto request = [&] {
    if (c.state)
      EXPECT_EQ(dispatch(fx.e, vst::effSetChunk, 0, static_cast<VstIntPtr>(std::strlen(state)), state), 1);
    else
      dispatch(fx.e, vst::effSetProgram, 0, 2);
  };
  auto set = [&] {
    if (!c.refresh) {
      fx.e->setParameter(fx.e, 3, 0.25f);
      return;
    }
    f->drift(3, 0.25);
    fx.p->rfprm();
    const auto told = host.automated();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), (std::pair<int32_t, float>{3, 0.25f})) << "the refresh reached the host";
  };
  f->arm();
  if (c.when == LaterCase::Before) {
    set();
    request();
    ASSERT_TRUE(f->held());
  } else if (c.when == LaterCase::Queued) {
    // An earlier selection loads (held) while the request waits its turn.
    dispatch(fx.e, vst::effSetProgram, 0, 1);
    ASSERT_TRUE(f->held());
    request();
    set();
  } else {
    request();
    ASSERT_TRUE(f->held());
    set();
  }
  f->release();
  fx.p->settle();
  const double want = c.when == LaterCase::Before || c.refresh ? LoadFake::kProgram : 0.25;
  EXPECT_DOUBLE_EQ(fx.e->getParameter(fx.e, 3), want);
  // The other controls play the program's values.
  EXPECT_DOUBLE_EQ(fx.e->getParameter(fx.e, 4), LoadFake::kProgram);
}

INSTANTIATE_TEST_SUITE_P(
    CoreTvlgThreaded, CoreTvlgLater,
    ::testing::Values(LaterCase{"ProgramThenParameterWhileQueued", false, LaterCase::Queued},
                      LaterCase{"ProgramThenParameterWhileLoading", false, LaterCase::Loading},
                      LaterCase{"ParameterThenProgram", false, LaterCase::Before},
                      LaterCase{"StateThenParameterWhileQueued", true, LaterCase::Queued},
                      LaterCase{"StateThenParameterWhileLoading", true, LaterCase::Loading},
                      LaterCase{"ParameterThenState", true, LaterCase::Before},
                      LaterCase{"ProgramThenOwnReportWhileLoading", false, LaterCase::Loading, true},
                      LaterCase{"StateThenOwnReportWhileLoading", true, LaterCase::Loading, true}),
    [](const ::testing::TestParamInfo<LaterCase>& i) { return std::string(i.param.name); });

// A session reopened in the order a host sends it (resume, program, state,
// program names, resume, then a state read) while the program's load is
// held inside the engine: every call returns, the state read answers the
// state asked for (the same bytes each time), and once the load lands the
// resume has run and the host holds the new latency, told at its next call
// on its own thread.
TEST(CoreTvlgThreaded, ReopenCallsReturnWhileALoadIsHeld) {
  MiniHost host;
  FxRig rig;
  auto f = loadrig(rig);
  Fx fx(rig);
  AEffect* e = fx.e;
  char state[] = "<SETUP><SELECTEDPROGRAM>1</SELECTEDPROGRAM></SETUP>";
  const auto n = static_cast<VstIntPtr>(std::strlen(state));
  EXPECT_TRUE(returns(*f, [&] { dispatch(e, vst::effMainsChanged, 0, 1); }));
  const int32_t resumed = host.iochanged.load();
  f->arm();
  EXPECT_TRUE(returns(*f, [&] { dispatch(e, vst::effSetProgram, 0, 2); }));
  ASSERT_TRUE(f->held());
  EXPECT_TRUE(returns(*f, [&] { EXPECT_EQ(dispatch(e, vst::effSetChunk, 0, n, state), 1); }));
  EXPECT_TRUE(returns(*f, [&] {
    char name[64] = {};
    for (int32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(dispatch(e, vst::effGetProgramNameIndexed, i, 0, name), 1);
      EXPECT_STREQ(name, i == 0 ? "RUdezu" : "Hall");
    }
  }));
  EXPECT_TRUE(returns(*f, [&] { dispatch(e, vst::effMainsChanged, 0, 0); }));
  EXPECT_TRUE(returns(*f, [&] { dispatch(e, vst::effMainsChanged, 0, 1); }));
  for (int read = 0; read < 2; ++read) {
    EXPECT_TRUE(returns(*f, [&] {
      void* data = nullptr;
      const auto size = dispatch(e, vst::effGetChunk, 0, 0, &data);
      ASSERT_EQ(size, n);
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(std::string(static_cast<char*>(data), static_cast<std::size_t>(size)), state);
    })) << "state read " << read;
  }
  f->release();
  fx.p->settle();
  EXPECT_EQ(f->count("setck"), 2u);
  EXPECT_EQ(fx.p->latency(), LoadFake::kLatency);
  // The host hears of it at its next call, on its own thread.
  dispatch(e, vst::effGetProgram);
  EXPECT_EQ(host.ioDelay.load(), LoadFake::kLatency);
  EXPECT_GT(host.iochanged.load(), resumed);
  EXPECT_EQ(host.ioThread.load(), std::this_thread::get_id());
}

// A host setting the channel layout while a program's load is held inside
// the engine gets its answer at once; the four-channel input setting runs
// once the load has landed (against the program loaded), the last layout
// asked for winning.
TEST(CoreTvlgThreaded, SpeakerArrangementReturnsWhileALoadIsHeld) {
  MiniHost host;
  FxRig rig;
  auto f = loadrig(rig);
  Fx fx(rig);
  AEffect* e = fx.e;
  f->arm();
  dispatch(e, vst::effSetProgram, 0, 2);
  ASSERT_TRUE(f->held());
  VstSpeakerArrangement stereo{}, quad{}, refused{};
  stereo.type = vst::kArrStereo;
  stereo.numChannels = 2;
  quad.type = vst::kArr31Cine;
  quad.numChannels = 4;
  refused.type = vst::kArrEmpty;
  EXPECT_TRUE(returns(*f, [&] {
    EXPECT_EQ(dispatch(e, vst::effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&stereo), &stereo), 1);
    EXPECT_EQ(dispatch(e, vst::effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&refused), &stereo), 0);
    EXPECT_EQ(dispatch(e, vst::effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&quad), &stereo), 1);
  }));
  EXPECT_TRUE(sets(*f, "setbb", 254).empty());
  f->release();
  fx.p->settle();
  const auto calls = f->calls();
  std::size_t loaded = calls.size(), layout = calls.size(), layouts = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].sw == "setck") loaded = i;
    if (calls[i].sw == "setbb" && calls[i].code == 254) {
      layout = i;
      ++layouts;
    }
  }
  ASSERT_EQ(layouts, 1u);
  EXPECT_EQ(calls[layout].value, 1.0);
  EXPECT_LT(loaded, layout);
  // With nothing queued the setting is made on the host's call.
  EXPECT_EQ(dispatch(e, vst::effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&stereo), &stereo), 1);
  const auto after = sets(*f, "setbb", 254);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].value, 0.0);
}

// A host giving a new block size while a program's load is held inside the
// engine gets its answer at once and reads its size back; the engine gets
// the size once the load has landed, the last size given winning over one
// still waiting. A block of the new size played meanwhile plays whole.
// With nothing queued the size reaches the engine on the host's call.
TEST(CoreTvlgThreaded, BlockSizeReturnsWhileALoadIsHeld) {
  MiniHost host;
  FxRig rig;
  auto f = loadrig(rig);
  Fx fx(rig);
  AEffect* e = fx.e;
  CoreEngn& engine = *fx.p->engine();
  const auto engineBlock = [&] { return engine.getbi(prcscode::int_::kHostBlock, nullptr, -1); };
  dispatch(e, vst::effMainsChanged, 0, 1);
  dispatch(e, vst::effSetBlockSize, 0, 256);
  EXPECT_EQ(engineBlock(), 256);
  f->arm();
  dispatch(e, vst::effSetProgram, 0, 2);
  ASSERT_TRUE(f->held());
  std::vector<float> in(4096, 0.5f), out(4096, 0.0f);
  EXPECT_TRUE(returns(*f, [&] {
    dispatch(e, vst::effSetBlockSize, 0, 4096);
    EXPECT_EQ(fx.p->getBlockSize(), 4096);
    float* ip[2] = {in.data(), in.data()};
    float* op[2] = {out.data(), out.data()};
    e->processReplacing(e, ip, op, 4096);
    dispatch(e, vst::effSetBlockSize, 0, 1024);
  }));
  // The engine still has the host buffer of the open (512): it plays the
  // block whole, in pieces of at most that.
  double played = 0, longest = 0;
  for (const auto& c : f->calls())
    if (c.sw == "prcss") {
      played += c.value;
      longest = std::max(longest, c.value);
    }
  EXPECT_EQ(played, 4096);
  EXPECT_EQ(longest, host.block);
  EXPECT_EQ(fx.p->getBlockSize(), 1024);
  EXPECT_EQ(engineBlock(), 256);
  f->release();
  fx.p->settle();
  EXPECT_EQ(engineBlock(), 1024);
  const auto calls = f->calls();
  std::size_t loaded = calls.size(), sized = calls.size();
  std::vector<double> sizes;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].sw == "setck") loaded = i;
    if (calls[i].sw == "setbi" && calls[i].code == prcscode::int_::kHostBlock) {
      sized = i;
      sizes.push_back(calls[i].value);
    }
  }
  EXPECT_EQ(sizes, (std::vector<double>{256, 1024}));
  EXPECT_LT(loaded, sized);
  dispatch(e, vst::effSetBlockSize, 0, 64);
  EXPECT_EQ(engineBlock(), 64);
}

// A host choosing the program it chose last, before that selection has
// loaded (the host still reads the program before it back), loads the
// program once; chosen again once it has loaded, it loads again. A program
// or state chosen in between makes the next choice of it load again.
// The steps, on the host's thread: a number chooses that program, `state`
// restores a state, `arm` holds the next restore, `held` waits until the
// queue's thread is inside it, `release` lets it go on (`next`: and holds
// the one after it), `settle` waits until the queue has run.
struct RepeatCase {
  const char* name;
  const char* steps;
  std::size_t loads;
  int32_t playing;
};

class CoreTvlgRepeat : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(CoreTvlgRepeat, LoadsOncePerChoiceTheHostCouldSee) {
  const RepeatCase& c = GetParam();
  MiniHost host;
  FxRig rig;
  auto f = loadrig(rig);
  Fx fx(rig);
  char state[] = "<SETUP><SELECTEDPROGRAM>1</SELECTEDPROGRAM></SETUP>";
  std::istringstream steps(c.steps);
  for (std::string s; steps >> s;) {
    if (s == "arm") {
      f->arm();
    } else if (s == "held") {
      ASSERT_TRUE(f->held());
    } else if (s == "release" || s == "next") {
      f->release(s == "next");
    } else if (s == "settle") {
      fx.p->settle();
    } else if (s == "state") {
      EXPECT_TRUE(returns(*f, [&] {
        EXPECT_EQ(dispatch(fx.e, vst::effSetChunk, 0, static_cast<VstIntPtr>(std::strlen(state)), state), 1);
      }));
    } else {
      const int32_t p = std::stoi(s);
      EXPECT_TRUE(returns(*f, [&] { dispatch(fx.e, vst::effSetProgram, 0, p); }));
    }
  }
  fx.p->settle();
  EXPECT_EQ(f->count("setck"), c.loads);
  EXPECT_EQ(dispatch(fx.e, vst::effGetProgram), c.playing);
}

INSTANTIATE_TEST_SUITE_P(CoreTvlgThreaded, CoreTvlgRepeat,
                         ::testing::Values(RepeatCase{"TwiceWhileItLoads", "arm 2 held 2 2 release", 1, 2},
                                           RepeatCase{"AgainOnceItLoaded", "2 settle 2", 2, 2},
                                           RepeatCase{"AnotherLoadsBetween", "arm 2 held 1 next held 2 release", 3, 2},
                                           RepeatCase{"AnotherChosenBetween", "arm 2 held 1 2 release", 2, 2},
                                           RepeatCase{"StateChosenBetween", "arm 2 held state 2 release", 2, 2}),
                         [](const ::testing::TestParamInfo<RepeatCase>& i) { return std::string(i.param.name); });

// A state read while a program selection is still loading is that
// program's state in the form a state read gives, and the same bytes twice.
TEST(CoreTvlgThreaded, AStateReadBeforeTheProgramLoadedIsThatProgramsState) {
  MiniHost host;
  FxRig rig;
  auto f = loadrig(rig);
  Fx fx(rig);
  const std::string text = f->txt[318];
  std::vector<uint8_t> want;
  ASSERT_GT(fx.p->chunks()->form(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), want),
            0);
  f->arm();
  dispatch(fx.e, vst::effSetProgram, 0, 2);
  ASSERT_TRUE(f->held());
  std::vector<std::vector<uint8_t>> reads;
  for (int read = 0; read < 2; ++read)
    EXPECT_TRUE(returns(*f, [&] {
      void* data = nullptr;
      const auto size = dispatch(fx.e, vst::effGetChunk, 0, 0, &data);
      ASSERT_GT(size, 0);
      const auto* b = static_cast<const uint8_t*>(data);
      reads.emplace_back(b, b + size);
    }));
  f->release();
  fx.p->settle();
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0], want);
  EXPECT_EQ(reads[1], want);
  EXPECT_EQ(fx.p->getProgram(), 2);
}

namespace {

// LandedCase: a request whose state a read answers while it is queued or
// loading (the chosen program's state, the host's bytes of a restore), and
// the program the effect names once it has loaded.
struct LandedCase {
  const char* name;
  bool restore;
  int32_t named;
};

class CoreTvlgLanded : public ::testing::TestWithParam<LandedCase> {};

// stateRead: the state a host reads of the effect.
std::vector<uint8_t> stateRead(AEffect* e) {
  void* data = nullptr;
  const auto size = dispatch(e, vst::effGetChunk, 0, 0, &data);
  if (size <= 0 || data == nullptr) return {};
  const auto* b = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(b, b + size);
}

}  // namespace

// Once the effect names what a request loaded (and tells the host to read
// its parameters again), a state read gives the state that plays, as every
// later read gives it, not the form the request answered while it was
// queued or loading: a host that waits for the program to change and then
// saves the state saves what it will read back. Held while the effect tells
// the host, which comes after the program is named.
TEST_P(CoreTvlgLanded, AStateReadOnceTheRequestIsNamedIsTheStatePlaying) {
  const LandedCase& c = GetParam();
  MiniHost host;
  std::atomic<bool> hold{false}, told{false};
  Handoff release;
  host.display = [&] {
    if (!hold.load()) return;
    told = true;
    EXPECT_TRUE(release.wait());
  };
  FxRig rig;
  auto f = loadrig(rig);
  // The engine's own state of what plays, unlike the program's text and the
  // host's bytes.
  f->chunk = "<SETUP><SELECTEDPROGRAM>2</SELECTEDPROGRAM><PROGRAM><NAME>Hall</NAME></PROGRAM></SETUP>";
  Fx fx(rig);
  const std::vector<uint8_t> playing = stateRead(fx.e);
  ASSERT_FALSE(playing.empty());
  char bytes[] = "<SETUP><SELECTEDPROGRAM>1</SELECTEDPROGRAM></SETUP>";
  hold = true;
  if (c.restore)
    dispatch(fx.e, vst::effSetChunk, 0, static_cast<VstIntPtr>(std::strlen(bytes)), bytes);
  else
    dispatch(fx.e, vst::effSetProgram, 0, 2);
  const std::vector<uint8_t> asked = stateRead(fx.e);
  EXPECT_FALSE(asked == playing) << "the request answers a state of its own until it has loaded";
  const bool reached = until([&] { return told.load(); });
  EXPECT_TRUE(reached) << "the effect never told the host";
  if (reached) {
    EXPECT_EQ(fx.p->getProgram(), c.named);
    for (int read = 0; read < 2; ++read) {
      const std::vector<uint8_t> got = stateRead(fx.e);
      EXPECT_TRUE(got == playing) << "read " << read << ": " << got.size() << " bytes"
                                  << (got == asked ? ", the request's own state" : "") << ", not the "
                                  << playing.size() << " of the state playing";
    }
  }
  release.open();
  fx.p->settle();
  EXPECT_TRUE(stateRead(fx.e) == playing);
}

INSTANTIATE_TEST_SUITE_P(CoreTvlgThreaded, CoreTvlgLanded,
                         ::testing::Values(LandedCase{"ProgramSelection", false, 2}, LandedCase{"StateRestore", true, 0}),
                         [](const ::testing::TestParamInfo<LandedCase>& i) { return std::string(i.param.name); });
