#include "engine/dsp/Core7.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/dsp/CoreBusx.h"
#include "engine/dsp/CoreFrti.h"
#include "engine/dsp/CoreFrtn.h"
#include "engine/dsp/CoreFrtt.h"
#include "engine/dsp/CoreBusx.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/NaiveRef.h"
#include "tests/support/Signals.h"

using naive::conv;
using naive::relerr;

namespace {

struct Plan {
  const char* label;
  int32_t K;
  int32_t type, bb, dsp;
  bool zl;
  int32_t maxbuf, hint, growth;
  bool fixed, buffered;
  int32_t pattern;  // 0 aligned blocks, 1 single samples, 2 random sizes
  int32_t threadMode;
};

// options: the engine options of plan p, whose modes are numbers as a
// configuration gives them.
Core7::Options options(const Plan& p) {
  return {.head = static_cast<Core7::Head>(p.type), .blockBuffer = p.bb, .dspBuffer = p.dsp, .zeroLatency = p.zl,
          .maxBuffer = p.maxbuf, .growth = static_cast<Core7::Growth>(p.hint), .growthCap = p.growth,
          .fixed = p.fixed, .buffered = p.buffered};
}

// run: convolves x through an engine of plan p (row 0) and returns the output.
std::vector<double> run(const Plan& p, const std::vector<double>& k, const std::vector<double>& x,
                        int32_t* latency, std::string* names = nullptr) {
  CorePool pool;
  auto e = std::make_unique<Core7>(&pool, 0, nullptr, nullptr, nullptr);
  e->rows_(p.K, nullptr, -1, -1, 0, 1, p.threadMode, -1);
  EXPECT_TRUE(e->confg(options(p)));
  EXPECT_TRUE(e->setkn(k.data(), 0, false));
  *latency = e->ltncy();
  if (names != nullptr)
    for (int32_t i = 0; i < e->segcount(); ++i) *names += std::string(e->segat(i)->name().text()) + " ";
  const int32_t head = (p.bb >= 32 && Core7::rndp2(p.bb) < std::min(Core7::rndp2(p.dsp), 8192) && !p.fixed)
                           ? Core7::rndp2(p.bb)
                           : std::min(Core7::rndp2(p.dsp), 8192);
  std::vector<double> y(x.size(), 0.0);
  int64_t at = 0;
  for (int32_t n : testsig::blockSizes(static_cast<int64_t>(x.size()), p.pattern, head, 7)) {
    if (p.buffered && !p.zl)
      e->procb(x.data() + at, y.data() + at, n);
    else
      e->procs(x.data() + at, y.data() + at, n, 0);
    at += n;
  }
  return y;
}

TEST(Core7, MatchesNaiveConvolutionAcrossPlans) {
  // The latency column: a buffered plan without zero latency is late by its
  // first block; every other plan is not late at all.
  const struct {
    Plan p;
    int32_t latency;
  } rows[] = {
      {{"hint0 fixed aligned", 1000, 0, 0, 256, false, 0, 0, 2, true, false, 0, 0}, 0},
      {{"hint1 aligned", 20000, 0, 0, 512, false, 8192, 1, 2, true, false, 0, 0}, 0},
      {{"hint1 buffered random", 20000, 0, 0, 512, false, 8192, 1, 2, true, true, 2, 0}, 512},
      {{"hint2 zero latency random", 30000, 0, 0, 256, true, 16384, 2, 4, true, false, 2, 0}, 0},
      {{"hint3 buffered random", 5000, 0, 0, 128, false, 4096, 3, 8, true, true, 2, 0}, 128},
      {{"hint3 short kernel buffered", 100, 0, 0, 256, false, 4096, 3, 4, true, true, 2, 0}, 256},
      {{"hint3 short kernel aligned", 200, 0, 0, 256, false, 1024, 3, 2, true, false, 0, 0}, 0},
      {{"hint3 maxbuffer 0 aligned", 3000, 0, 0, 256, false, 0, 3, 2, true, false, 0, 0}, 0},
      {{"type0 zero latency single", 3000, 0, 64, 1024, true, 0, 0, 2, false, false, 1, 0}, 0},
      {{"type1 zero latency random", 2000, 1, 32, 512, true, 0, 0, 2, false, false, 2, 0}, 0},
      {{"type2 aligned", 10000, 2, 64, 1024, false, 0, 0, 2, false, false, 0, 0}, 0},
      {{"type2 buffered single", 1500, 2, 64, 1024, false, 0, 0, 2, false, true, 1, 0}, 64},
      {{"type1 tail deferred aligned", 6000, 1, 64, 1024, false, 0, 0, 2, false, false, 0, 1}, 0},
      {{"type2 tail deferred zero latency", 6000, 2, 32, 2048, true, 0, 0, 2, false, false, 2, 1}, 0},
      {{"one tap zero latency single", 1, 0, 0, 64, true, 0, 0, 2, true, false, 1, 0}, 0},
      {{"non-fixed small maxbuffer", 700, 0, 16, 256, false, 100, 2, 2, false, false, 0, 0}, 0},
  };
  for (const auto& [p, expectedLatency] : rows) {
    SCOPED_TRACE(p.label);
    const auto k = testsig::noise(p.K, 11);
    const auto x = testsig::sparse(p.K + 5000, 700, 40, 3);
    int32_t latency = -1;
    const auto y = run(p, k, x, &latency);
    EXPECT_EQ(latency, expectedLatency);
    EXPECT_LE(relerr(y, conv(x, k), latency), 1e-9);
  }
}

TEST(Core7, LongKernelZeroLatencyRandomCalls) {
  const Plan p{"200k taps", 200000, 2, 64, 8192, true, 0, 0, 2, false, false, 2, 0};
  const auto k = testsig::noise(p.K, 5);
  const auto x = testsig::sparse(p.K + 9000, 300, 20, 9);
  int32_t latency = -1;
  const auto y = run(p, k, x, &latency);
  EXPECT_EQ(latency, 0);
  EXPECT_LE(relerr(y, conv(x, k)), 1e-9);
}

TEST(Core7, PlanLayouts) {
  struct Row {
    Plan p;
    const char* names;
    int32_t block;
  } rows[] = {
      {{"", 70000, 0, 0, 512, false, 65536, 1, 2, true, true, 0, 0},
       "00000512N 00001024N 00002048N 00004096N 00008192N 00016384N 00032768N 00065536N ", 512},
      {{"", 5000, 2, 64, 1024, false, 0, 0, 2, false, true, 0, 0}, "00000064N 00000256N 00001024N ", 64},
      {{"", 5000, 2, 16, 1024, false, 0, 0, 2, false, true, 0, 0}, "00001024N ", 1024},
      {{"", 50000, 0, 0, 20000, false, 0, 0, 2, true, true, 0, 0}, "00008192N ", 8192},
      {{"", 3000, 0, 64, 512, true, 0, 0, 2, false, true, 0, 0}, "00000064N 00000064Z 00000512N ", 0},
      {{"", 3000, 1, 64, 512, false, 0, 0, 2, false, false, 0, 2}, "00000064N 00000128N 00000256N 00000512T ", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.names);
    CorePool pool;
    Core7 e(&pool, 0, nullptr, nullptr, nullptr);
    e.rows_(r.p.K, nullptr, -1, -1, 0, 1, r.p.threadMode, -1);
    e.confg(options(r.p));
    std::string names;
    for (int32_t i = 0; i < e.segcount(); ++i) names += std::string(e.segat(i)->name().text()) + " ";
    EXPECT_EQ(names, r.names);
    EXPECT_EQ(e.block(), r.block);
  }
  // The hint-1 plan: 512 (0..2), then (1..2) per size, the tail to the end.
  CorePool pool;
  Core7 e(&pool, 0, nullptr, nullptr, nullptr);
  e.rows_(70000, nullptr, -1, -1, 0, 1, 0, -1);
  e.confg({.blockBuffer = 0, .dspBuffer = 512, .maxBuffer = 65536, .growth = Core7::Growth::doubling, .fixed = true,
           .buffered = true});
  auto* s0 = dynamic_cast<CoreFrtn*>(e.segat(0).get());
  auto* s7 = dynamic_cast<CoreFrtn*>(e.segat(7).get());
  ASSERT_NE(s0, nullptr);
  ASSERT_NE(s7, nullptr);
  EXPECT_EQ(s0->first(), 0);
  EXPECT_EQ(s0->end(), 2);
  EXPECT_EQ(s7->first(), 1);
  EXPECT_EQ(s7->end(), 2);  // ceil(70000 / 65536)
}

TEST(Core7, RefusedPlansOutputSilence) {
  struct Bad {
    const char* label;
    int32_t type, bb, dsp, maxbuf, hint, growth;
    bool fixed;
  } bad[] = {
      {"growth cap 3", 0, 0, 256, 4096, 2, 3, true},
      {"growth cap 1", 0, 0, 256, 4096, 3, 1, true},
      {"fixed maxbuffer below head", 0, 0, 256, 100, 2, 2, true},
      {"hint 3 fixed maxbuffer below head", 0, 0, 256, 128, 3, 2, true},
      {"hint 2 maxbuffer 0", 0, 0, 256, 0, 2, 2, true},
      {"unknown hint", 0, 0, 256, 4096, 7, 2, true},
      {"unknown type", 5, 64, 1024, 0, 0, 2, false},
  };
  const auto k = testsig::noise(2000, 1);
  const auto x = testsig::noise(1024, 2);
  for (const auto& b : bad) {
    SCOPED_TRACE(b.label);
    CorePool pool;
    Core7 e(&pool, 0, nullptr, nullptr, nullptr);
    e.rows_(2000, nullptr, -1, -1, 0, 1, 0, -1);
    EXPECT_FALSE(e.confg({.head = static_cast<Core7::Head>(b.type), .blockBuffer = b.bb, .dspBuffer = b.dsp,
                          .maxBuffer = b.maxbuf, .growth = static_cast<Core7::Growth>(b.hint), .growthCap = b.growth,
                          .fixed = b.fixed, .buffered = true}));
    EXPECT_TRUE(e.refused());
    EXPECT_EQ(e.ltncy(), 0);
    e.setkn(k.data(), 0, false);
    std::vector<double> y(1024, 5.0);
    e.procs(x.data(), y.data(), 256, 0);
    e.procb(x.data() + 256, y.data() + 256, 768);
    for (double v : y) ASSERT_EQ(v, 0.0);
  }
}

TEST(Core7, HintOneWithoutRoomToGrowAppliesEachRangeOnce) {
  // maxbuffer equal to the head: one segment, not the head range twice.
  const Plan p{"", 3000, 0, 0, 256, false, 256, 1, 2, true, false, 0, 0};
  const auto k = testsig::noise(p.K, 4);
  const auto x = testsig::sparse(6000, 500, 10, 5);
  int32_t latency = 0;
  std::string names;
  const auto y = run(p, k, x, &latency, &names);
  EXPECT_EQ(names, "00000256N ");
  EXPECT_LE(relerr(y, conv(x, k)), 1e-9);
}

TEST(Core7, BufferedRunAddsExactlyOneBlock) {
  CorePool pool;
  Core7 e(&pool, 0, nullptr, nullptr, nullptr);
  const auto k = testsig::noise(600, 8);
  e.rows_(600, nullptr, -1, -1, 0, 1, 0, -1);
  e.confg({.blockBuffer = 0, .dspBuffer = 256, .fixed = true, .buffered = true});
  ASSERT_EQ(e.ltncy(), 256);
  e.setkn(k.data(), 0, false);
  const auto x = testsig::noise(2000, 9);
  std::vector<double> y(x.size());
  e.procb(x.data(), y.data(), 100);
  e.procb(x.data() + 100, y.data() + 100, 1900);
  for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(y[static_cast<size_t>(i)], 0.0);
  EXPECT_LE(relerr(y, conv(x, k), 256), 1e-9);
}

// Piecewise oracle for a kernel change at stream position T where every
// segment starts a partition: input before T with k1, from T with k2.
TEST(Core7, KernelChangeAtPartitionStartMatchesPiecewiseOracle) {
  const int32_t K = 5000;
  const auto k1 = testsig::noise(K, 21);
  const auto k2 = testsig::noise(K, 22);
  const auto x = testsig::sparse(16384 + 6000, 2000, 60, 23);
  for (bool zl : {false, true}) {
    SCOPED_TRACE(zl ? "zero latency" : "aligned");
    CorePool pool;
    Core7 e(&pool, 0, nullptr, nullptr, nullptr);
    e.rows_(K, nullptr, -1, -1, 0, 1, 0, -1);
    ASSERT_TRUE(e.confg({.head = Core7::Head::quadrupling, .blockBuffer = 64, .dspBuffer = 1024, .zeroLatency = zl}));
    e.setkn(k1.data(), 0, false);
    const int64_t T = 8192;  // a multiple of the largest partition
    std::vector<double> y(x.size());
    int64_t at = 0;
    bool changed = false;
    for (int32_t n : testsig::blockSizes(static_cast<int64_t>(x.size()), zl ? 2 : 0, 64, 3)) {
      while (n > 0) {
        if (at == T && !changed) {
          EXPECT_TRUE(e.setkn(k2.data(), 0, false));
          changed = true;
        }
        int32_t m = n;
        if (at < T && at + m > T) m = static_cast<int32_t>(T - at);
        e.procs(x.data() + at, y.data() + at, m, 0);
        at += m;
        n -= m;
      }
    }
    EXPECT_TRUE(changed);
    std::vector<double> ref;
    naive::convolve(x, k1, ref, 0, T);
    naive::convolve(x, k2, ref, T, -1);
    EXPECT_LE(relerr(y, ref), 1e-9);
  }
}

// A kernel handed over while the largest segment still holds an untaken one
// is queued, not lost: the newest queued kernel is delivered later.
TEST(Core7, KernelHandedOverWhileBusyIsQueuedNewestWins) {
  const int32_t K = 2048;
  const auto k1 = testsig::noise(K, 31);
  const auto k2 = testsig::noise(K, 32);
  const auto k3 = testsig::noise(K, 33);
  const auto k4 = testsig::noise(K, 34);
  CorePool pool;
  Core7 e(&pool, 0, nullptr, nullptr, nullptr);
  e.rows_(K, nullptr, -1, -1, 0, 1, 0, -1);
  ASSERT_TRUE(e.confg({.blockBuffer = 0, .dspBuffer = 256, .fixed = true}));  // one segment of 256
  EXPECT_TRUE(e.setkn(k1.data(), 0, false));
  EXPECT_FALSE(e.setkn(k2.data(), 0, false));  // k1 not yet taken by any partition
  EXPECT_TRUE(e.row(0)->queued());
  EXPECT_FALSE(e.setkn(k3.data(), 0, false));  // replaces k2 in the queue
  const auto x = testsig::sparse(6144, 3000, 0, 35);
  std::vector<double> y(x.size());
  // Block 0 takes k1; block 1 starts by delivering the queued k3.
  for (int64_t at = 0; at < static_cast<int64_t>(x.size()); at += 256) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(256, static_cast<int64_t>(x.size()) - at));
    e.procs(x.data() + at, y.data() + at, n, 0);
  }
  EXPECT_FALSE(e.row(0)->queued());
  std::vector<double> ref;
  naive::convolve(x, k1, ref, 0, 256);
  naive::convolve(x, k3, ref, 256, -1);
  EXPECT_LE(relerr(y, ref), 1e-9);
  // Null hands over silence.
  EXPECT_TRUE(e.setkn(nullptr, 0, false));
  e.reset(false);
  std::vector<double> z(2048, 1.0);
  e.procs(x.data(), z.data(), 2048, 0);
  for (double v : z) ASSERT_EQ(v, 0.0);
  (void)k4;
}

