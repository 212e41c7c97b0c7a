// Growing the engine's instance list well past its first block of entries
// while the audio thread runs blocks whose tick broadcast reads every
// registered instance, and another thread reads the list without a lock: no
// read meets a moved or freed list (AddressSanitizer, ThreadSanitizer), the
// audio side allocates nothing, and every instance ends up reachable and
// ticked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/plugin/EngFixture.h"
#include "tests/support/Until.h"

namespace {

// TickFake: a scripted instance whose rate (int 44) is 48 kHz and whose tick
// period (32-bit 608) is 1 ms, so every 64-frame block ticks; it counts the
// ticks it is given and answers the audio path without recording.
class TickFake : public InstanceFake {
 public:
  std::atomic<int64_t> ticks{0};
  int getbi(int32_t c, CoreCidx* ix) override { return c == 44 ? 48000 : InstanceFake::getbi(c, ix); }
  int32_t getbl(int32_t c, CoreCidx* ix) override { return c == 608 ? 1000 : InstanceFake::getbl(c, ix); }
  int16_t getbh(int32_t c, CoreCidx* ix) override { return c == 566 ? int16_t{-1} : InstanceFake::getbh(c, ix); }
  void setbl(int32_t c, int32_t v, CoreCidx* ix) override {
    if (c == 608)
      ++ticks;
    else
      InstanceFake::setbl(c, v, ix);
  }
  void prcss(const BlockCtx&) override {}
};

}  // namespace

TEST(CoreEngbGrowth, RegisteringManyInstancesWhileTicking) {
  constexpr int kInstances = 200;  // three blocks of the list's published view and more
  std::vector<std::shared_ptr<TickFake>> made;
  EngInit init;
  init.make = [&made](int32_t) {
    auto f = std::make_shared<TickFake>();
    nullSlots(*f);
    made.push_back(f);
    return std::shared_ptr<InstanceApi>(f);
  };
  CoreEngn eng(std::move(init));
  ASSERT_GT(eng.host()->periodus(), 0);

  std::atomic<bool> stop{false};
  std::atomic<int64_t> blocks{0}, allocs{0}, missing{0};
  std::thread audio([&] {
    while (!stop) {
      allocs += guardedBlock(eng);
      ++blocks;
      std::this_thread::yield();
    }
  });
  std::thread reader([&] {
    while (!stop) {
      const int32_t n = eng.count();
      for (int32_t i = 0; i < n; ++i) {
        if (eng.inst(i) == nullptr) ++missing;
        (void)eng.busflag(i);
      }
    }
  });

  for (int i = 1; i < kInstances; ++i) eng.addin();
  // Blocks after the last registration tick the last instance too.
  EXPECT_TRUE(until([&] { return made.back()->ticks.load() > 0; }));
  stop = true;
  audio.join();
  reader.join();

  EXPECT_GT(blocks.load(), 0);
  EXPECT_EQ(allocs.load(), 0);
  EXPECT_EQ(missing.load(), 0);
  ASSERT_EQ(eng.count(), kInstances);
  for (int i = 0; i < kInstances; ++i) EXPECT_EQ(eng.inst(i), made[static_cast<std::size_t>(i)].get()) << i;
  EXPECT_EQ(eng.inst(kInstances), nullptr);
  EXPECT_EQ(eng.inst(-1), nullptr);
}
