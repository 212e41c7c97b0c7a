#include "engine/runtime/CoreRwlk.h"

#include <gtest/gtest.h>

// The audio call's bounded reader entry: it never waits for a writer and
// gives up when every slot is taken; a read it takes nests and ends as any.
TEST(CoreRwlk, BoundedReadGivesUpInsteadOfWaiting) {
  CoreRwlk lock(2);
  ASSERT_TRUE(lock.rdtry(4));
  ASSERT_TRUE(lock.rdtry(4));  // nested on this thread: no second slot
  EXPECT_EQ(lock.freeSlots(), 1);
  lock.rdunl();
  lock.rdunl();
  EXPECT_EQ(lock.freeSlots(), 2);

  lock.wrlck();
  EXPECT_FALSE(lock.rdtry(1000));  // a writer is inside: no slot, no wait
  lock.wrunl();
  EXPECT_EQ(lock.freeSlots(), 2);

  EXPECT_FALSE(lock.rdtry(0));  // no tries: nothing taken
  EXPECT_EQ(lock.freeSlots(), 2);
}
