// The FIR and Volterra kernel engine: the row-0 blend, the level-driven
// coordinate and the listening modes that pin it, the bypass path, the
// output offset, stepped coordinates, kernel access for engines that filter
// on their own, the peak position of the installed kernels, and the chains
// of rows of equal latency.
#include "engine/blocks/CoreVfir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/dsp/CoreScnf.h"
#include "engine/dsp/CoreScnp.h"
#include "engine/dsp/KsetBuild.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/NaiveRef.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavImage.h"

namespace {

using VfirChans = std::vector<std::vector<double>>;

constexpr int kTaps = 32;

// An engine of two channels and n coordinates whose row 0 (and, with
// `rows` 2, row 1) blends the kernels of `files` evenly spaced by
// coordinate 0, with single-block convolvers of kTaps.
struct VfirEngine {
  TempDir dir;
  CoreHndl<CorePool> pool{new CorePool()};
  std::vector<VfirChans> kernels;
  CoreVfir e;

  explicit VfirEngine(const std::vector<VfirChans>& ks, double factor = 0.0, double time = 0.0, int n = 1, int rows = 1,
                  bool partitioned = false, bool split = false)
      : kernels(ks), e(2, n, 0, rows - 1) {
    std::string list;
    for (size_t i = 0; i < ks.size(); ++i) {
      const std::string name = "k" + std::to_string(i) + ".wav";
      writeWavF64(dir / name, ks[i]);
      list += name + ";";
    }
    for (int r = 0; r < rows; ++r) {
      CoreList<nmtext> map;
      map.insnm(CoreStrg("KOUTPUT"))->value = CoreStrg(list.c_str());
      CoreSvcs* root = ksetbld2(pool, CoreHndl<CoreFsys>(), 48000, kTaps, e.row(0).nodes, map, CoreStrg("K"),
                                CoreStrg("K"), CoreStrg("OUTPUT"), CoreStrg((dir.path() + "/").c_str()), 0, 0, 0);
      EXPECT_NE(root, nullptr);
      e.setkn(r, root, pool, 48000, factor, time, 0);
      for (uint32_t c = 0; c < 2; ++c) {
        e.row(r).convs.at(c) = partitioned ? CoreHndl<CoreScnv>(new CoreScnf(pool, kTaps, kTaps, 0, 2, false))
                                           : CoreHndl<CoreScnv>(new CoreScnp(pool, kTaps));
      }
    }
    e.alloc(split);
  }
  // response: the outputs of impulses of 1 (left) and -1 (right) through
  // procd, one block of kTaps.
  VfirChans response(int32_t out = 0) {
    VfirChans ch(4, std::vector<double>(kTaps, 0.0));
    ch[0][0] = 1.0;
    ch[1][0] = -1.0;
    double* t[4] = {ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data()};
    e.procd(t, kTaps, out);
    return ch;
  }
  // block: one procd block of kTaps samples of constant level v.
  void block(double v) {
    std::fill(bl.begin(), bl.end(), v);
    std::fill(br.begin(), br.end(), v);
    double* t[2] = {bl.data(), br.data()};
    e.procd(t, kTaps, 0);
  }
  std::vector<double> bl = std::vector<double>(kTaps), br = std::vector<double>(kTaps);
  std::vector<double> current(int c) {
    std::vector<double> k(kTaps);
    e.kcopy(c, k.data(), kTaps);
    return k;
  }
};

VfirChans noiseKernel(uint32_t seed) {
  return {testsig::noise(kTaps, seed, 0.5), testsig::noise(kTaps, seed + 99, 0.5)};
}

}  // namespace