TEST(Core7, ResetKeepsKernelsUnlessCleared) {
  const int32_t K = 700;
  const auto k = testsig::noise(K, 41);
  const auto x = testsig::noise(1024, 42);
  CorePool pool;
  Core7 e(&pool, 0, nullptr, nullptr, nullptr);
  e.rows_(K, nullptr, -1, -1, 0, 1, 0, -1);
  ASSERT_TRUE(e.confg({.blockBuffer = 64, .dspBuffer = 256, .zeroLatency = true}));
  e.setkn(k.data(), 0, false);
  std::vector<double> y(1024);
  e.procs(x.data(), y.data(), 100, 0);
  e.reset(false);  // history gone, kernel kept: output as from a fresh start
  e.procs(x.data(), y.data(), 1024, 0);
  EXPECT_LE(relerr(y, conv(x, k)), 1e-9);
  e.reset(true);
  e.procs(x.data(), y.data(), 1024, 0);
  for (double v : y) ASSERT_EQ(v, 0.0);
}

TEST(Core7, RowsAreIndependent) {
  const int32_t K = 1500;
  const auto k0 = testsig::noise(K, 51);
  const auto k1 = testsig::noise(K, 52);
  const auto x0 = testsig::noise(4000, 53);
  const auto x1 = testsig::noise(4000, 54);
  CorePool pool;
  Core7 e(&pool, 0, nullptr, nullptr, nullptr);
  e.rows_(K, nullptr, -1, -1, 0, 2, 0, -1);
  ASSERT_TRUE(e.confg({.head = Core7::Head::doubling, .blockBuffer = 32, .dspBuffer = 512, .zeroLatency = true}));
  e.setkn(k0.data(), 0, false);
  e.setkn(k1.data(), 1, false);
  std::vector<double> y0(4000), y1(4000);
  int64_t at = 0;
  for (int32_t n : testsig::blockSizes(4000, 2, 32, 5)) {
    e.procs(x0.data() + at, y0.data() + at, n, 0);
    e.procs(x1.data() + at, y1.data() + at, n, 1);
    at += n;
  }
  EXPECT_LE(relerr(y0, conv(x0, k0)), 1e-9);
  EXPECT_LE(relerr(y1, conv(x1, k1)), 1e-9);
}

