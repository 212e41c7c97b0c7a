// The cascade FIR engine: the combined kernel against a direct convolution
// of the entry kernels with gain and fades, the listening impulse path, a
// single entry through the convolvers, the mid/side split and the start
// limits that refuse a set-up.
#include "engine/blocks/CoreFcas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/dsp/KsetBuild.h"
#include "tests/support/NaiveRef.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavImage.h"

namespace {

using Chans = std::vector<std::vector<double>>;
constexpr int32_t kFcasRate = 48000;

// secs: seconds that read back as n samples.
double secs(int n) { return (n + 0.25) / kFcasRate; }

// Entry: taps, offset (samples) and linear gain of one kernel entry.
struct Entry {
  int taps;
  int32_t offset;
  double gain;
};

// A cascade whose entries are each one stereo noise kernel from a file.
struct Cascade {
  TempDir dir;
  CoreHndl<CorePool> pool{new CorePool()};
  CoreFcas f{pool};
  std::vector<Chans> ks;

  explicit Cascade(const std::vector<Entry>& es, int channels = 2, double factor = 0.0, double time = 0.0) {
    f.setch(channels, kFcasRate, static_cast<int32_t>(es.size()), 1);
    for (size_t i = 0; i < es.size(); ++i) {
      const auto n = static_cast<size_t>(es[i].taps);
      ks.push_back({testsig::noise(n, 11 + static_cast<uint32_t>(i), 0.5),
                    testsig::noise(n, 71 + static_cast<uint32_t>(i), 0.5)});
      add(static_cast<int32_t>(i), es[i], {ks.back()}, factor, time);
    }
  }
  // add: entry i's kernel set: the given kernels spaced evenly along
  // coordinate 1.
  void add(int32_t i, const Entry& e, const std::vector<Chans>& set, double factor, double time) {
    std::string list;
    for (size_t k = 0; k < set.size(); ++k) {
      const std::string name = "e" + std::to_string(i) + "_" + std::to_string(k) + ".wav";
      writeWavF64(dir / name, set[k]);
      list += name + ";";
    }
    CoreList<nmtext> map;
    map.insnm(CoreStrg("KOUTPUT"))->value = CoreStrg(list.c_str());
    CoreVfir& v = f.entry(i);
    CoreSvcs* root = ksetbld2(pool, CoreHndl<CoreFsys>(), kFcasRate, e.taps, v.row(0).nodes, map, CoreStrg("K"),
                              CoreStrg("K"), CoreStrg("OUTPUT"), CoreStrg((dir.path() + "/").c_str()), 0, 0, 0);
    ASSERT_NE(root, nullptr);
    v.setkn(0, root, pool, kFcasRate, factor, time, e.offset);
    f.record(i) = {e.offset, e.taps, e.gain};
  }
  static CoreFcas::Config config(int length, int32_t block = 64) {
    CoreFcas::Config c;
    c.lengths = CoreStrg(std::to_string(secs(length)).c_str());
    c.block = block;
    c.hint = 2;
    return c;
  }
  bool start(const CoreFcas::Config& c) {
    int32_t off = -1;
    cfgBlock = c.block;
    if (!f.confg(c, off)) return false;
    EXPECT_EQ(off, f.goffset);
    f.updte(0.0, 0.0, 0.0);
    settle();
    return true;
  }
  // settle: silent blocks, in the first of which the entries apply their
  // pending updates and the combined kernels are rebuilt; the convolvers
  // have taken the new kernels at the end.
  void settle() {
    Chans z(static_cast<size_t>(f.channels), std::vector<double>(static_cast<size_t>(cfgBlock) * 16, 0.0));
    run(z, cfgBlock);
  }
  int32_t cfgBlock = 64;
  // run: every channel in blocks of `block`.
  void run(Chans& x, int32_t block) {
    for (size_t at = 0; at + static_cast<size_t>(block) <= x[0].size(); at += static_cast<size_t>(block)) {
      std::vector<double*> p;
      for (auto& c : x) p.push_back(c.data() + at);
      f.procs(p.data(), block);
    }
  }
};

// linear: the linear convolution of the channel-c kernels of every entry.
std::vector<double> linear(const std::vector<Chans>& ks, int c) {
  std::vector<double> y = ks[0][static_cast<size_t>(c)];
  for (size_t i = 1; i < ks.size(); ++i) {
    const auto& k = ks[i][static_cast<size_t>(c)];
    std::vector<double> z(y.size() + k.size() - 1, 0.0);
    for (size_t a = 0; a < y.size(); ++a)
      for (size_t b = 0; b < k.size(); ++b) z[a + b] += y[a] * k[b];
    y = z;
  }
  return y;
}

}  // namespace