// The row-0 blend: with factor 1/4 and one step per 32-sample block, four
// constant steps (the first at the update) and then the factors 1/4, 1/2,
// 3/4 and 1, after which the loaded kernel equals the target exactly and
// the convolution uses it.
TEST(CoreVfir, BlendStepsEndExactlyOnTheNewKernel) {
  const VfirChans a = noiseKernel(1), b = noiseKernel(2);
  VfirEngine g({a, b}, 0.25, kTaps / 48000.0);
  ASSERT_EQ(g.e.blendon, 1);
  g.e.updkn(g.e.coords.at(0), 0);  // from silence to a, first step at once
  for (int i = 0; i < 12; ++i) g.block(0.0);
  ASSERT_EQ(g.e.blend->running, 0);
  ASSERT_EQ(g.current(0), a[0]);
  *g.e.coords.at(0) = 1.0;
  g.e.updkn(g.e.coords.at(0), 0);
  // Steps at the update and then one per block: the constant factor until
  // the position reaches 1, then 1/4, 1/2, 3/4 and 1.
  std::vector<double> ref = a[0];
  const double es[] = {0.25, 0.25, 0.25, 0.25, 0.25, 0.5, 0.75, 1.0};
  for (int step = 0; step < 8; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    if (step > 0) g.block(0.0);
    for (size_t i = 0; i < ref.size(); ++i) ref[i] = ref[i] * (1.0 - es[step]) + es[step] * b[0][i];
    const std::vector<double> k = g.current(0);
    for (size_t i = 0; i < ref.size(); ++i) ASSERT_NEAR(k[i], ref[i], 1e-15) << i;
    EXPECT_EQ(g.e.blend->running, step < 7 ? 1 : 0);
  }
  // Run out the blend: it ends on b exactly and stays there.
  for (int i = 0; i < 12; ++i) g.block(0.0);
  EXPECT_EQ(g.e.blend->running, 0);
  EXPECT_EQ(g.e.blend->position, 0.0);
  EXPECT_EQ(g.current(0), b[0]);
  EXPECT_EQ(g.current(1), b[1]);
  g.block(0.0);  // flush the convolver's tail
  const VfirChans y = g.response();
  for (int i = 0; i < kTaps; ++i) {
    EXPECT_NEAR(y[0][static_cast<size_t>(i)], b[0][static_cast<size_t>(i)], 1e-12);
    EXPECT_NEAR(y[1][static_cast<size_t>(i)], -b[1][static_cast<size_t>(i)], 1e-12);
  }
}

// A blend factor of 0 or 1 turns the blend off: an update loads the new
// kernel at once. A blend period below one sample steps on every block.
TEST(CoreVfir, BlendFactorsZeroAndOneSwitchAtOnceAndPeriodZeroStepsEveryBlock) {
  const VfirChans a = noiseKernel(3), b = noiseKernel(4);
  for (double factor : {0.0, 1.0}) {
    VfirEngine g({a, b}, factor, 1.0);
    EXPECT_EQ(g.e.blendon, 0);
    *g.e.coords.at(0) = 1.0;
    g.e.updkn(g.e.coords.at(0), 0);
    EXPECT_EQ(g.current(0), b[0]);
  }
  VfirEngine g({a, b}, 0.5, 0.0);
  ASSERT_EQ(g.e.blend->period, 0);
  g.e.updkn(g.e.coords.at(0), 0);  // e = 1/2 at once
  g.block(0.0);                    // 1/2: position 1
  g.block(0.0);                    // second phase: 1/2
  g.block(0.0);                    // 1: done
  EXPECT_EQ(g.e.blend->running, 0);
  EXPECT_EQ(g.current(0), a[0]);
}

