// The wrapper plug-in ZUQ.vst3 with a host's audio thread running while
// another thread activates and deactivates its component.
#ifdef TV_ZUQ_MODULE
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/juce/RawZuq.h"
#include "tests/juce/ZuqCopy.h"

namespace {

// waitForBlocks: true once `blocks` passed `past`, false after 10 s.
bool waitForBlocks(const std::atomic<size_t>& blocks, size_t past) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (blocks.load() <= past) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace

// Activation toggled 2,000 times against a thread that keeps processing: no
// block meets buffers a reactivation frees or resizes, every block writes
// each output sample, and a block that ran wholly while the component was
// inactive (after one deactivation returned, before the next activation
// began) is silent.
TEST(ZuqVst3Threaded, ActivationTogglesAgainstProcessingMeetSilence) {
  ZuqCopy z("ZUQ");
  RawZuq zuq(z.module);
  ASSERT_NE(zuq.processor, nullptr);
  ASSERT_TRUE(zuq.setup(48000.0, 256));
  constexpr float kStale = 0.75f;
  constexpr int kToggles = 2000;
  // Odd: a deactivation has returned and no activation has begun.
  std::atomic<unsigned> phase{1};
  std::atomic<bool> stop{false};
  std::atomic<size_t> blocks{0}, inactive{0}, loudInactive{0}, unwritten{0};
  std::thread audio([&] {
    while (!stop.load()) {
      const unsigned before = phase.load();
      const OutputCounts n = countOutput(zuq.process(256, kStale), kStale);
      const unsigned after = phase.load();
      if (n.stale != 0 || n.broken != 0) ++unwritten;
      if (before == after && (before & 1u) != 0) {
        ++inactive;
        if (n.silent != n.total) ++loudInactive;
      }
      ++blocks;
    }
  });
  bool kept = true;
  for (int i = 0; i < kToggles && kept; ++i) {
    ++phase;
    zuq.component->setActive(true);
    zuq.component->setActive(false);
    ++phase;
    // Now and then the audio thread gets to play while inactive, and while
    // active.
    if (i % 100 == 0) {
      kept = waitForBlocks(blocks, blocks.load() + 1);
      ++phase;
      zuq.component->setActive(true);
      kept = kept && waitForBlocks(blocks, blocks.load() + 1);
      zuq.component->setActive(false);
      ++phase;
    }
  }
  stop = true;
  audio.join();
  EXPECT_TRUE(kept) << "the audio thread stalled";
  EXPECT_GT(blocks.load(), 0u);
  EXPECT_GT(inactive.load(), 0u);
  EXPECT_EQ(loudInactive.load(), 0u) << "blocks while inactive that were not silent";
  EXPECT_EQ(unwritten.load(), 0u) << "blocks that left output samples unwritten";
}
#endif
