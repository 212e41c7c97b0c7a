/*
 * Runs conversions and detectors on several threads at once and compares the results bit for bit
 * with ones made beforehand on a single thread. Worker threads count mismatches in an atomic,
 * which the main thread checks after joining them. The table count is also compared before and
 * after, so a table leaked or released twice under contention shows up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/dsp/CoreEvf3.h"
#include "engine/dsp/CoreEvf8.h"
#include "engine/dsp/CoreRsmp.h"
#include "tests/support/Signals.h"

namespace {

struct Pair {
  uint32_t in, out;
};
// The first two pairs both reduce to four phases and step 1, so different rates compete for the
// same ratio.
constexpr Pair kPairs[] = {{48000, 192000}, {44100, 176400}, {44100, 48000}, {48000, 44100}, {96000, 48000}};

std::vector<float> convert(CoreRsmp& r, const std::vector<float>& x) {
  // Room for a ratio of 4, the largest in kPairs; a higher ratio there needs more. The result of
  // procs is not checked, since a refused run yields an empty vector that fails the comparison.
  std::vector<float> y(x.size() * 4 + 8);
  r.blk.in = x.data();
  r.blk.inCount = static_cast<uint32_t>(x.size());
  r.blk.out = y.data();
  r.blk.outCount = static_cast<uint32_t>(y.size());
  r.procs();
  y.resize(y.size() - r.blk.outCount);
  return y;
}

// Resamplers set up and released on many threads at once share the tables
// correctly: every conversion matches the one made alone, and the list is
// empty again afterwards.
TEST(CoreRsmpThreaded, ConcurrentSetupsShareCorrectTables) {
  const auto x = testsig::lcgNoise<float>(600, 1);
  std::vector<std::vector<float>> ref;
  for (const auto& p : kPairs) {
    CoreRsmp r;
    ASSERT_EQ(r.setup(p.in, p.out, 1.0), 0);
    ref.push_back(convert(r, x));
  }
  // Taken after the reference resamplers have gone out of scope, so it is the level to return to.
  const int32_t live = rsmplive();
  std::atomic<int32_t> bad{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int32_t i = 0; i < 60; ++i) {
        // Threads start at staggered pairs and hold two neighbouring ones: thread 1 at i = 3 has
        // pair 4 in a and pair 0 in b, so tables are joined and dropped in overlapping order.
        const size_t k = static_cast<size_t>(t + i) % std::size(kPairs);
        CoreRsmp a, b;
        if (a.setup(kPairs[k].in, kPairs[k].out, 1.0) != 0) ++bad;
        if (b.setup(kPairs[(k + 1) % std::size(kPairs)].in, kPairs[(k + 1) % std::size(kPairs)].out, 1.0) != 0) ++bad;
        if (convert(a, x) != ref[k]) ++bad;
        // b is released explicitly and a by its destructor, which covers both ways out.
        b.relse();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(rsmplive(), live);
}

// Detectors built on several threads at once (their resamplers and the
// loudness histograms' shared table) read exactly as one built alone.
TEST(CoreRsmpThreaded, DetectorsBuiltConcurrentlyReadAlike) {
  std::vector<float> x(48000 * 2);
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.3f * static_cast<float>(std::sin(0.0654 * static_cast<double>(i)));
  auto measure = [&x](float& peak, float& loud) {
    CoreEvf3 tp;
    CoreEvf8 lm(true);
    tp.init_(48000.0f, 8192);
    lm.init_(48000.0f, 1024);
    // 96000 samples split into exactly 80 blocks of 1200; another length would let the last block
    // read past the end.
    for (size_t at = 0; at < x.size(); at += 1200) {
      tp.procs(x.data() + at, 1200);
      lm.procs(x.data() + at, 1200);
    }
    peak = tp.read_();
    loud = lm.momentary();
  };
  float peak = 0, loud = 0;
  measure(peak, loud);
  std::atomic<int32_t> bad{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      float p = 0, l = 0;
      measure(p, l);
      // Exact comparison is right here because the threads run the same arithmetic on the same
      // samples.
      if (p != peak || l != loud) ++bad;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