// The level detector moves its coordinate to the loud kernel when the
// input rises above the threshold and back when it falls silent; the rows
// of the refresh range follow. Listening modes 1 and 100 hold the
// coordinate at 1 without measuring; mode 0 lets the detector take over.
TEST(CoreVfir, LevelDetectorMovesItsCoordinateAndListeningModesPinIt) {
  const VfirChans quiet = noiseKernel(5), loud = noiseKernel(6);
  VfirEngine g({quiet, loud});
  // Period 1 ms, attack 0.1 ms, release 1 ms, threshold -40 dB.
  g.e.setdt(new CoreVfdt(48000, 2, 0.001, 1, 0.1, 1.0, -40.0, 0, 0.0), 0, 1);
  ASSERT_EQ(g.e.levelc, 0);
  g.e.updkn(g.e.coords.at(0), 0);
  EXPECT_EQ(g.current(0), quiet[0]);
  EXPECT_NO_ALLOC({
    for (int i = 0; i < 8; ++i) g.block(1.0);  // 0 dB; the detector reloads the kernels
  });
  EXPECT_NEAR(*g.e.coords.at(0), 1.0, 1e-6);
  for (size_t i = 0; i < kTaps; ++i) EXPECT_NEAR(g.current(1)[i], loud[1][i], 1e-6);
  for (int i = 0; i < 40; ++i) g.block(0.0);
  EXPECT_EQ(*g.e.coords.at(0), 0.0);
  EXPECT_EQ(g.current(0), quiet[0]);

  for (int mode : {1, 100}) {
    SCOPED_TRACE(mode);
    g.e.lreq = mode;
    const int32_t countdown = g.e.detector->countdown;
    for (int i = 0; i < 10; ++i) g.block(0.0);
    EXPECT_EQ(*g.e.coords.at(0), 1.0);
    EXPECT_EQ(g.e.detector->countdown, countdown);
    g.e.updkn(g.e.coords.at(0), 0);  // the next update loads the pinned kernel
    EXPECT_EQ(g.current(0), loud[0]);
  }
  g.e.lreq = 0;
  for (int i = 0; i < 10; ++i) g.block(0.0);
  EXPECT_EQ(*g.e.coords.at(0), 0.0);
}

// The detector maps dB to the coordinate: (threshold - level) / threshold,
// clamped to 0..1; a level below 1e-50 counts as -1000 dB.
TEST(CoreVfdt, MapsLevelsToTheCoordinate) {
  struct Case {
    const char* label;
    double threshold, level, want;
  } cases[] = {
      {"at 0 dB, threshold -40", -40.0, 1.0, 1.0},
      {"at -20 dB, threshold -40", -40.0, 0.1, 0.5},
      {"at the threshold", -40.0, 0.01, 0.0},
      {"silence, negative threshold", -40.0, 0.0, 0.0},
      {"silence, positive threshold", 6.0, 0.0, 1.0},
      {"above 0 dB clamps", -40.0, 10.0, 1.0},
  };
  for (const Case& t : cases) {
    CoreVfdt d(48000, 2, 0.01, 1, 1.0, 1.0, t.threshold, 0, 0.0);
    EXPECT_NEAR(d.mapdb(t.level), t.want, 1e-12) << t.label;
  }
  // Coefficients reach 1 % of a step in the given times.
  CoreVfdt d(48000, 2, 0.01, 3, 2.0, 5.0, -10.0, 2, 100.0);
  EXPECT_NEAR(d.attack, std::pow(0.01, 1.0 / 96.0), 1e-15);
  EXPECT_NEAR(d.release, std::pow(0.01, 1.0 / 240.0), 1e-15);
  EXPECT_EQ(d.period, 480);
  EXPECT_EQ(d.coord, 2);
  EXPECT_EQ(d.hpon, 1);
}

// Bypass: the delayed input times the gain, nothing convolved; with output
// offset 2 the result goes to channels 2 and 3 and 0 and 1 stay as they
// were, with and without bypass.
TEST(CoreVfir, BypassAndOutputOffset) {
  const VfirChans k = noiseKernel(7);
  VfirEngine g({k});
  g.e.updkn(g.e.coords.at(0), 0);
  const VfirChans y = g.response(2);
  EXPECT_EQ(y[0][0], 1.0);
  EXPECT_EQ(y[1][0], -1.0);
  for (size_t i = 0; i < kTaps; ++i) {
    EXPECT_NEAR(y[2][i], k[0][i], 1e-12);
    EXPECT_NEAR(y[3][i], -k[1][i], 1e-12);
  }
  g.e.setbp(g.pool, 0.5, 5);
  VfirChans ch = {testsig::noise(kTaps, 1), testsig::noise(kTaps, 2), std::vector<double>(kTaps, 7.0),
              std::vector<double>(kTaps, 7.0)};
  const VfirChans in = ch;
  double* t[4] = {ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data()};
  g.e.procd(t, kTaps, 2);
  EXPECT_EQ(ch[0], in[0]);
  EXPECT_EQ(ch[1], in[1]);
  for (size_t i = 0; i < kTaps; ++i) {
    for (size_t c = 0; c < 2; ++c) EXPECT_EQ(ch[c + 2][i], i < 5 ? 0.0 : 0.5 * in[c][i - 5]) << c << " " << i;
  }
}

