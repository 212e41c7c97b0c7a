#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/core/CoreMidi.h"
#include "tests/support/AllocGuard.h"

namespace {

// One thread adds events, re-learns and reads slots while another advances
// the queue as the audio thread does: the advancing thread never allocates,
// and every event is applied by the end.
TEST(CoreMidiThreaded, AddingWhileAnotherThreadAdvances) {
  CoreMidi m;
  std::atomic<bool> done{false};
  int64_t allocs = -1;
  int32_t seen = 0;
  std::thread audio([&] {
    AllocGuard g(AllocGuard::Scope::Thread);
    while (!done.load()) {
      for (const midiout& o : m.prcev(32)) seen += o.changed;
    }
    for (const midiout& o : m.prcev(-1)) seen += o.changed;  // whatever is left
    g.disarm();
    allocs = g.count();
  });
  for (int32_t i = 0; i < 20000; ++i) {
    m.addev(1 + i % 100, i % 16, 176, 127, i % 128);
    if (i % 1000 == 0) {
      m.learn(1 + i % 8, 176, 127);
      EXPECT_EQ(m.slot(1 + i % 8)->ctrl, 127);
    }
  }
  done.store(true);
  audio.join();
  EXPECT_EQ(allocs, 0);
  EXPECT_GT(seen, 0);
  EXPECT_EQ(m.queued(), 0);
  EXPECT_EQ(m.changed(), 1);
}

}  // namespace
