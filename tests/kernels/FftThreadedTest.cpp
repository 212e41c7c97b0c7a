#include "kernels/TvArBr01/TvArBr01Fft.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/Signals.h"

namespace {

// Forward transform of a fixed signal with a fresh plan of 2^order points.
std::vector<double> transformWithNewPlan(int32_t order) {
  const int32_t n = int32_t{1} << order;
  std::vector<double> x = testsig::noise(static_cast<size_t>(n), static_cast<uint32_t>(order));
  int64_t plan = 0;
  if (afir_(&plan, order, 2, 2) != TVARBR01_OK) return {};
  int32_t bytes = 0;
  afgr_(plan, &bytes);
  std::vector<unsigned char> work(static_cast<size_t>(bytes));
  affri(x.data(), plan, work.data());
  affr_(plan);
  return x;
}

}  // namespace

// Plans are made and freed from many threads at once (the planner lock keeps
// the planner's shared state whole) and every plan of one size, on any
// thread, gives the same bits.
TEST(TvArBr01FftThreaded, ConcurrentPlansAgreeBitForBit) {
  const int32_t orders[] = {3, 6, 9, 10, 12};
  std::vector<std::vector<double>> expected;
  for (int32_t o : orders) expected.push_back(transformWithNewPlan(o));

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        const size_t i = static_cast<size_t>(t + round) % std::size(orders);
        const auto got = transformWithNewPlan(orders[i]);
        if (got.size() != expected[i].size() ||
            std::memcmp(got.data(), expected[i].data(), got.size() * sizeof(double)) != 0)
          ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}