// A row outside the run and load sets costs no running state and no kernel
// row: the engine holds less than one running both rows by at least the
// tail's accumulator ring, that row stays silent and refuses kernels, and the
// running row's output keeps its bits.
TEST(Core7, RowsThatNeverRunHoldNoRunningState) {
  const int32_t S = 1024, K = S * 8;
  const auto k = testsig::noise(K, 55);
  const auto x = testsig::noise(3 * K, 56);
  for (const int32_t threadMode : {0, 1}) {
    SCOPED_TRACE(threadMode);
    auto play = [&](uint32_t rows, int64_t* held, std::vector<double>* y1) {
      CorePool pool;
      Core7 e(&pool, 0, nullptr, nullptr, nullptr);
      e.rows_(K, nullptr, -1, -1, 0, 2, threadMode, -1, rows, rows);
      EXPECT_TRUE(e.confg({.head = Core7::Head::doubling, .blockBuffer = 64, .dspBuffer = S}));
      *held = pool.allocated();
      EXPECT_TRUE(e.setkn(k.data(), 0, false));
      EXPECT_EQ(e.setkn(k.data(), 1, false), rows == 3u);
      std::vector<double> y0(x.size());
      y1->assign(x.size(), 1.0);
      for (size_t at = 0; at < x.size(); at += 64) {
        e.procs(x.data() + at, y0.data() + at, 64, 0);
        e.procs(x.data() + at, y1->data() + at, 64, 1);
      }
      return y0;
    };
    int64_t both = 0, one = 0;
    std::vector<double> silentOrNot;
    const auto want = play(3u, &both, &silentOrNot);
    const auto got = play(1u, &one, &silentOrNot);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(double) * got.size()), 0);
    EXPECT_TRUE(std::all_of(silentOrNot.begin(), silentOrNot.end(), [](double v) { return v == 0.0; }));
    const int64_t tailRing = int64_t{8} * 2 * S * static_cast<int64_t>(sizeof(double));
    EXPECT_GE(both - one, tailRing);
  }
}

