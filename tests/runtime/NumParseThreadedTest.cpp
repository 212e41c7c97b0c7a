// The number helpers' per-thread state: each thread's random sequence.
#include "engine/runtime/NumParse.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(NumParse, RandintSequenceIsPerThread) {
  // A fresh thread starts the generator from the same seed.
  auto firstFive = [] {
    std::vector<int> v;
    for (int i = 0; i < 5; ++i) v.push_back(randint(32768));
    return v;
  };
  std::vector<int> a;
  std::vector<int> b;
  std::thread([&] { a = firstFive(); }).join();
  std::thread([&] { b = firstFive(); }).join();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
}

}  // namespace
