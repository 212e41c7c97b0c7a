// The program's teardown against a module instance's worker that reads its
// named lock record from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "engine/program/CoreProg.h"
#include "tests/program/ProgRig.h"
#include "tests/support/Until.h"

namespace {

TEST(CoreProgThreadedTest, WorkerFindsItsRecordOwnerClearedWhenTheProgramGoes) {
  ProgRig rig;
  auto prog = std::make_unique<CoreProg>(rig.args());
  // The fake worker keeps the record (as a running instance's thread would
  // through its own holder) and reads the owner under the record's lock.
  CoreHndl<CoreMcur> rec = prog->extlocks[4];
  CoreMins* const owner = prog->externals[4].get();
  std::atomic<int> seen{0};       // 1 the owner, 2 then the cleared owner
  std::atomic<bool> stray{false}; // anything but the owner or null
  std::thread worker([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the record's owner was never cleared";
        seen.store(3);
        return;
      }
      CoreMins* o = rec->live();
      if (o == owner) {
        seen.store(1);
      } else if (o == nullptr) {
        if (seen.load() == 1) {
          seen.store(2);
          return;
        }
      } else {
        stray.store(true);
      }
      std::this_thread::yield();
    }
  });
  ASSERT_TRUE(spinUntil([&] { return seen.load() != 0; }));
  prog.reset();
  worker.join();
  EXPECT_EQ(seen.load(), 2);
  EXPECT_FALSE(stray.load());
  EXPECT_EQ(rec->live(), nullptr);
  EXPECT_EQ(rec.count(), 1) << "the program let go of the record";
}

}  // namespace