// A stepped coordinate picks the lower neighbour without crossfading.
TEST(CoreVfir, SteppedCoordinatePicksTheLowerKernel) {
  const VfirChans a = noiseKernel(8), b = noiseKernel(9);
  VfirEngine g({a, b});
  *g.e.coords.at(0) = 0.75;
  *g.e.stepped.at(0) = 1;
  g.e.updkn(g.e.coords.at(0), 0);
  EXPECT_EQ(g.current(0), a[0]);
  *g.e.stepped.at(0) = 0;
  g.e.updkn(g.e.coords.at(0), 0);
  for (size_t i = 0; i < kTaps; ++i) EXPECT_NEAR(g.current(0)[i], 0.25 * a[0][i] + 0.75 * b[0][i], 1e-12);
}

// For engines that filter on their own: kern0 runs the selector, kcopy
// zero-fills beyond the kernel and reads a missing channel as silence,
// updpn reloads on a pending update (listening mode 100: one impulse at the
// offset) or starts the blend, and setls reads the listening list.
TEST(CoreVfir, KernelAccessPendingUpdatesAndListeningList) {
  const VfirChans a = noiseKernel(10), b = noiseKernel(11);
  VfirEngine g({a, b});
  *g.e.coords.at(0) = 1.0;
  const double* k0 = g.e.kern0();
  ASSERT_NE(k0, nullptr);
  EXPECT_EQ(std::vector<double>(k0, k0 + kTaps), b[0]);
  std::vector<double> wide(kTaps + 8, 9.0);
  g.e.kcopy(1, wide.data(), static_cast<int32_t>(wide.size()));
  EXPECT_EQ(std::vector<double>(wide.begin(), wide.begin() + kTaps), b[1]);
  EXPECT_EQ(wide.back(), 0.0);
  g.e.kcopy(5, wide.data(), static_cast<int32_t>(wide.size()));
  EXPECT_EQ(wide, std::vector<double>(wide.size(), 0.0));

  EXPECT_FALSE(g.e.updpn(kTaps));  // nothing pending
  g.e.pending = 1;
  g.e.lmode = 100;
  g.e.offset = 7;
  g.e.impulse = 0.75;
  EXPECT_TRUE(g.e.updpn(kTaps));
  EXPECT_EQ(g.e.pending, 0);
  g.e.kcopy(0, wide.data(), kTaps);
  for (int i = 0; i < kTaps; ++i) EXPECT_EQ(wide[static_cast<size_t>(i)], i == 7 ? 0.75 : 0.0) << i;

  VfirEngine bl({a, b}, 0.5, 0.0);
  bl.e.pending = 1;
  EXPECT_TRUE(bl.e.updpn(kTaps));  // the blend's first step is due at once
  EXPECT_EQ(bl.e.blendrun, 1);
  for (int i = 0; i < 100000 && bl.e.blendrun != 0; ++i) bl.e.updpn(kTaps);
  ASSERT_EQ(bl.e.blendrun, 0) << "the blend never ended";
  EXPECT_EQ(bl.current(0), a[0]);

  g.e.setls(CoreStrg("1;100;0"), 2.0);
  ASSERT_EQ(g.e.listening().count(), 3u);
  EXPECT_EQ(*g.e.listening().at(1), 100.0);
  EXPECT_EQ(g.e.impulse, 2.0);
  g.e.setls(CoreStrg("NULL"), 1.0);
  ASSERT_EQ(g.e.listening().count(), 1u);
  EXPECT_EQ(*g.e.listening().at(0), 0.0);
}

