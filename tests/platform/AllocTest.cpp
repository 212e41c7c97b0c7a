/*
 * Checks that a retrying realloc gives up after a bounded number of attempts and that a failed
 * growth leaves the old block intact, using injected failures.
 */
#include "engine/platform/Alloc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

TEST(Alloc, RetriesUntilAnAttemptSucceeds) {
  struct Case { int injected; bool succeeds; };
  // Nine failures leave the tenth attempt to succeed; ten use up every attempt.
  for (Case c : {Case{0, true}, Case{9, true}, Case{10, false}}) {
    plat::failNextAllocs(c.injected);
    void* p = plat::reallocRetry(nullptr, 32);
    EXPECT_EQ(p != nullptr, c.succeeds) << c.injected << " injected failures";
    std::free(p);
    plat::failNextAllocs(0);
  }
}

TEST(Alloc, FailedGrowthKeepsTheOldBlock) {
  char* p = static_cast<char*>(plat::reallocRetry(nullptr, 8));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abcdefg", 8);
  plat::failNextAllocs(plat::kAllocTries);
  EXPECT_EQ(plat::reallocRetry(p, 4096), nullptr);
  EXPECT_STREQ(p, "abcdefg");
  std::free(p);
}
