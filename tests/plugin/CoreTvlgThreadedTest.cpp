// The effect under concurrent use: a host's audio thread keeps processing
// while the user-interface thread closes and re-opens the effect, with the
// controller thread running; and many effects made and destroyed in turn.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "tests/plugin/PassFake.h"
#include "tests/plugin/VstRig.h"
#include "tests/support/Until.h"

namespace {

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