// Segments whose partitions all lie past the kernel's end skip their work:
// an engine whose plan reaches past a 4096-tap kernel gives the bits of one
// whose kernel reaches into its tail (taps past 4096 zero, so no segment lies
// past it), kernel changes at odd moments and a reset included.
TEST(Core7, SegmentsPastTheKernelEndKeepTheBits) {
  const int32_t K = 4096, Long = 8192 + 1;
  const auto x = testsig::noise(6 * 8192 + 300, 57);
  std::vector<std::vector<double>> kernels;
  for (uint32_t seed = 58; seed < 61; ++seed) {
    auto k = testsig::noise(Long, seed);
    std::fill(k.begin() + K, k.end(), 0.0);
    kernels.push_back(k);
  }
  for (const int32_t threadMode : {0, 1}) {
    for (const int32_t pattern : {testsig::kBlocks, testsig::kRandom}) {
      SCOPED_TRACE(::testing::Message() << "thread mode " << threadMode << ", pattern " << pattern);
      auto play = [&](int32_t length) {
        CorePool pool;
        Core7 e(&pool, 0, nullptr, nullptr, nullptr);
        e.rows_(length, nullptr, -1, -1, 0, 1, threadMode, -1);
        // 64 .. 4096 and a tail of 8192
        EXPECT_TRUE(e.confg({.head = Core7::Head::doubling, .blockBuffer = 64, .dspBuffer = 8192}));
        e.setkn(kernels[0].data(), 0, false);
        std::vector<double> y(x.size());
        int64_t at = 0;
        int32_t call = 0;
        for (int32_t n : testsig::blockSizes(static_cast<int64_t>(x.size()), pattern, 64, 9)) {
          if (call % 53 == 20) e.setkn(kernels[static_cast<size_t>(call / 53 % 3)].data(), 0, false);
          if (call == 300) e.reset(false);
          e.procs(x.data() + at, y.data() + at, n, 0);
          at += n;
          ++call;
        }
        return y;
      };
      const auto want = play(Long);
      const auto got = play(K);
      EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(double) * got.size()), 0);
    }
  }
}

