#include "engine/runtime/CoreRwlk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/runtime/HookRecorder.h"
#include "tests/support/Until.h"

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

TEST(CoreRwlkThreaded, SixteenReadersInsideTheSeventeenthWaits) {
  CoreRwlk rw;
  ASSERT_EQ(rw.slots(), 16);
  std::atomic<int> inside{0};
  std::atomic<bool> leave{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 16; ++i)
    readers.emplace_back([&] {
      rw.rdlck();
      inside.fetch_add(1);
      ASSERT_TRUE(until([&] { return leave.load(); }));
      inside.fetch_sub(1);
      rw.rdunl();
    });
  ASSERT_TRUE(until([&] { return inside.load() == 16; }));
  EXPECT_EQ(rw.freeSlots(), 0);

  std::atomic<bool> seventeenthIn{false};
  std::thread seventeenth([&] {
    rw.rdlck();
    seventeenthIn.store(true);
    rw.rdunl();
  });
  sleepMs(30);
  EXPECT_FALSE(seventeenthIn.load());
  leave.store(true);
  ASSERT_TRUE(until([&] { return seventeenthIn.load(); }));
  for (auto& t : readers) t.join();
  seventeenth.join();
  EXPECT_TRUE(seventeenthIn.load());
  EXPECT_EQ(rw.freeSlots(), 16);
}

TEST(CoreRwlkThreaded, WriterWaitsForReadersAndExcludesNewOnes) {
  CoreRwlk rw;
  int data = 0;  // written by the writer, read by readers: the lock orders them
  std::atomic<bool> readerIn{false}, leave{false}, writerIn{false}, lateReaderIn{false};
  std::atomic<bool> writerDone{false};

  std::thread reader([&] {
    rw.rdlck();
    readerIn.store(true);
    ASSERT_TRUE(until([&] { return leave.load(); }));
    rw.rdunl();
  });
  ASSERT_TRUE(until([&] { return readerIn.load(); }));

  std::thread writer([&] {
    rw.wrlck();
    writerIn.store(true);
    data = 42;
    sleepMs(30);  // a reader arriving now must wait
    writerDone.store(true);
    rw.wrunl();
  });
  ASSERT_TRUE(until([&] { return rw.writerActive(); }));
  sleepMs(20);
  EXPECT_FALSE(writerIn.load());  // the reader still holds its slot

  leave.store(true);
  reader.join();
  ASSERT_TRUE(until([&] { return writerIn.load(); }));

  std::thread lateReader([&] {
    rw.rdlck();
    EXPECT_TRUE(writerDone.load());
    EXPECT_EQ(data, 42);
    lateReaderIn.store(true);
    rw.rdunl();
  });
  ASSERT_TRUE(until([&] { return lateReaderIn.load(); }));
  writer.join();
  lateReader.join();
  EXPECT_TRUE(lateReaderIn.load());
  EXPECT_FALSE(rw.writerActive());
  EXPECT_EQ(rw.freeSlots(), 16);
}

TEST(CoreRwlkThreaded, NestedReadDoesNotDeadlockAgainstAWaitingWriter) {
  CoreRwlk rw;
  std::atomic<bool> writerIn{false};
  rw.rdlck();
  std::thread writer([&] {
    rw.wrlck();
    writerIn.store(true);
    rw.wrunl();
  });
  // The writer now holds the gate and waits for this thread's slot.
  ASSERT_TRUE(until([&] { return rw.writerActive() && rw.freeSlots() == 0; }));
  rw.rdlck();  // nested read: must not wait for the gate
  rw.rdunl();
  EXPECT_FALSE(writerIn.load());  // the outer read still keeps the writer out
  rw.rdunl();
  ASSERT_TRUE(until([&] { return writerIn.load(); }));
  writer.join();
  EXPECT_EQ(rw.freeSlots(), 16);
}

TEST(CoreRwlkThreaded, ReadReleasedOnAForeignThreadIsRefused) {
  // Table: the foreign release comes before, or after, the reading thread's
  // next (nested) read. Either way the reader keeps its slot, so the writer
  // stays out until the reader's own releases.
  struct Case {
    const char* label;
    bool nestBeforeForeign;
  };
  for (const Case& c : {Case{"foreign release first", false}, Case{"nested read first", true}}) {
    HookRecorder hooks;
    CoreRwlk rw;
    rw.rdlck();
    if (c.nestBeforeForeign) rw.rdlck();
    std::thread foreign([&] { rw.rdunl(); });
    foreign.join();
    EXPECT_EQ(hooks.count("refused"), 1) << c.label;
    EXPECT_EQ(rw.freeSlots(), 15) << c.label;
    if (!c.nestBeforeForeign) rw.rdlck();

    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
      rw.wrlck();
      writerIn.store(true);
      rw.wrunl();
    });
    // Either the writer got in (the fault) or it holds every other slot and
    // waits for this thread's.
    ASSERT_TRUE(until([&] { return writerIn.load() || (rw.writerActive() && rw.freeSlots() == 0); }));
    EXPECT_FALSE(writerIn.load()) << c.label;
    rw.rdunl();  // inner read
    EXPECT_FALSE(writerIn.load()) << c.label;
    rw.rdunl();  // outer read: the slot goes back
    ASSERT_TRUE(until([&] { return writerIn.load(); })) << c.label;
    writer.join();
    EXPECT_EQ(rw.freeSlots(), 16) << c.label;
  }
}
