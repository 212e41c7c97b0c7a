#include "engine/core/CoreMidi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/runtime/LogCapture.h"
#include "tests/support/AllocGuard.h"

namespace {

constexpr int32_t kCc = 176;

// changedSlots: the numbers (1..8) of the outputs flagged changed.
std::vector<int32_t> changedSlots(const CoreMidi::Outs& o) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < CoreMidi::kSlots; ++i)
    if (o[static_cast<std::size_t>(i)].changed) out.push_back(i + 1);
  return out;
}

const std::vector<int32_t> kAll{1, 2, 3, 4, 5, 6, 7, 8};

TEST(CoreMidi, DefaultSlotsAnswerControllerOnControlChangeOnly) {
  struct Row {
    const char* label;
    int32_t chan, status, ctrl, value;
    std::vector<int32_t> changed;
    float out;
  } rows[] = {
      {"cc127 full", 0, kCc, 127, 127, kAll, 1.0f},
      {"cc127 zero", 5, kCc, 127, 0, kAll, 0.0f},
      {"cc127 middle", 15, kCc, 127, 64, kAll, 64.0f / 127.0f},
      {"other controller", 0, kCc, 7, 100, {}, 0.0f},
      {"note on 127", 0, 144, 127, 100, {}, 0.0f},
  };
  for (const Row& r : rows) {
    CoreMidi m;
    const CoreMidi::Outs o = m.addev(0, r.chan, r.status, r.ctrl, r.value);
    EXPECT_EQ(changedSlots(o), r.changed) << r.label;
    if (!r.changed.empty()) {
      EXPECT_FLOAT_EQ(o[0].value, r.out) << r.label;
      EXPECT_EQ(m.slot(8)->chan, r.chan + 1) << r.label;
      EXPECT_EQ(m.slot(8)->value, r.value) << r.label;
    } else {
      EXPECT_EQ(m.slot(1)->chan, 16) << r.label;  // untouched default
    }
    EXPECT_EQ(m.changed(), 1) << r.label;  // any applied event sets it
  }
}

TEST(CoreMidi, LearningSlotTakesFirstEventThenAnswersOnlyToThatPair) {
  CoreMidi m;
  m.learn(3, 0, -1);  // toggles slot 3 into learn mode
  ASSERT_EQ(m.slot(3)->learn, 1);
  EXPECT_EQ(changedSlots(m.addev(0, 2, 144, 60, 90)), std::vector<int32_t>{3}) << "learned";
  EXPECT_EQ(m.slot(3)->learn, 0);
  EXPECT_EQ(m.slot(3)->status, 144);
  EXPECT_EQ(m.slot(3)->ctrl, 60);
  EXPECT_EQ(m.slot(3)->chan, 3);
  EXPECT_EQ(changedSlots(m.addev(0, 9, 144, 60, 1)), std::vector<int32_t>{3}) << "same pair, any channel";
  EXPECT_EQ(changedSlots(m.addev(0, 0, 144, 61, 1)), std::vector<int32_t>{}) << "other number";
  std::vector<int32_t> rest{1, 2, 4, 5, 6, 7, 8};
  EXPECT_EQ(changedSlots(m.addev(0, 0, kCc, 127, 1)), rest) << "default pair";
  EXPECT_FALSE(m.slot(0).has_value());
  EXPECT_FALSE(m.slot(9).has_value());
}

TEST(CoreMidi, QueuedEventsWaitForTheirFrame) {
  // Each row queues one event and advances block by block; `at` is the
  // prcev call (1-based) that applies it, 0 for addev itself.
  struct Row {
    const char* label;
    int32_t offset;
    std::vector<int32_t> blocks;
    int32_t at;
  } rows[] = {
      {"offset 0 at once", 0, {64}, 0},
      {"negative offset at once", -5, {64}, 0},
      {"offset equal to block", 64, {64, 64}, 1},
      {"one past the block", 65, {64, 64}, 2},
      {"negative frames apply all", 1000, {64, -1}, 2},
      {"zero frames keep it", 1, {0, 0, 1}, 3},
  };
  for (const Row& r : rows) {
    CoreMidi m;
    int32_t at = changedSlots(m.addev(r.offset, 0, kCc, 127, 127)).empty() ? -1 : 0;
    for (std::size_t i = 0; i < r.blocks.size() && at < 0; ++i)
      if (!changedSlots(m.prcev(r.blocks[i])).empty()) at = static_cast<int32_t>(i) + 1;
    EXPECT_EQ(at, r.at) << r.label;
    EXPECT_EQ(m.queued(), 0) << r.label;
  }
}