TEST(Core7, ChainModesSumSpectraIntoTheLastEngine) {
  const int32_t K = 1200;
  const auto ka = testsig::noise(K, 61);
  const auto kb = testsig::noise(K, 62);
  const auto kc = testsig::noise(K, 63);
  const auto x = testsig::noise(5000, 64);
  CorePool pool;
  Core7 a(&pool, 0, nullptr, nullptr, nullptr), b(&pool, 0, nullptr, nullptr, nullptr),
      c(&pool, 0, nullptr, nullptr, nullptr);
  for (Core7* e : {&a, &b, &c}) {
    e->rows_(K, nullptr, -1, -1, 0, 1, 0, -1);
    ASSERT_TRUE(e->confg({.blockBuffer = 0, .dspBuffer = 256, .maxBuffer = 1024, .growth = Core7::Growth::withinKernel,
                          .fixed = true}));
  }
  a.setmd(0, nullptr);
  b.setmd(1, &a);
  c.setmd(2, &a);
  a.setkn(ka.data(), 0, false);
  b.setkn(kb.data(), 0, false);
  c.setkn(kc.data(), 0, false);
  std::vector<double> ya(x.size()), yb(x.size()), yc(x.size());
  for (int64_t at = 0; at + 256 <= static_cast<int64_t>(x.size()); at += 256) {
    a.procs(x.data() + at, ya.data() + at, 256, 0);
    b.procs(x.data() + at, yb.data() + at, 256, 0);
    c.procs(x.data() + at, yc.data() + at, 256, 0);
  }
  for (size_t i = 0; i < x.size(); ++i) {
    ASSERT_EQ(ya[i], 0.0);
    ASSERT_EQ(yb[i], 0.0);
  }
  std::vector<double> ref;
  naive::convolve(x, ka, ref);
  naive::convolve(x, kb, ref);
  naive::convolve(x, kc, ref);
  ref.resize(x.size() / 256 * 256);
  yc.resize(ref.size());
  EXPECT_LE(relerr(yc, ref), 1e-9);
}

TEST(Core7, BusSlotsCombineWithTheKernel) {
  const int32_t K = 1000;
  const auto k = testsig::noise(K, 71);
  const auto g = testsig::noise(300, 72);  // spectral slot: convolved with the kernel
  const auto h = testsig::noise(K, 73);    // sum slot: added in time
  const auto x = testsig::sparse(4096, 1500, 20, 74);
  struct Case {
    const char* label;
    bool spectral, sum;
  } cases[] = {{"no active slot", false, false}, {"spectral", true, false}, {"spectral and sum", true, true}};
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.label);
    CoreBusx bus(2);
    if (cs.spectral) bus.write(0, {g}, 0);
    if (cs.sum) bus.write(1, {h}, 0);
    CorePool pool;
    Core7 e(&pool, 0, &bus, nullptr, nullptr);
    e.rows_(K, nullptr, 0, 1, 0, 1, 0, 0);
    ASSERT_EQ(e.row(0)->L(), 4096);  // 3 x 999 + 1 rounded up
    ASSERT_TRUE(e.confg({.blockBuffer = 0, .dspBuffer = 256, .fixed = true}));
    EXPECT_TRUE(e.setkn(k.data(), 0, false));
    std::vector<double> kernel = k;
    if (cs.spectral) {  // the kernel convolved with the slot, cut to K samples
      kernel.assign(K, 0.0);
      for (int32_t i = 0; i < K; ++i)
        for (size_t j = 0; j < g.size() && static_cast<size_t>(i) + j < static_cast<size_t>(K); ++j)
          kernel[static_cast<size_t>(i) + j] += k[static_cast<size_t>(i)] * g[j];
    }
    kernel.resize(K);
    if (cs.sum)
      for (int32_t i = 0; i < K; ++i) kernel[static_cast<size_t>(i)] += h[static_cast<size_t>(i)];
    std::vector<double> y(x.size());
    for (int64_t at = 0; at < static_cast<int64_t>(x.size()); at += 256) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(256, static_cast<int64_t>(x.size()) - at));
      e.procs(x.data() + at, y.data() + at, n, 0);
    }
    EXPECT_LE(relerr(y, conv(x, kernel)), 1e-9);
  }
}

TEST(Core7, KernelFadeFromOptions) {
  const int32_t K = 512;
  std::vector<double> k(K, 1.0);
  CoreHndl<CorePool> ph(new CorePool());
  CoreSlot opts(ph);
  opts.rate = 48000;
  opts.fade = 1000;  // 1 ms: 48 samples
  opts.fadesm = 1;   // linear
  CoreBusx bus(1);
  Core7 e(ph.get(), 0, &bus, &opts, nullptr);
  e.rows_(K, nullptr, 0, 0, 0, 1, 0, -1);
  EXPECT_EQ(e.row(0)->fadeLength(), 48);
  ASSERT_TRUE(e.confg({.blockBuffer = 0, .dspBuffer = 1024, .fixed = true}));
  e.setkn(k.data(), 0, false);
  std::vector<double> x(1024, 0.0), y(1024);
  x[0] = 1.0;
  e.procs(x.data(), y.data(), 1024, 0);
  EXPECT_NEAR(y[0], 1.0, 1e-12);
  EXPECT_NEAR(y[K - 48], 1.0, 1e-12);  // first faded sample: table entry 0
  EXPECT_LT(std::fabs(y[K - 1]), 1e-12);
  EXPECT_NEAR(y[K], 0.0, 1e-12);
}

