// The VST 2.4 test host while one thread processes and another changes
// parameters and programs and makes the effect report automation.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tools/vsthost/VstHost.h"
#include "tests/support/TreePath.h"

using vsthost::VstHost;

TEST(VstHostThreaded, ChangesFromAnotherThreadDuringProcessingAreAllRecorded) {
  std::string error;
  auto h = VstHost::load(TV_VSTFIXTURE, error);
  ASSERT_TRUE(h) << error;
  h->open();
  h->setRate(48000);
  h->setBlock(64);
  h->resume();

  constexpr int kChanges = 400;
  std::atomic<bool> done{false};
  std::thread control([&] {
    for (int i = 0; i < kChanges; ++i) {
      const float v = static_cast<float>(i % 100) / 100.0f;
      h->setParam(0, v);
      h->setProgram(i % 2);
      // Vendor-specific call 'A': the effect takes the value and reports it.
      h->dispatch(50, 'A', 0, nullptr, v);
    }
    done = true;
  });
  std::vector<float> l(64, 0.5f), r(64, -0.5f), ol(64), orr(64);
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  int blocks = 0;
  while (!done.load() || blocks < 100) {
    h->process(in, out, 64);
    for (float x : ol) ASSERT_TRUE(x >= -1.0f && x <= 1.0f) << "a torn gain";
    ++blocks;
  }
  control.join();
  const auto autos = h->automations();
  ASSERT_EQ(autos.size(), static_cast<size_t>(kChanges));
  for (int i = 0; i < kChanges; ++i)
    EXPECT_FLOAT_EQ(autos[static_cast<size_t>(i)].value, static_cast<float>(i % 100) / 100.0f) << i;
  EXPECT_EQ(h->samplePosition(), int64_t{64} * blocks);
}
