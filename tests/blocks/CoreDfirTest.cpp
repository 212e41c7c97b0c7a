// CoreDfir and its crossfade CoreDfxf: the level-to-weight table (uniform
// grid, degenerate tables give a constant weight), the smoothing and level
// period, and the whole engine against direct convolutions with the kernel
// sets' files.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "engine/blocks/CoreDfir.h"
#include "engine/dsp/CoreScnf.h"
#include "engine/runtime/ListUtil.h"
#include "tests/support/NaiveRef.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavImage.h"

namespace {

// A crossfade with the level and weight lists as the engine reads them.
struct Xfade {
  CoreDfxf x;
  Xfade(const char* levels, const char* weights, int32_t smoothing = 0, int32_t period = 0) {
    CoreVect<double> l, w;
    numlistn(CoreStrg(levels), l, 0.0);
    numlistn(CoreStrg(weights), w, 0.0);
    x.init_(l, w, smoothing, period);
  }
};

}  // namespace

TEST(CoreDfxf, WeightTable) {
  struct Case {
    const char* label;
    const char* levels;
    const char* weights;
    double db;
    double expected;
  };
  const Case cases[] = {
      {"below the first level", "-60;0", "0;1", -80, 0.0},
      {"at the first level", "-60;0", "0;1", -60, 0.0},
      {"halfway", "-60;0", "0;1", -30, 0.5},
      {"a quarter", "-60;0", "0;1", -45, 0.25},
      {"at the last level", "-60;0", "0;1", 0, 1.0},
      {"above the last level", "-60;0", "0;1", 12, 1.0},
      {"silence reads -1000 dB", "-60;0", "0;1", -1000, 0.0},
      {"inner levels do not count: the grid is uniform", "-60;-50;0", "0;0.5;1", -30, 0.5},
      {"missing weights read the last", "-60;-30;0", "0;1", -15, 1.0},
      {"one level: the first weight", "-20", "0.3;0.9", 10, 0.3},
      {"first level above the last: the first weight", "0;-60", "0.4;1", -30, 0.4},
      {"equal levels: the first weight", "-6;-6", "0.7;1", -6, 0.7},
      {"no levels, no weights", "NULL", "NULL", -30, 0.0},
      {"degenerate without weights", "5", "0", 0, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    const Xfade f(k.levels, k.weights);
    EXPECT_NEAR(f.x.target(k.db), k.expected, 1e-12);
  }
}

// The level is read from the left input every period + 1 frames (the first
// at frame 0) and smoothed once per reading with 1 / smoothing; every frame
// mixes the two outputs with the current weight.
TEST(CoreDfxf, PeriodAndSmoothing) {
  const int32_t n = 12;
  std::vector<double> in(n, 1.0), right(n, 0.0), a0(n, 2.0), a1(n, 2.0), b0(n, 4.0), b1(n, 4.0);
  // The left input is loud (weight 1) only at frames 0 and 6.
  for (int32_t i = 0; i < n; ++i) in[static_cast<size_t>(i)] = (i == 0 || i == 6) ? 1.0 : 1e-9;
  struct Case {
    const char* label;
    int32_t smoothing, period;
    std::vector<double> w;  // the weight in force at each frame
  };
  const Case cases[] = {
      {"period 0: every frame", 0, 0, {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
      {"period 2: frames 0, 3, 6, 9", 0, 2, {1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0}},
      {"smoothing 4, period 5", 4, 5, {0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.4375, 0.4375, 0.4375, 0.4375, 0.4375, 0.4375}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    Xfade f("-60;0", "0;1", k.smoothing, k.period);
    CoreDfxf& x = f.x;
    std::vector<double> l = in, r = right;
    double* out[2] = {l.data(), r.data()};
    double* y0[2] = {a0.data(), a1.data()};
    double* y1[2] = {b0.data(), b1.data()};
    // Two calls: the countdown and the weight carry over.
    x.procs(out, y0, y1, 5, 2);
    double* out2[2] = {l.data() + 5, r.data() + 5};
    double* y02[2] = {a0.data() + 5, a1.data() + 5};
    double* y12[2] = {b0.data() + 5, b1.data() + 5};
    x.procs(out2, y02, y12, n - 5, 2);
    for (int32_t i = 0; i < n; ++i) {
      const double w = k.w[static_cast<size_t>(i)];
      EXPECT_NEAR(l[static_cast<size_t>(i)], 2.0 * (1 - w) + 4.0 * w, 1e-12) << "frame " << i;
      EXPECT_NEAR(r[static_cast<size_t>(i)], 2.0 * (1 - w) + 4.0 * w, 1e-12) << "frame " << i;
    }
  }
}

namespace {

// Three kernel sets read from stereo files, each a leaf of one file.
struct Engine {
  TempDir dir;
  CoreHndl<CorePool> pool{new CorePool()};
  std::vector<std::vector<std::vector<double>>> kernels;
  CoreDfir e{3, 2};

  Engine(int32_t block, bool variable) {
    CoreList<nmtext> map;
    for (int k = 0; k < 3; ++k) {
      kernels.push_back({testsig::noise(200, static_cast<uint32_t>(10 + 2 * k), 0.5),
                         testsig::noise(200, static_cast<uint32_t>(11 + 2 * k), 0.5)});
      const std::string f = "k" + std::to_string(k) + ".wav";
      std::ofstream(dir / f, std::ios::binary) << testsig::wavF64(kernels.back());
      const std::string key = "S" + std::to_string(k);
      map.insnm(CoreStrg((key + "OUTPUT").c_str()))->value = CoreStrg(f.c_str());
    }
    for (int k = 0; k < 3; ++k) {
      const std::string key = "S" + std::to_string(k);
      CoreDfir::Set& s = e.set(k);
      s.selector = ksetbld2(pool, CoreHndl<CoreFsys>(), 48000, 200, e.set(0).nodes, map, CoreStrg(key.c_str()),
                            CoreStrg(key.c_str()), CoreStrg("OUTPUT"), CoreStrg((dir.path() + "/").c_str()), 0, 0, 0);
      for (auto& c : s.conv) c = CoreHndl<CoreScnv>(new CoreScnf(pool, 200, block, 256, 4, variable));
    }
  }
};

}  // namespace

// A signal of steady magnitude holds the weight; the output is the weighted
// sum of the direct convolutions with sets 0 and 1 (set 2 takes no part).
TEST(CoreDfir, CrossfadesTheFirstTwoSets) {
  struct Case {
    const char* label;
    double amp;
    double w;
  };
  const Case cases[] = {{"-80 dB: set 0", 1e-4, 0.0},
                        {"-60 dB: set 0", 1e-3, 0.0},
                        {"-30 dB: halfway", std::pow(10.0, -1.5), 0.5},
                        {"-15 dB", std::pow(10.0, -0.75), 0.75},
                        {"0 dB: set 1", 1.0, 1.0},
                        {"+6 dB: set 1", 2.0, 1.0}};
  for (bool variable : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.label) + (variable ? " variable" : " fixed"));
      Engine g(64, variable);
      g.e.setup(CoreStrg("-60;0"), CoreStrg("0;1"), 48000, 0.0, 0.001, g.pool, 64);
      std::vector<double> x0(1024), x1 = testsig::noise(1024, 5, k.amp);
      for (size_t i = 0; i < x0.size(); ++i) x0[i] = (i * 7 % 3 == 0 ? k.amp : -k.amp);
      std::vector<double> y0 = x0, y1 = x1;
      const auto sizes = testsig::blockSizes(1024, variable ? testsig::kRandom : testsig::kBlocks, 64, 3);
      size_t at = 0;
      for (int32_t n : sizes) {
        double* ch[2] = {y0.data() + at, y1.data() + at};
        g.e.procs(ch, n);
        at += static_cast<size_t>(n);
      }
      EXPECT_NEAR(g.e.crossfade().weight(), k.w, 1e-9);
      for (int c = 0; c < 2; ++c) {
        const auto& x = c == 0 ? x0 : x1;
        const auto a = naive::conv(x, g.kernels[0][static_cast<size_t>(c)]);
        const auto b = naive::conv(x, g.kernels[1][static_cast<size_t>(c)]);
        std::vector<double> ref(x.size());
        for (size_t i = 0; i < x.size(); ++i) ref[i] = (1 - k.w) * a[i] + k.w * b[i];
        EXPECT_LE(naive::relerr(c == 0 ? y0 : y1, ref), 1e-9) << "channel " << c;
      }
    }
  }
}

// Sets without a selector or convolvers contribute silence; fewer than two
// sets leave the signal alone.
TEST(CoreDfir, MissingPartsAreSilentAndOneSetDoesNothing) {
  CoreHndl<CorePool> pool(new CorePool());
  {
    CoreDfir e(2, 0);
    e.setup(CoreStrg("-60;0"), CoreStrg("0;1"), 48000, 0.0, 0.0, pool, 16);
    std::vector<double> l(16, 0.5), r(16, -0.5);
    double* ch[2] = {l.data(), r.data()};
    e.procs(ch, 16);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(l[i] + r[i], 0.0);
    for (double v : l) EXPECT_EQ(v, 0.0);
  }
  {
    CoreDfir e(1, 0);
    e.setup(CoreStrg("-60;0"), CoreStrg("0;1"), 48000, 0.0, 0.0, pool, 16);
    std::vector<double> l(16, 0.5), r(16, -0.5);
    double* ch[2] = {l.data(), r.data()};
    e.procs(ch, 16);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(l[i], 0.5);
  }
}