// The deferred tail (thread modes 0 and 1, no tail thread) spreads its late
// products over the next period; every product still reaches the same
// accumulator in the same order, so the output is bit-identical to the same
// plan made of plain segments only, also across kernel hand-overs and a
// reset.
TEST(Core7, DeferredTailIsBitIdenticalToThePlainPlan) {
  const int32_t K = 2048 * 12;
  const auto k1 = testsig::noise(K, 61);
  const auto k2 = testsig::noise(K, 62);
  const auto x = testsig::noise(2048 * 9 + 300, 63);
  const struct {
    const char* label;
    int32_t pattern;
  } calls[] = {{"aligned 64", testsig::kBlocks}, {"single samples", testsig::kSingles}, {"random sizes", testsig::kRandom}};
  // threadMode -1: the plain reference, every segment added as a plain one.
  auto run = [&](int32_t threadMode, int32_t pattern) {
    CorePool pool;
    Core7 e(&pool, 0, nullptr, nullptr, nullptr);
    e.rows_(K, nullptr, -1, -1, 0, 1, std::max(threadMode, 0), -1);
    if (threadMode >= 0) {
      // 64 .. 1024, tail 2048 x 11
      EXPECT_TRUE(e.confg({.head = Core7::Head::doubling, .blockBuffer = 64, .dspBuffer = 2048}));
      EXPECT_NE(dynamic_cast<CoreFrtt*>(e.segat(e.segcount() - 1).get()), nullptr);
    } else {
      e.addsg(0, 64, 0, 2, false);
      for (int32_t s = 128; s < 2048; s *= 2) e.addsg(0, s, 1, 2, false);
      e.addsg(0, 2048, 1, -1, false);
      EXPECT_EQ(dynamic_cast<CoreFrtt*>(e.segat(e.segcount() - 1).get()), nullptr);
    }
    e.setkn(k1.data(), 0, false);
    std::vector<double> y(x.size());
    int64_t at = 0;
    int32_t call = 0;
    bool wasReset = false;
    for (int32_t n : testsig::blockSizes(static_cast<int64_t>(x.size()), pattern, 64, 5)) {
      if (call % 97 == 40) e.setkn((call / 97) % 2 ? k1.data() : k2.data(), 0, false);
      if (at >= 2048 * 6 + 100 && !wasReset) {
        e.reset(false);  // mid-period: a late stage is pending
        wasReset = true;
      }
      e.procs(x.data() + at, y.data() + at, n, 0);
      at += n;
      ++call;
    }
    return y;
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.label);
    const auto want = run(-1, c.pattern);
    for (const int32_t mode : {0, 1}) {
      const auto got = run(mode, c.pattern);
      EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(double) * got.size()), 0) << "thread mode " << mode;
    }
  }
}

// The deferred tail keeps two kernel slots per row, where its late stage
// would hold a third: a hand-over that finds none free finishes the late
// stage at once. Kernels handed over at every call (as a program's kernel
// tree does while it settles after a load) and at odd cadences give the bits
// of the same plan made of plain segments, with every hand-over taken or
// queued as there, and neither the hand-overs nor the calls allocate.
TEST(Core7, DeferredTailHandsOverWithTwoKernelSlots) {
  const int32_t K = 2048 * 12;
  const std::vector<double> kernels[] = {testsig::noise(K, 81), testsig::noise(K, 82), testsig::noise(K, 83)};
  const auto x = testsig::noise(2048 * 9 + 300, 84);
  const struct {
    const char* label;
    int32_t pattern;
    int32_t every;  // a hand-over before every so many calls
  } cases[] = {{"aligned 64, every call", testsig::kBlocks, 1},
               {"random sizes, every call", testsig::kRandom, 1},
               {"aligned 64, every 5th call", testsig::kBlocks, 5},
               {"single samples, every 61st call", testsig::kSingles, 61}};
  struct Run {
    std::vector<double> y;
    std::vector<bool> taken;
    int32_t slots = 0;       // the tail's kernel slots of row 0
    int64_t allocated = 0;   // allocations by the hand-overs and calls
  };
  // threadMode -1: the plain reference, every segment added as a plain one.
  auto run = [&](int32_t threadMode, int32_t pattern, int32_t every) {
    CorePool pool;
    Core7 e(&pool, 0, nullptr, nullptr, nullptr);
    e.rows_(K, nullptr, -1, -1, 0, 1, std::max(threadMode, 0), -1);
    if (threadMode >= 0) {
      EXPECT_TRUE(e.confg({.head = Core7::Head::doubling, .blockBuffer = 64, .dspBuffer = 2048}));
    } else {
      e.addsg(0, 64, 0, 2, false);
      for (int32_t s = 128; s < 2048; s *= 2) e.addsg(0, s, 1, 2, false);
      e.addsg(0, 2048, 1, -1, false);
    }
    const CoreHndl<CoreFrts> tail = e.segat(e.segcount() - 1);
    EXPECT_EQ(dynamic_cast<CoreFrtt*>(tail.get()) != nullptr, threadMode >= 0);
    e.setkn(kernels[0].data(), 0, false);
    Run r;
    r.slots = tail->bank()->slots(0);
    r.y.assign(x.size(), 0.0);
    const auto sizes = testsig::blockSizes(static_cast<int64_t>(x.size()), pattern, 64, 9);
    r.taken.reserve(sizes.size());
    int64_t at = 0;
    int32_t call = 0;
    AllocGuard guard;
    for (int32_t n : sizes) {
      if (call % every == 0) r.taken.push_back(e.setkn(kernels[(call / every) % 3].data(), 0, false));
      e.procs(x.data() + at, r.y.data() + at, n, 0);
      at += n;
      ++call;
    }
    guard.disarm();
    r.allocated = guard.count();
    return r;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Run want = run(-1, c.pattern, c.every);
    EXPECT_EQ(want.allocated, 0);
    for (const int32_t mode : {0, 1}) {
      SCOPED_TRACE(mode);
      const Run got = run(mode, c.pattern, c.every);
      EXPECT_EQ(got.slots, 2);
      EXPECT_EQ(got.taken, want.taken);
      EXPECT_EQ(std::memcmp(got.y.data(), want.y.data(), sizeof(double) * got.y.size()), 0);
      EXPECT_EQ(got.allocated, 0);
    }
  }
}

