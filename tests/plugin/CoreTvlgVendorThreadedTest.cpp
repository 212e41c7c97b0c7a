// Attach requests racing with sample-rate changes from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/plugin/VstRig.h"

namespace {

// One thread flips the sample rate between 44100 and 48000 while the test thread attaches a fresh
// handle 20 times, dropping its engine each round. The flipping thread must be joined before
// effClose, because it dispatches to the same effect.
TEST(CoreTvlgVendorThreaded, AttachWhileTheRateChanges) {
  MiniHost host;
  FxRig rig;
  CoreTvlg* p = rig.effect();
  AEffect* e = p->getAeffect();
  std::atomic<bool> stop{false};
  std::thread rates([&] {
    float r = 44100.0f;
    while (!stop.load()) {
      dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, r);
      r = r == 44100.0f ? 48000.0f : 44100.0f;
    }
  });
  for (int i = 0; i < 20; ++i) {
    CoreCapi handle;
    dispatch(e, vst::effVendorSpecific, 2, 0, &handle);
    EXPECT_FALSE(p->disabled());
    handle.engine.reset();
  }
  stop.store(true);
  rates.join();
  dispatch(e, vst::effClose);
}

}  // namespace