TEST(CoreMidi, DueEventsApplyInQueueOrderAndClearFlagsPerCall) {
  CoreMidi m;
  m.addev(10, 0, kCc, 127, 20);
  m.addev(5, 0, kCc, 127, 40);
  m.addev(30, 0, kCc, 127, 60);
  const CoreMidi::Outs o = m.prcev(16);
  EXPECT_EQ(changedSlots(o), kAll);
  EXPECT_FLOAT_EQ(o[0].value, 40.0f / 127.0f);  // the later-queued event wins
  EXPECT_EQ(m.queued(), 1);
  EXPECT_EQ(changedSlots(m.prcev(1)), std::vector<int32_t>{}) << "flags cleared, nothing due";
  EXPECT_EQ(changedSlots(m.prcev(13)), kAll);
  EXPECT_EQ(m.slot(1)->value, 60);
}

TEST(CoreMidi, EventWordUnpacksLowestByteFirst) {
  CoreMidi m;
  const int32_t word = 0x02 | (kCc << 8) | (127 << 16) | (64 << 24);
  EXPECT_EQ(changedSlots(m.addwd(0, word)), kAll);
  EXPECT_EQ(m.slot(1)->chan, 3);
  EXPECT_EQ(m.slot(1)->value, 64);
}

TEST(CoreMidi, FullQueueAppliesTheEventAtOnceAndLogs) {
  LogCapture log(5);
  CoreMidi m;
  for (int32_t i = 0; i < CoreMidi::kQueue; ++i) EXPECT_TRUE(changedSlots(m.addev(100, 0, kCc, 127, 1)).empty());
  EXPECT_EQ(changedSlots(m.addev(100, 0, kCc, 127, 99)), kAll);
  EXPECT_EQ(m.slot(1)->value, 99);
  EXPECT_EQ(m.queued(), CoreMidi::kQueue);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("queue full"), std::string::npos) << lines[0];
  EXPECT_NO_ALLOC(m.prcev(100));  // a full queue drains without allocating
  EXPECT_EQ(m.queued(), 0);
}

// The host's event call while a control thread holds the table (the lock is
// not re-entrant: held here, this thread's attempt misses): one attempt per
// event, no wait, no allocation, no changed output; the events wait in the
// inbox and the next holder of the lock applies them in order, with their
// frame offsets. An inbox that is full drops the event and counts it.
TEST(CoreMidi, EventsWhileTheTableIsHeldWaitInTheInbox) {
  CoreMidi m;
  CoreSema& lock = m.tableLock();
  lock.acqre();
  const int64_t misses = lock.misses(), polls = lock.polls();
  EXPECT_NO_ALLOC(m.addev(0, 1, kCc, 127, 30));
  EXPECT_TRUE(changedSlots(m.addev(0, 1, kCc, 127, 50)).empty());
  EXPECT_TRUE(changedSlots(m.addev(20, 1, kCc, 127, 90)).empty());
  EXPECT_EQ(lock.misses() - misses, 3);
  EXPECT_EQ(lock.polls(), polls) << "the event call waited";
  EXPECT_EQ(m.changed(), 0);
  lock.relse();
  // The next block takes the inbox: the two due events in order, the third
  // queued for its frame.
  CoreMidi::Outs o = m.prcev(16);
  EXPECT_EQ(changedSlots(o), kAll);
  EXPECT_FLOAT_EQ(o[0].value, 50.0f / 127.0f);
  EXPECT_EQ(m.slot(1)->chan, 2);
  EXPECT_EQ(m.queued(), 1);
  EXPECT_EQ(changedSlots(m.prcev(4)), kAll);
  EXPECT_EQ(m.slot(1)->value, 90);
  EXPECT_EQ(m.dropped(), 0);
  // An event call is a holder too: it takes the inbox before its own event.
  lock.acqre();
  m.addev(0, 0, kCc, 127, 11);
  lock.relse();
  o = m.addev(0, 0, 144, 60, 1);  // no slot answers this one
  EXPECT_EQ(changedSlots(o), kAll);
  EXPECT_EQ(m.slot(1)->value, 11);
  // Full inbox.
  lock.acqre();
  for (int32_t i = 0; i < CoreMidi::kQueue; ++i) m.addev(0, 0, kCc, 127, 2);
  m.addev(0, 0, kCc, 127, 3);
  lock.relse();
  EXPECT_EQ(m.dropped(), 1);
  EXPECT_NO_ALLOC(m.prcev(1));
  EXPECT_EQ(m.slot(1)->value, 2);
}

TEST(CoreMidi, ConfiguredLearnKeepsItsRules) {
  CoreMidi m;
  m.learn(2, 177, 500);
  EXPECT_EQ(m.slot(2)->status, 177);
  EXPECT_EQ(m.slot(2)->ctrl, 127);  // limited
  m.learn(2, 0, -1);
  m.learn(2, 0, -1);
  EXPECT_EQ(m.slot(2)->learn, 0);  // toggled twice
  m.learn(9, 177, 5);              // out of range: nothing
  m.learn(0, 177, 5);
  EXPECT_EQ(m.slot(1)->status, kCc);
}

}  // namespace
