// The FIR processors "simplefir" and "simplefirvolterra": direct
// convolution with kernels from WAV files (single-block and partitioned),
// the Volterra rows, coordinates between breakpoint kernels, refused
// configurations, and the delay of an instance against its reported latency.
#include "engine/processors/ProcSimplefir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/processors/ProcRig.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/NaiveRef.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavImage.h"

namespace {

using SimplefirKeys = std::vector<std::pair<std::string, std::string>>;
using SimplefirChans = std::vector<std::vector<double>>;

std::string docTextSimplefir(const SimplefirKeys& keys) {
  std::string t = "<CONTENT>";
  for (const auto& kv : keys) t += "<" + kv.first + ">" + kv.second + "</" + kv.first + ">";
  return t + "</CONTENT>";
}

// secs: a length in seconds that the processors read back as n samples.
std::string secsSimplefir(int n) { return std::to_string((n + 0.5) / 48000.0); }

// kernel: a stereo noise kernel of n taps (the channels differ).
SimplefirChans kernel(int n, uint32_t seed) {
  return {testsig::noise(static_cast<size_t>(n), seed, 0.5), testsig::noise(static_cast<size_t>(n), seed + 1000, 0.5)};
}

// A FIR processor driven through its callbacks, its kernels in a folder
// of its own.
struct Fir : ProcRig {
  TempDir dir;
  SimplefirKeys keys;

  explicit Fir(const char* name) : ProcRig(name, 1, 1) { s.folder = CoreStrg((dir.path() + "/").c_str()); }
  void file(const std::string& name, const SimplefirChans& k) { writeWavF64(dir / name, k); }
  // row: row r (1-based) as one leaf of one file of n taps.
  void row(int r, const std::string& name, int n) {
    const std::string p = "H" + std::to_string(r) + "H";
    keys.push_back({r == 1 ? "LENGTH" : p + "LENGTH", secsSimplefir(n)});
    keys.push_back({p + "OUTPUT", name});
  }
  int32_t start() {
    doc(keys);
    return init();
  }
  // through: stereo x in calls of the processor's frames (the length a
  // multiple of them).
  SimplefirChans through(SimplefirChans x) {
    x.resize(4, std::vector<double>(x[0].size()));
    run(x);
    x.resize(2);
    return x;
  }
};

// naiveVolterra: sum over rows r of x^(r + 1) convolved with kernel r.
std::vector<double> naiveVolterra(const std::vector<double>& x, const std::vector<std::vector<double>>& ks) {
  std::vector<double> y(x.size(), 0.0), p(x.size(), 1.0);
  for (const auto& k : ks) {
    for (size_t i = 0; i < x.size(); ++i) p[i] *= x[i];
    naive::convolve(p, k, y);
  }
  return y;
}

}  // namespace

// "simplefir" equals the direct convolution of each channel with its kernel
// channel, with single-block convolvers (power-of-two and other kernel
// lengths; the block is the length rounded up) and partitioned ones.
TEST(ProcSimplefir, EqualsDirectConvolution) {
  struct Case {
    const char* label;
    int taps, block, maxbuf, growth, frames;
  } cases[] = {
      {"single-block power of two", 64, 0, 0, 0, 64},
      {"single-block 100 taps", 100, 0, 0, 0, 128},
      {"single-block one tap", 1, 0, 0, 0, 2},
      {"partitioned 3000 taps block 64", 3000, 64, 1024, 4, 64},
      {"partitioned 700 taps block 256", 700, 256, 0, 2, 256},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    Fir f("simplefir");
    const SimplefirChans k = kernel(t.taps, 7);
    f.file("k.wav", k);
    f.row(1, "k.wav", t.taps);
    f.c(11) = t.block;
    f.c(12) = t.maxbuf;
    f.c(13) = t.growth;
    ASSERT_EQ(f.start(), t.frames - 1);
    ASSERT_EQ(f.s.frames, t.frames);
    const size_t n = static_cast<size_t>(t.frames) * (4096 / t.frames + 2);
    const SimplefirChans x = {testsig::noise(n, 1), testsig::noise(n, 2)};
    const SimplefirChans y = f.through(x);
    for (int c = 0; c < 2; ++c) EXPECT_LE(naive::relerr(y[c], naive::conv(x[c], k[c])), 1e-9) << "channel " << c;
  }
}

