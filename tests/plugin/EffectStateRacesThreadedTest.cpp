// The built effect library on the demo library with a host that loads
// states on one thread while two others ask for the parameters' names and
// for the state-bypass value: each load swaps the program's rate and rewrites
// its parameters' texts while they are read (run under ThreadSanitizer too).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/plugin/VstRig.h"
#include "tests/support/EngineDir.h"
#include "tests/support/TreePath.h"

namespace {

using RaceEntry = AEffect* (*)(audioMasterCallback);

// settled: true once the effect has no request queued or loading, false
// after a minute.
bool settled(AEffect* e) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    int32_t queued = 1;
    dispatch(e, vst::effVendorSpecific, vst::vsQueued, 0, &queued);
    if (queued == 0) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// stateOf: the effect's state once program `program` has loaded.
std::vector<char> stateOf(AEffect* e, int32_t program) {
  dispatch(e, vst::effSetProgram, 0, program);
  EXPECT_TRUE(settled(e));
  void* data = nullptr;
  const auto n = dispatch(e, vst::effGetChunk, 0, 0, &data);
  if (n <= 0 || data == nullptr) return {};
  return std::vector<char>(static_cast<char*>(data), static_cast<char*>(data) + n);
}

}  // namespace

// 24 state loads, alternating two programs (the first with a named user
// parameter), against two threads that keep asking: no race, and the last
// state's program is the one named afterwards.
TEST(EffectStateRacesThreaded, StateLoadsAgainstNamesAndTheStateBypassQuery) {
  EngineDir dir(TALVON_CORE_LIB);
  void* lib = dlopen(dir.library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  {
    auto entry = reinterpret_cast<RaceEntry>(dlsym(lib, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    MiniHost host;
    AEffect* e = entry(&MiniHost::cb);
    ASSERT_NE(e, nullptr);
    dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(e, vst::effSetBlockSize, 0, 256);
    dispatch(e, vst::effMainsChanged, 0, 1);
    ASSERT_TRUE(settled(e));
    constexpr int32_t kDynamics = 3, kTremolo = 4;
    const std::vector<char> states[] = {stateOf(e, kDynamics), stateOf(e, kTremolo)};
    ASSERT_FALSE(states[0].empty());
    ASSERT_FALSE(states[1].empty());
    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    std::thread names([&] {
      while (!stop.load()) {
        for (int32_t j = 0; j < 8; ++j) {
          char text[64] = {};
          dispatch(e, vst::effGetParamName, j, 0, text);
        }
        asked.fetch_add(1);
      }
    });
    std::thread bypass([&] {
      while (!stop.load()) {
        int32_t held = 0;
        dispatch(e, vst::effVendorSpecific, vst::vsStateBypassGet, 0, &held);
        asked.fetch_add(1);
      }
    });
    constexpr int kLoads = 24;
    for (int i = 0; i < kLoads; ++i) {
      std::vector<char> s = states[i % 2];
      EXPECT_EQ(dispatch(e, vst::effSetChunk, 0, static_cast<VstIntPtr>(s.size()), s.data()), 1);
      if (i % 4 == 3) {
        EXPECT_TRUE(settled(e));
      }
    }
    EXPECT_TRUE(settled(e));
    stop.store(true);
    names.join();
    bypass.join();
    EXPECT_GT(asked.load(), 0);
    EXPECT_EQ(dispatch(e, vst::effGetProgram), kTremolo);
    EXPECT_EQ(dispatch(e, vst::effClose), 1);
  }
  dlclose(lib);
}