// Linked engines share the deferred tail's bank: a row one engine runs keeps
// two slots; a row both run (the right engine of a pair playing mono runs the
// left kernel's row too, its partitions not in step with the left one's, so
// finishing one engine's late stage need not free a slot) has the third slot
// of before, from the start or from when the second engine starts running it.
TEST(Core7, DeferredTailBankRowRunByTwoEnginesKeepsThreeSlots) {
  const int32_t K = 2048 * 6;
  const auto k = testsig::noise(K, 91);
  const Core7::Options o{.head = Core7::Head::doubling, .blockBuffer = 64, .dspBuffer = 2048};
  const struct {
    const char* label;
    uint32_t rightRuns;  // the rows the right engine runs when made
    bool monoLater;      // it starts running row 0 after a few blocks
    int32_t before0, after0;
  } cases[] = {{"right engine runs row 1", 2u, false, 2, 2},
               {"right engine runs both rows from the start", 3u, false, 3, 3},
               {"right engine starts running row 0 mid-period", 2u, true, 2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CorePool pool;
    CoreSema lock;
    Core7 left(&pool, 0, nullptr, nullptr, &lock);
    left.rows_(K, nullptr, -1, -1, 0, 2, 0, -1, 1u, 1u);
    ASSERT_TRUE(left.confg(o));
    Core7 right(&pool, 0, nullptr, nullptr, &lock);
    right.rows_(K, &left, -1, -1, 0, 2, 0, -1, c.rightRuns, 2u);
    ASSERT_TRUE(right.confg(o));
    const CoreHndl<CoreFrts> tail = left.segat(left.segcount() - 1);
    ASSERT_EQ(tail->bank().get(), right.segat(right.segcount() - 1)->bank().get());
    EXPECT_EQ(tail->bank()->slots(0), c.before0);
    EXPECT_EQ(tail->bank()->slots(1), 2);
    left.setkn(k.data(), 0, false);
    right.setkn(k.data(), 1, false);
    const auto x = testsig::noise(2048 * 3, 92);
    std::vector<double> yl(64), yr(64);
    for (int32_t at = 0; at < static_cast<int32_t>(x.size()); at += 64) {
      if (c.monoLater && at == 2048 + 640) {
        ASSERT_TRUE(right.runrw(0));
      }
      left.procs(x.data() + at, yl.data(), 64, 0);
      right.procs(x.data() + at, yr.data(), 64, right.runs(0) ? 0 : 1);
    }
    EXPECT_EQ(tail->bank()->slots(0), c.after0);
    EXPECT_EQ(tail->bank()->slots(1), 2);
  }
}

// No block of the deferred tail carries the whole late stage: after the
// boundary's own product, each 64-sample block of the next period makes at
// most one of the remaining products, and the stage is still open halfway.
TEST(Core7, DeferredTailSpreadsItsLateProductsOverThePeriod) {
  for (const int32_t threadMode : {0, 1}) {
  SCOPED_TRACE(threadMode);
  const int32_t S = 2048, e = 20;
  const int32_t K = S * e;
  CorePool pool;
  Core7 eng(&pool, 0, nullptr, nullptr, nullptr);
  eng.rows_(K, nullptr, -1, -1, 0, 1, threadMode, -1);
  ASSERT_TRUE(eng.confg({.head = Core7::Head::doubling, .blockBuffer = 64, .dspBuffer = S}));
  const auto k = testsig::noise(K, 71);
  eng.setkn(k.data(), 0, false);
  auto* tail = dynamic_cast<CoreFrtt*>(eng.segat(eng.segcount() - 1).get());
  ASSERT_NE(tail, nullptr);
  const auto x = testsig::noise(3 * S, 72);
  std::vector<double> y(64);
  int32_t worstStep = 0, halfway = -2;
  for (int32_t at = 0; at < 3 * S; at += 64) {
    const int32_t before = tail->lateDone(0);
    eng.procs(x.data() + at, y.data(), 64, 0);
    const int32_t after = tail->lateDone(0);
    // A stage that completes in this block restarts the count.
    if (before >= 0 && after >= before && at % S != S - 64) worstStep = std::max(worstStep, after - before);
    if (at == S + S / 2) halfway = after;
  }
  // The first block after the completion makes index 1 (the boundary's
  // product) on top of index 0 made at the completion.
  EXPECT_LE(worstStep, 1);
  EXPECT_GT(halfway, 2);
  EXPECT_LT(halfway, e);
  }
}

// ringSizes: the accumulator entries of row 0 of each segment of the engine
// ("-" for a segment without a ring), space-separated.
std::string ringSizes(Core7& e) {
  std::string out;
  for (int32_t i = 0; i < e.segcount(); ++i) {
    const auto* fft = dynamic_cast<const CoreFrtn*>(e.segat(i).get());
    out += (fft != nullptr ? std::to_string(fft->ringSize(0)) : std::string("-")) + " ";
  }
  return out;
}

// A segment's accumulator ring holds the outputs in flight at once, whatever
// the host block: e-1 entries for a plain segment, e-2 for a tail (which
// makes a completed partition's later products in the next period), at least
// one; not the e of before. A plan's last segment is its tail.
TEST(Core7, AccumulatorRingsFollowThePlan) {
  const struct {
    Plan p;
    const char* names;
    const char* entries;
  } rows[] = {
      // The Room program's plan at 1024 frames: 1024 (0..2), 2048 and 4096
      // (1..2), the tail 8192 (1..8).
      {{"doubling to 8192", 65536, 0, 0, 1024, false, 8192, 1, 2, true, false, 0, 0},
       "00001024N 00002048N 00004096N 00008192N ", "1 1 1 6 "},
      {{"quadrupling", 5000, 2, 64, 1024, false, 0, 0, 2, false, true, 0, 0}, "00000064N 00000256N 00001024N ",
       "3 3 3 "},
      {{"one segment", 50000, 0, 0, 20000, false, 0, 0, 2, true, true, 0, 0}, "00008192N ", "5 "},
      {{"one partition", 100, 0, 0, 256, false, 4096, 3, 4, true, true, 0, 0}, "00000256N ", "1 "},
      // Two sizes: 64 (0..8), the tail 512 (1..6).
      {{"zero latency", 3000, 0, 64, 512, true, 0, 0, 2, false, true, 0, 0}, "00000064N 00000064Z 00000512N ",
       "7 - 4 "},
      {{"tail thread mode", 3000, 1, 64, 512, false, 0, 0, 2, false, false, 0, 2},
       "00000064N 00000128N 00000256N 00000512T ", "1 1 1 4 "},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.p.label);
    CorePool pool;
    Core7 e(&pool, 0, nullptr, nullptr, nullptr);
    e.rows_(r.p.K, nullptr, -1, -1, 0, 1, r.p.threadMode, -1);
    ASSERT_TRUE(e.confg(options(r.p)));
    std::string names;
    for (int32_t i = 0; i < e.segcount(); ++i) names += std::string(e.segat(i)->name().text()) + " ";
    EXPECT_EQ(names, r.names);
    EXPECT_EQ(ringSizes(e), r.entries);
  }
}