// "simplefirvolterra" adds row r's kernel convolved with x^(r + 1) to the
// linear result: rows of equal length share one chain, rows of different
// lengths run apart; a set without the linear row leaves it out.
TEST(ProcSimplefir, VolterraRowsAddPowersOfTheInput) {
  struct Case {
    const char* label;
    int first, last;
    std::vector<int> taps;  // per row from the first
  } cases[] = {
      {"three equal rows", 1, 3, {500, 500, 500}},
      {"three rows of different lengths", 1, 3, {500, 300, 900}},
      {"rows 2 and 3 only", 2, 3, {400, 400}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    Fir f("simplefirvolterra");
    std::vector<SimplefirChans> ks;
    for (int r = t.first; r <= t.last; ++r) {
      const int taps = t.taps[static_cast<size_t>(r - t.first)];
      ks.push_back(kernel(taps, static_cast<uint32_t>(10 * r)));
      f.file("k" + std::to_string(r) + ".wav", ks.back());
      f.row(r, "k" + std::to_string(r) + ".wav", taps);
    }
    f.c(6) = t.first;
    f.c(7) = t.last;
    f.c(11) = 128;
    f.c(12) = 512;
    f.c(13) = 2;
    ASSERT_EQ(f.start(), 127);
    const size_t n = 128 * 24;
    const SimplefirChans x = {testsig::noise(n, 3, 0.8), testsig::noise(n, 4, 0.8)};
    const SimplefirChans y = f.through(x);
    for (int c = 0; c < 2; ++c) {
      std::vector<std::vector<double>> rows;
      if (t.first > 1) rows.push_back({});  // no linear term
      for (const SimplefirChans& k : ks) rows.push_back(k[static_cast<size_t>(c)]);
      EXPECT_LE(naive::relerr(y[c], naiveVolterra(x[c], rows)), 1e-9) << "channel " << c;
    }
  }
}

// With single-block convolvers the Volterra process leaves the input alone.
TEST(ProcSimplefir, SingleBlockVolterraLeavesTheInput) {
  Fir f("simplefirvolterra");
  f.file("k.wav", kernel(50, 1));
  f.row(1, "k.wav", 50);
  f.row(2, "k.wav", 200);
  f.c(6) = 1;
  f.c(7) = 2;
  ASSERT_EQ(f.start(), 63);  // the first row's block
  const SimplefirChans x = {testsig::noise(640, 5), testsig::noise(640, 6)};
  EXPECT_EQ(f.through(x), x);
}

// A coordinate halfway between two kernels gives their mean, with the
// breakpoint builder and the evenly spaced one; the tree's top level
// follows coordinate 0, its second level parameter 1.
TEST(ProcSimplefir, CoordinateBetweenKernelsGivesTheirMean) {
  for (int breakpoints : {1, 0}) {
    SCOPED_TRACE(breakpoints ? "breakpoints" : "evenly spaced");
    Fir f("simplefir");
    const SimplefirChans a = kernel(64, 20), b = kernel(64, 30);
    f.file("a.wav", a);
    f.file("b.wav", b);
    f.keys = {{"LENGTH", secsSimplefir(64)}, {"H1H", "S"}, {"H1HSOUTPUT", "a.wav;b.wav"}};
    if (breakpoints) f.keys.insert(f.keys.end(), {{"H1HWEIGHT", "0;"}, {"H1HSWEIGHT", "0;1"}});
    f.c(3) = 1;
    f.c(8) = breakpoints;
    f.p(0) = 0.5;
    ASSERT_EQ(f.start(), 63);
    SimplefirChans x = {testsig::impulse(128), testsig::impulse(128, 0, -2.0)};
    const SimplefirChans y = f.through(x);
    for (size_t i = 0; i < 64; ++i) {
      EXPECT_NEAR(y[0][i], 0.5 * (a[0][i] + b[0][i]), 1e-12) << i;
      EXPECT_NEAR(y[1][i], -(a[1][i] + b[1][i]), 1e-12) << i;
    }
    // Parameter 1 at 1 selects the second kernel alone.
    f.p(0) = 1.0;
    f.update();
    x = {testsig::impulse(128), testsig::impulse(128)};
    const SimplefirChans z = f.through(x);
    for (size_t i = 0; i < 64; ++i) EXPECT_NEAR(z[0][i], b[0][i], 1e-12) << i;
  }
}

// A kernel-set tree deeper than the coordinates reaches reads its extra
// levels at 0 (the first kernel), never past the coordinate vector.
TEST(ProcSimplefir, TreeDeeperThanTheCoordinatesReadsZero) {
  Fir f("simplefir");
  const SimplefirChans a = kernel(16, 40), b = kernel(16, 41);
  f.file("a.wav", a);
  f.file("b.wav", b);
  f.keys = {{"LENGTH", secsSimplefir(16)}, {"H1H", "S;T"}, {"H1HSOUTPUT", "a.wav;b.wav"}, {"H1HTOUTPUT", "b.wav"}};
  f.c(3) = 0;
  f.p(0) = 1.0;  // no coordinate follows it
  ASSERT_EQ(f.start(), 15);
  const SimplefirChans y = f.through({testsig::impulse(32), testsig::impulse(32)});
  for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(y[0][i], a[0][i], 1e-12) << i;
}

// Kernel sets load at init: updates (a blend included) and processing
// allocate nothing.
TEST(ProcSimplefir, UpdateAndProcessAllocateNothing) {
  struct Case {
    const char* label;
    const char* name;
    int rows, block;
    double factor;
  } cases[] = {
      {"single-block with blend", "simplefir", 1, 0, 0.5},
      {"partitioned Volterra", "simplefirvolterra", 3, 64, 0.0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    Fir f(t.name);
    f.file("a.wav", kernel(100, 1));
    f.file("b.wav", kernel(100, 2));
    f.keys = {{"LENGTH", secsSimplefir(100)}, {"H1H", "S"}, {"H1HSOUTPUT", "a.wav;b.wav"}};
    for (int r = 2; r <= t.rows; ++r) f.row(r, "a.wav", 100);
    f.c(3) = 1;
    f.c(4) = t.factor;
    f.c(5) = 0.001;
    f.c(6) = 1;
    f.c(7) = t.rows;
    f.c(11) = t.block;
    f.c(12) = 0;
    f.c(13) = 2;
    ASSERT_GE(f.start(), 0);
    SimplefirChans ch(4, testsig::noise(static_cast<size_t>(f.s.frames) * 8, 3, 0.5));
    f.run(ch);
    f.p(0) = 0.7;
    EXPECT_NO_ALLOC(f.update());
    EXPECT_NO_ALLOC(f.run(ch));
  }
}

// Configurations the processors cannot run fail init.
TEST(ProcSimplefir, MalformedConfigurationsFailInit) {
  struct Case {
    const char* label;
    const char* name;
    int c3, c6, c7, c11, c13;
    bool tree;
  } cases[] = {
      {"last row below the first", "simplefirvolterra", 0, 3, 2, 64, 2, true},
      {"coordinate count 33", "simplefir", 33, 0, 0, 0, 0, true},
      {"coordinate count -1", "simplefir", -1, 0, 0, 0, 0, true},
      {"simplefir without a linear row", "simplefir", 0, 2, 2, 64, 2, true},
      {"row tree absent", "simplefir", 0, 0, 0, 0, 0, false},
      {"second row's tree absent", "simplefirvolterra", 0, 1, 2, 64, 2, true},
      {"partitioned block not a power of two", "simplefir", 0, 0, 0, 100, 2, true},
      {"partitioned block 1", "simplefir", 0, 0, 0, 1, 2, true},
      {"growth cap refused", "simplefir", 0, 0, 0, 64, 3, true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    Fir f(t.name);
    f.file("k.wav", kernel(32, 1));
    if (t.tree) {
      f.row(1, "k.wav", 32);
      f.row(3, "k.wav", 32);
    }
    f.c(3) = t.c3;
    f.c(6) = t.c6;
    f.c(7) = t.c7;
    f.c(11) = t.c11;
    f.c(13) = t.c13;
    EXPECT_EQ(f.start(), -1);
    EXPECT_EQ(f.s.priv1, nullptr);
  }
  // A refused tree: breakpoints missing with the breakpoint builder.
  Fir f("simplefir");
  f.file("k.wav", kernel(32, 1));
  f.row(1, "k.wav", 32);
  f.c(8) = 1;
  EXPECT_EQ(f.start(), -1);
}

// An impulse through an instance leaves at the latency it reports: fixed
// and sub-block mode, every factor constant, the kernel's own delay given
// by its offset; single-block (frames 1 makes a one-tap kernel, block 2)
// and partitioned blocks of 2 (the smallest) and 64.
TEST(SimplefirInstance, ImpulseLeavesAtTheReportedLatency) {
  for (const char* name : {"simplefir", "simplefirvolterra"}) {
    for (int partitioned : {0, 1}) {
      latencySweep(std::string(name) + (partitioned ? " partitioned" : " single-block"),
                   [&](uint8_t sub, int32_t f, int32_t frames) {
                     const int taps = partitioned ? 200 : std::max(frames, 1);
                     const int at = taps > 1 ? taps / 2 : 0;  // the kernel's peak and offset
                     const SimplefirKeys keys = {{"LENGTH", secsSimplefir(taps)},
                                        {"H1HOUTPUT", "k.wav"},
                                        {"OFFSET", std::to_string((at + 0.01) / 48000.0)}};
                     InstanceRig h(name, sub, docTextSimplefir(keys), f);
                     SimplefirChans k(2, std::vector<double>(static_cast<size_t>(taps), 0.0));
                     k[0][static_cast<size_t>(at)] = k[1][static_cast<size_t>(at)] = 1.0;
                     writeWavF64(h.dir / "k.wav", k);
                     h.load.folder = CoreStrg((h.dir.path() + "/").c_str());
                     h.load.consts[10] = partitioned ? std::max(frames, 2) : 0;
                     h.load.consts[11] = 0;
                     h.load.consts[12] = 2;
                     const int32_t lat = h.start();
                     ASSERT_TRUE(h.ins->prepared());
                     const auto io = h.impulses(sub);
                     EXPECT_EQ(testsig::loudest(io.l), 300u + static_cast<size_t>(lat));
                     EXPECT_EQ(testsig::loudest(io.r), 700u + static_cast<size_t>(lat));
                     EXPECT_NEAR(io.l[300 + static_cast<size_t>(lat)], 0.5, 1e-12);
                   });
    }
  }
}