// pkpos: the mean position (truncated after adding 0.05) of each leaf kernel's largest positive
// sample in channel 0 (0 for a kernel without one); only the linear row
// counts when it is present; -1 when no row is examined.
TEST(CoreVfir, PeakPositionOfTheInstalledKernels) {
  VfirChans p10(2, std::vector<double>(kTaps, 0.0)), p21 = p10, neg = p10;
  p10[0][10] = 0.5;
  p10[0][3] = -0.9;  // negative samples do not count
  p21[0][21] = 0.25;
  neg[0][4] = -1.0;
  VfirEngine g({p10, p21}, 0.0, 0.0, 1, 2);
  EXPECT_EQ(g.e.pkpos(), 15);  // (10 + 21) / 2 = 15.5
  VfirEngine h({p10, neg, p21});
  EXPECT_EQ(h.e.pkpos(), 10);  // (10 + 0 + 21) / 3
  CoreVfir none(2, 0, 1, 1);
  EXPECT_EQ(none.pkpos(), -1);
}

// With the split wiring row 0 runs alone through procd into channels 2 and
// 3 and the nonlinear rows through procn in place, row 1 writing: channels
// 0 and 1 carry x^2 and x^3 convolved with rows 1 and 2 (every row here
// shares one kernel set: each row blends the same files by coordinate 0).
TEST(CoreVfir, SplitWiringRunsTheLinearRowApart) {
  const VfirChans k = noiseKernel(12);
  VfirEngine g({k}, 0.0, 0.0, 1, 3, true, true);
  for (int r = 0; r < 3; ++r) g.e.updkn(g.e.coords.at(0), r);
  const size_t n = kTaps * 16;
  VfirChans ch = {testsig::noise(n, 3, 0.7), testsig::noise(n, 4, 0.7), std::vector<double>(n), std::vector<double>(n)};
  const VfirChans x = ch;
  for (size_t at = 0; at < n; at += kTaps) {
    double* t[4] = {ch[0].data() + at, ch[1].data() + at, ch[2].data() + at, ch[3].data() + at};
    g.e.procd(t, kTaps, 2);
    g.e.procn(t, kTaps);
  }
  for (size_t c = 0; c < 2; ++c) {
    std::vector<double> x2(n), x3(n), nl;
    for (size_t i = 0; i < n; ++i) {
      x2[i] = x[c][i] * x[c][i];
      x3[i] = x2[i] * x[c][i];
    }
    naive::convolve(x2, k[c], nl);
    naive::convolve(x3, k[c], nl);
    EXPECT_LE(naive::relerr(ch[c], nl), 1e-9) << c;
    EXPECT_LE(naive::relerr(ch[c + 2], naive::conv(x[c], k[c])), 1e-9) << c;
  }
}

namespace {

// A convolver that only has a latency and remembers the chain mode given.
class LatencyConv : public CoreScnv {
 public:
  explicit LatencyConv(int32_t latency) : latency_(latency) {}
  void setkn(const double*, int32_t) override {}
  int32_t ltncy() const override { return latency_; }
  void setmd(int32_t mode, CoreScnv* other) override {
    mode_ = mode;
    linked = other;
  }
  CoreScnv* linked = nullptr;

 private:
  int32_t latency_;
};

}  // namespace