// The combined kernel is the linear convolution of the entry kernels when
// the combined length covers it, scaled by the product of the gains from the
// start index on (the part before it stays unscaled and is never loaded);
// the one-sample fade-out zeroes the last sample only. A single entry is its
// own kernel times its gain.
TEST(CoreFcas, CombinedKernelIsTheScaledConvolutionOfTheEntries) {
  struct Case {
    const char* label;
    std::vector<Entry> es;
    int length;       // requested combined length, samples
    double goffset;   // seconds
    int32_t N;        // expected combined length
  } cases[] = {
      {"one entry", {{100, 0, 2.0}}, 0, 0.0, 128},
      {"two entries, N covering them", {{100, 0, 0.5}, {60, 0, 3.0}}, 200, 0.0, 256},
      {"three entries, longer N", {{100, 5, 0.5}, {37, 3, 3.0}, {64, 0, 1.5}}, 300, 0.0, 512},
      {"offsets above the global one", {{40, 10, 1.0}, {30, 12, 2.0}}, 100, secs(8), 128},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    Cascade g(t.es);
    CoreFcas::Config c = Cascade::config(t.length);
    c.offset = t.goffset;
    ASSERT_TRUE(g.start(c)) << g.f.why();
    ASSERT_EQ(g.f.N, t.N);
    double G = 1.0;
    int32_t osum = 0;
    for (const Entry& e : t.es) G *= e.gain, osum += e.offset;
    EXPECT_EQ(g.f.start, osum - g.f.goffset);
    for (int ch = 0; ch < 2; ++ch) {
      std::vector<double> ref = linear(g.ks, ch);
      ref.resize(static_cast<size_t>(t.N), 0.0);
      for (int32_t k = g.f.start; k < t.N; ++k) ref[static_cast<size_t>(k)] *= G;
      ref.back() = 0.0;
      const double* got = g.f.kernel(ch);
      for (int32_t k = 0; k < t.N; ++k) ASSERT_NEAR(got[k], ref[static_cast<size_t>(k)], 1e-12) << "tap " << k;
    }
  }
}

// Fades: the loaded kernel rises from 0 at the start index and falls to 0
// at its end; between the fades it is untouched. Fades longer than the
// loaded part are cut to it.
TEST(CoreFcas, FadesShapeTheLoadedPart) {
  struct Case {
    const char* label;
    int32_t offset;  // entry offset = start
    int fadein, fadeout;
  } cases[] = {{"short fades", 4, 16, 16}, {"fades longer than the kernel", 4, 1000, 1000}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    Cascade g({{120, t.offset, 1.0}});
    CoreFcas::Config c = Cascade::config(0);
    c.fadein = t.fadein / static_cast<double>(kFcasRate);
    c.fadeout = (t.fadeout - 1) / static_cast<double>(kFcasRate);
    ASSERT_TRUE(g.start(c)) << g.f.why();
    ASSERT_EQ(g.f.N, 128);
    const double* k = g.f.kernel(0);
    EXPECT_EQ(k[t.offset], 0.0);
    EXPECT_EQ(k[127], 0.0);
    if (t.fadein < 50) {
      for (int32_t j = t.offset + t.fadein; j < 128 - t.fadeout; ++j) EXPECT_EQ(k[j], g.ks[0][0][static_cast<size_t>(j)]);
      EXPECT_LT(std::abs(k[t.offset + 1]), std::abs(g.ks[0][0][static_cast<size_t>(t.offset + 1)]));
    }
    for (int32_t j = 0; j < 128; ++j) EXPECT_TRUE(std::isfinite(k[j]));
  }
}