// Rings of the plan's size give the bits of rings of e entries, at
// cadences where a ring's last product lands in the entry just output:
// partitions arriving whole in one pass (host blocks of the tail's partition
// and more), odd and single-sample calls, kernels handed over at every call
// (a hand-over that finds no free slot finishes the deferred tail's late
// stage at once), at the tail's boundaries or at odd cadences; plain plans,
// deferred tails, a head of four partitions.
TEST(Core7, AccumulatorRingsOfThePlanKeepTheBits) {
  const int32_t K = 2048 * 7 + 300;
  const std::vector<double> kernels[] = {testsig::noise(K, 101), testsig::noise(K, 102), testsig::noise(K, 103)};
  const auto x = testsig::noise(2048 * 10 + 77, 104);
  const struct {
    const char* label;
    int32_t plan;  // 0 deferred tail (64 .. 1024, 2048 x 8), 1 the same all plain, 2 quadrupling (64 x 4 ..)
    int32_t pattern;
    int32_t block;
    int32_t every;  // a hand-over before every so many calls
  } cases[] = {{"deferred, host block 64, every call", 0, testsig::kBlocks, 64, 1},
               // Hand-overs only at tail boundaries: right after a
               // completion, before the boundary's output.
               {"deferred, host block 64, at every tail boundary", 0, testsig::kBlocks, 64, 32},
               {"deferred, host block 1000, every 3rd call", 0, testsig::kBlocks, 1000, 3},
               {"deferred, host block 2048 (whole tail partitions), every call", 0, testsig::kBlocks, 2048, 1},
               {"deferred, host block 5000 (cut at the tail's size), every 2nd call", 0, testsig::kBlocks, 5000, 2},
               {"deferred, random sizes, every 5th call", 0, testsig::kRandom, 700, 5},
               {"deferred, single samples, every 61st call", 0, testsig::kSingles, 1, 61},
               {"plain, host block 64, every call", 1, testsig::kBlocks, 64, 1},
               {"plain, host block 4096, every call", 1, testsig::kBlocks, 4096, 1},
               {"plain, random sizes, every 4th call", 1, testsig::kRandom, 1500, 4},
               {"quadrupling, host block 256, every call", 2, testsig::kBlocks, 256, 1},
               {"quadrupling, random sizes, every 3rd call", 2, testsig::kRandom, 300, 3}};
  // wide: every ring at e entries, its count before it followed the plan.
  auto run = [&](int32_t plan, int32_t pattern, int32_t block, int32_t every, bool wide) {
    CorePool pool;
    Core7 e(&pool, 0, nullptr, nullptr, nullptr);
    e.rows_(K, nullptr, -1, -1, 0, 1, 0, -1);
    if (plan == 0) {
      EXPECT_TRUE(e.confg({.head = Core7::Head::doubling, .blockBuffer = 64, .dspBuffer = 2048}));
    } else if (plan == 1) {
      e.addsg(0, 64, 0, 2, false);
      for (int32_t s = 128; s < 2048; s *= 2) e.addsg(0, s, 1, 2, false);
      e.addsg(0, 2048, 1, -1, false);
    } else {
      EXPECT_TRUE(e.confg({.head = Core7::Head::quadrupling, .blockBuffer = 64, .dspBuffer = 4096}));
    }
    for (int32_t i = 0; i < e.segcount(); ++i)
      if (auto* fft = dynamic_cast<CoreFrtn*>(e.segat(i).get()); fft != nullptr && wide)
        fft->widen(fft->end() - fft->entries());
    std::vector<double> y(x.size(), 0.0);
    int64_t at = 0;
    int32_t call = 0;
    for (int32_t n : testsig::blockSizes(static_cast<int64_t>(x.size()), pattern, block, 13)) {
      if (call % every == 0) e.setkn(kernels[(call / every) % 3].data(), 0, false);
      e.procs(x.data() + at, y.data() + at, n, 0);
      at += n;
      ++call;
    }
    return std::make_pair(y, ringSizes(e));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto [want, wideSizes] = run(c.plan, c.pattern, c.block, c.every, true);
    const auto [got, sizes] = run(c.plan, c.pattern, c.block, c.every, false);
    EXPECT_NE(sizes, wideSizes);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(double) * got.size()), 0);
  }
}

}  // namespace
