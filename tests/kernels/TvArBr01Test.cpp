/*
 * Checks the aligned allocator pair aml8u and afr8u: what a good request returns, how injected
 * failures are used up, and that a refused size gives null.
 */
#include "kernels/TvArBr01/TvArBr01.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

bool allZero(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

}  // namespace

TEST(TvArBr01, Aml8uGivesAlignedZeroedBlocksOfEverySize) {
  for (size_t bytes : {size_t{0}, size_t{1}, size_t{31}, size_t{32}, size_t{4096}, size_t{1} << 20}) {
    void* p = aml8u(bytes);
    // Zero bytes must also give a real, aligned pointer; for that size allZero reads nothing and
    // returns true.
    ASSERT_NE(p, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % TVARBR01_ALIGN, 0u) << bytes;
    EXPECT_TRUE(allZero(p, bytes)) << bytes;
    afr8u(p);
  }
}

TEST(TvArBr01, InjectedFailuresReturnNullThenRecover) {
  aml8uFailNext(2);
  EXPECT_EQ(aml8u(64), nullptr);
  EXPECT_EQ(aml8u(64), nullptr);
  void* p = aml8u(64);
  EXPECT_NE(p, nullptr);
  afr8u(p);
  aml8uFailNext(3);
  aml8uFailNext(0);  // clears the injection
  p = aml8u(64);
  EXPECT_NE(p, nullptr);
  afr8u(p);
}

TEST(TvArBr01, ImpossibleRequestReturnsNull) {
  EXPECT_EQ(aml8u(SIZE_MAX - 8), nullptr);
  afr8u(nullptr);  // ignored
}