// Through the convolvers: one entry filters like its kernel times its gain
// (loaded from the start index); with every entry in listening mode 100 the
// output is the input delayed by the global offset; the widest mid/side
// split (-1) sends the side around the filter, delayed by the offset.
TEST(CoreFcas, AudioPaths) {
  const size_t n = 64 * 40;
  const Chans x = {testsig::noise(n, 1), testsig::noise(n, 2)};
  {
    SCOPED_TRACE("one entry");
    Cascade g({{300, 0, 0.25}});
    ASSERT_TRUE(g.start(Cascade::config(0)));
    Chans y = x;
    g.run(y, 64);
    for (int c = 0; c < 2; ++c) {
      std::vector<double> k = g.ks[0][static_cast<size_t>(c)];
      for (double& v : k) v *= 0.25;
      k.resize(511, 0.0);  // the last sample of N = 512 is faded out
      EXPECT_LE(naive::relerr(y[static_cast<size_t>(c)], naive::conv(x[static_cast<size_t>(c)], k)), 1e-9);
    }
  }
  {
    SCOPED_TRACE("every entry in mode 100");
    Cascade g({{100, 7, 0.5}, {50, 5, 4.0}});
    CoreFcas::Config c = Cascade::config(0);
    c.listening = CoreStrg("0;100");
    c.offset = secs(9);
    ASSERT_TRUE(g.start(c));
    g.f.updte(0.0, 1.0, 0.0);
    ASSERT_EQ(g.f.mode, 100);
    g.settle();
    Chans y = x;
    g.run(y, 64);
    for (int ch = 0; ch < 2; ++ch) {
      for (size_t j = 9; j < n; ++j) ASSERT_NEAR(y[static_cast<size_t>(ch)][j], x[static_cast<size_t>(ch)][j - 9], 1e-12) << "sample " << j;
    }
  }
  {
    SCOPED_TRACE("mid/side width -1");
    Cascade g({{100, 3, 1.0}});
    CoreFcas::Config c = Cascade::config(0);
    c.midside = true;
    c.widths = CoreStrg("-1;1");
    c.offset = secs(3);
    ASSERT_TRUE(g.start(c));
    Chans y = x;
    g.run(y, 64);
    // Mid through the filter, side around it delayed by 3.
    std::vector<double> m(n), s(n, 0.0);
    for (size_t j = 0; j < n; ++j) m[j] = (x[0][j] + x[1][j]) / 2.0;
    for (size_t j = 3; j < n; ++j) s[j] = (x[0][j - 3] - x[1][j - 3]) / 2.0;
    std::vector<double> k = g.ks[0][0];  // start 0: the whole kernel
    k.resize(127, 0.0);
    const std::vector<double> l = naive::conv(m, k);
    std::vector<double> ref(n);
    for (size_t j = 0; j < n; ++j) ref[j] = l[j] + s[j];
    EXPECT_LE(naive::relerr(y[0], ref), 1e-9);
  }
}

// A row-0 blend steps every channel the entries have, with one channel and
// with six, and ends on the new kernel.
TEST(CoreFcas, BlendReachesEveryChannel) {
  for (int channels : {1, 6}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    Cascade g({}, channels);
    g.f.setch(channels, kFcasRate, 1, 1);
    const Chans a = {testsig::noise(64, 5, 0.5), testsig::noise(64, 6, 0.5)};
    const Chans b = {testsig::noise(64, 7, 0.5), testsig::noise(64, 8, 0.5)};
    g.add(0, {64, 0, 1.0}, {a, b}, 0.5, 64.0 / kFcasRate);
    ASSERT_TRUE(g.start(Cascade::config(0)));
    Chans y(static_cast<size_t>(channels), std::vector<double>(64 * 20, 0.0));
    *g.f.entry(0).coords.at(0) = 1.0;
    *g.f.entry(0).coords.at(1) = 1.0;
    g.f.entry(0).pending = 1;
    g.run(y, 64);
    const double* k = g.f.kernel(0);
    for (int j = 0; j < 63; ++j) ASSERT_NEAR(k[j], b[0][static_cast<size_t>(j)], 1e-12) << "tap " << j;
    if (channels == 6) {
      for (int j = 0; j < 63; ++j) ASSERT_NEAR(g.f.kernel(1)[j], b[1][static_cast<size_t>(j)], 1e-12);
    }
  }
}

// Set-ups outside the engine's limits are refused with a cause: a start
// index below 0 (the global offset above the entry offsets) or at or above
// the kernel size, and a block that is no power of two.
TEST(CoreFcas, RefusedSetups) {
  struct Case {
    const char* label;
    int32_t entryOffset;
    double goffset;
    int32_t block;
  } cases[] = {
      {"global offset above the entry offsets", 2, secs(5), 64},
      {"start at the kernel size", 128, 0.0, 64},
      {"block no power of two", 0, 0.0, 48},
      {"block 0", 0, 0.0, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    Cascade g({{100, t.entryOffset, 1.0}});
    CoreFcas::Config c = Cascade::config(0, t.block);
    c.offset = t.goffset;
    int32_t off = 0;
    EXPECT_FALSE(g.f.confg(c, off));
    EXPECT_FALSE(g.f.why().empty());
  }
}