// Rows whose convolvers have equal latencies form one chain per channel: the
// first leads (mode 0), the last closes (2), those between follow (1), all
// linked to the leader; a row of a latency no other row has stays alone (3).
// With the split wiring row 0 runs apart and joins no chain.
TEST(CoreVfir, RowsOfEqualLatencyShareOneChain) {
  constexpr int32_t kAbsent = -1;
  struct Case {
    const char* label;
    std::vector<int32_t> latency;  // per row; kAbsent: no convolver
    bool split;
    std::vector<int32_t> mode;     // per row (ignored for absent rows)
    std::vector<int32_t> leader;   // per row: the leading row, -1 unlinked
  };
  const Case cases[] = {
      {"all equal", {64, 64, 64}, false, {0, 1, 2}, {0, 0, 0}},
      {"a different row between", {64, 128, 64}, false, {0, 3, 2}, {0, -1, 0}},
      {"two chains interleaved", {64, 128, 64, 128}, false, {0, 0, 2, 2}, {0, 1, 0, 1}},
      {"all different", {32, 64, 128}, false, {3, 3, 3}, {-1, -1, -1}},
      {"a later chain only", {128, 64, 64, 64}, false, {3, 0, 1, 2}, {-1, 1, 1, 1}},
      {"an absent row inside a chain", {64, kAbsent, 64}, false, {0, 3, 2}, {0, -1, 0}},
      {"split: row 0 apart", {64, 64, 64}, true, {3, 0, 2}, {-1, 1, 1}},
      {"split: row 0 apart, two left", {64, 64}, true, {3, 3}, {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto rows = static_cast<int32_t>(c.latency.size());
    CoreVfir e(2, 1, 0, rows - 1);
    for (int32_t r = 0; r < rows; ++r)
      for (uint32_t ch = 0; ch < 2; ++ch)
        if (c.latency[static_cast<size_t>(r)] != kAbsent)
          e.row(r).convs.at(ch) = CoreHndl<CoreScnv>(new LatencyConv(c.latency[static_cast<size_t>(r)]));
    e.alloc(c.split);
    for (int32_t r = 0; r < rows; ++r) {
      if (c.latency[static_cast<size_t>(r)] == kAbsent) continue;
      for (int32_t ch = 0; ch < 2; ++ch) {
        auto* conv = static_cast<LatencyConv*>(e.conv(r, ch));
        const int32_t lead = c.leader[static_cast<size_t>(r)];
        EXPECT_EQ(conv->getmd(), c.mode[static_cast<size_t>(r)]) << "row " << r << " channel " << ch;
        EXPECT_EQ(conv->linked, lead < 0 ? nullptr : e.conv(lead, ch)) << "row " << r << " channel " << ch;
      }
    }
  }
}

// Three partitioned rows of one latency, chained: the sum of the
// convolutions of x, x^2 and x^3 comes out of one chain.
TEST(CoreVfir, ChainedRowsOfEqualLatencySumTheirConvolutions) {
  const VfirChans k = noiseKernel(21);
  VfirEngine g({k}, 0.0, 0.0, 1, 3, true, false);
  ASSERT_EQ(g.e.conv(0, 0)->getmd(), 0);
  ASSERT_EQ(g.e.conv(1, 0)->getmd(), 1);
  ASSERT_EQ(g.e.conv(2, 0)->getmd(), 2);
  for (int r = 0; r < 3; ++r) g.e.updkn(g.e.coords.at(0), r);
  const size_t n = kTaps * 16;
  VfirChans ch = {testsig::noise(n, 5, 0.7), testsig::noise(n, 6, 0.7)};
  const VfirChans x = ch;
  for (size_t at = 0; at < n; at += kTaps) {
    double* t[2] = {ch[0].data() + at, ch[1].data() + at};
    EXPECT_NO_ALLOC(g.e.procv(t, kTaps));
  }
  for (size_t c = 0; c < 2; ++c) {
    std::vector<double> x2(n), x3(n), want;
    for (size_t i = 0; i < n; ++i) {
      x2[i] = x[c][i] * x[c][i];
      x3[i] = x2[i] * x[c][i];
    }
    naive::convolve(x[c], k[c], want);
    naive::convolve(x2, k[c], want);
    naive::convolve(x3, k[c], want);
    EXPECT_LE(naive::relerr(ch[c], want), 1e-9) << c;
  }
}

