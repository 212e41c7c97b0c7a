// The processor "simplefircore6": entries loaded from their documents and
// combined into one FIR per channel against a direct convolution, the
// listening impulse path, coordinates driving an entry, refused
// configurations, and the delay of an instance against its reported latency.
#include "engine/processors/ProcSimplefircore6.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tests/processors/ProcRig.h"
#include "tests/support/NaiveRef.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavImage.h"

namespace {

using Simplefircore6Keys = std::vector<std::pair<std::string, std::string>>;
using Simplefircore6Chans = std::vector<std::vector<double>>;

// secs: seconds that read back as n samples (both roundings in use).
std::string secsSimplefircore6(int n) { return std::to_string((n + 0.25) / 48000.0); }

Simplefircore6Chans kernelSimplefircore6(int n, uint32_t seed) {
  return {testsig::noise(static_cast<size_t>(n), seed, 0.5), testsig::noise(static_cast<size_t>(n), seed + 500, 0.5)};
}

// entryKeys: an entry of one kernel file of n taps (a fixed top level over
// a leaf holding the file at both ends).
Simplefircore6Keys entryKeysSimplefircore6(const std::string& file, int n, int offset, double gainDb) {
  return {{"LENGTH", secsSimplefircore6(n)},
          {"H1H", "S"},
          {"H1HWEIGHT", "0;"},
          {"H1HSOUTPUT", file + ";" + file},
          {"H1HSWEIGHT", "0;1"},
          {"OFFSET", secsSimplefircore6(offset)},
          {"GAINPADOUT", std::to_string(gainDb)}};
}

// A "simplefircore6" driven through its callbacks: entry documents first,
// the engine document after them.
struct Core6 : ProcRig {
  TempDir dir;
  explicit Core6(int entries, int32_t block = 64) : ProcRig("simplefircore6", 1, 1) {
    s.folder = CoreStrg((dir.path() + "/").c_str());
    c(3) = 0;
    c(6) = 2;
    c(7) = entries;
    c(8) = entries + 1;
    c(11) = block;
    c(13) = 2;
  }
  void file(const std::string& name, const Simplefircore6Chans& k) { writeWavF64(dir / name, k); }
  // through: the channels in calls of the frame count, after silent blocks
  // in which the first kernels settle in the convolvers.
  Simplefircore6Chans through(Simplefircore6Chans x) {
    Simplefircore6Chans z(6, std::vector<double>(static_cast<size_t>(s.frames) * 16, 0.0));
    run(z);
    x.resize(6, std::vector<double>(x[0].size()));
    run(x);
    x.resize(2);
    return x;
  }
};

std::vector<double> linear(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> z(a.size() + b.size() - 1, 0.0);
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b.size(); ++j) z[i + j] += a[i] * b[j];
  return z;
}

}  // namespace

// Two entries with gains and offsets: the output is the input convolved with
// the product of the gains times the entries' combined kernel from the start
// index (offset sum minus the global offset) on; the last tap is faded out.
TEST(ProcSimplefircore6, EqualsDirectConvolutionOfTheCombinedKernel) {
  Core6 p(2);
  const Simplefircore6Chans a = kernelSimplefircore6(100, 3), b = kernelSimplefircore6(60, 4);
  p.file("a.wav", a);
  p.file("b.wav", b);
  p.doc(entryKeysSimplefircore6("a.wav", 100, 6, -6.0), 0);
  p.doc(entryKeysSimplefircore6("b.wav", 60, 4, 3.0), 1);
  p.doc({{"LENGTH", secsSimplefircore6(200)}, {"OFFSET", secsSimplefircore6(7)}}, 2);
  ASSERT_EQ(p.init(), 63 + 7);
  const double G = std::exp(-3.0 * 0.1151292546497);
  const size_t n = 64 * 30;
  const Simplefircore6Chans x = {testsig::noise(n, 1), testsig::noise(n, 2)};
  const Simplefircore6Chans y = p.through(x);
  for (int c = 0; c < 2; ++c) {
    std::vector<double> k = linear(a[static_cast<size_t>(c)], b[static_cast<size_t>(c)]);
    k.erase(k.begin(), k.begin() + 3);  // start = 6 + 4 - 7
    k.resize(256 - 3 - 1, 0.0);
    for (double& v : k) v *= G;
    EXPECT_LE(naive::relerr(y[static_cast<size_t>(c)], naive::conv(x[static_cast<size_t>(c)], k)), 1e-9)
        << "channel " << c;
  }
}

// The engine's listening selector at a value of 100 puts every entry into
// mode 100: the output is the input delayed by the global offset. An
// entry's own listening selector does the same for that entry alone.
TEST(ProcSimplefircore6, ListeningModeHundredPassesTheInputDelayed) {
  for (bool own : {false, true}) {
    SCOPED_TRACE(own ? "entry selectors" : "engine selector");
    Core6 p(2);
    p.c(3) = 0;
    p.file("a.wav", kernelSimplefircore6(50, 5));
    p.file("b.wav", kernelSimplefircore6(40, 6));
    Simplefircore6Keys ka = entryKeysSimplefircore6("a.wav", 50, 6, -2.0), kb = entryKeysSimplefircore6("b.wav", 40, 4, 5.0);
    p.doc(ka, 0);
    p.doc(kb, 1);
    p.doc({{"OFFSET", secsSimplefircore6(7)}, {"LISTENING", "0;100"}}, 2);
    if (own) {
      p.p(0) = 1.0;  // entry 1's listening selector
      p.p(1) = 1.0;  // entry 2's
    } else {
      p.p(30) = 1.0;
    }
    ASSERT_EQ(p.init(), 63 + 7);
    const size_t n = 64 * 20;
    const Simplefircore6Chans x = {testsig::noise(n, 1), testsig::noise(n, 2)};
    const Simplefircore6Chans y = p.through(x);
    for (int c = 0; c < 2; ++c) {
      for (size_t j = 7; j < n; ++j)
        ASSERT_NEAR(y[static_cast<size_t>(c)][j], x[static_cast<size_t>(c)][j - 7], 1e-12) << "sample " << j;
    }
  }
}

// An entry's first coordinate moves between two kernels (a two-level set:
// a fixed top level, the second level on parameter 0).
TEST(ProcSimplefircore6, CoordinateSelectsTheEntryKernel) {
  Core6 p(1);
  p.c(3) = 1;
  const Simplefircore6Chans a = kernelSimplefircore6(64, 8), b = kernelSimplefircore6(64, 9);
  p.file("a.wav", a);
  p.file("b.wav", b);
  p.doc({{"LENGTH", secsSimplefircore6(64)}, {"H1H", "S"}, {"H1HWEIGHT", "0;"}, {"H1HSOUTPUT", "a.wav;b.wav"},
         {"H1HSWEIGHT", "0;1"}},
        0);
  p.doc({{"LENGTH", secsSimplefircore6(128)}}, 1);
  p.p(0) = 1.0;
  ASSERT_EQ(p.init(), 63);
  Simplefircore6Chans x = {testsig::impulse<double>(640, 0), testsig::impulse<double>(640, 0)};
  Simplefircore6Chans y = p.through(x);
  for (size_t i = 0; i < 64; ++i) EXPECT_NEAR(y[0][i], b[0][i], 1e-12) << i;
  p.p(0) = 0.0;
  p.update();
  y = p.through(x);
  for (size_t i = 0; i < 64; ++i) EXPECT_NEAR(y[0][i], a[0][i], 1e-12) << i;
}

// Configurations the processor cannot run fail init.
TEST(ProcSimplefircore6, RefusedConfigurations) {
  struct Case {
    const char* label;
    int entries, edoc, channels, coords, block;
    bool present;     // the entry names a kernel set
    int engineOffset; // samples
  } cases[] = {
      {"no entry", 0, 1, 2, 0, 64, true, 0},
      {"eleven entries", 11, 12, 2, 0, 64, true, 0},
      {"engine document 0", 1, 0, 2, 0, 64, true, 0},
      {"engine document 11", 1, 11, 2, 0, 64, true, 0},
      {"no channel", 1, 2, 0, 0, 64, true, 0},
      {"seven channels", 1, 2, 7, 0, 64, true, 0},
      {"parameters overflow 32", 4, 5, 2, 8, 64, true, 0},
      {"negative coordinate count", 1, 2, 2, -1, 64, true, 0},
      {"no kernel set", 1, 2, 2, 0, 64, false, 0},
      {"block no power of two", 1, 2, 2, 0, 48, true, 0},
      {"global offset above the entry offsets", 1, 2, 2, 0, 64, true, 20},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.label);
    Core6 p(1, t.block);
    p.c(3) = t.coords;
    p.c(6) = t.channels;
    p.c(7) = t.entries;
    p.c(8) = t.edoc;
    p.file("a.wav", kernelSimplefircore6(32, 1));
    for (uint32_t d = 0; d < 10; ++d) p.doc(t.present ? entryKeysSimplefircore6("a.wav", 32, 2, 0.0) : Simplefircore6Keys{{"LENGTH", secsSimplefircore6(32)}}, d);
    if (t.engineOffset > 0) p.doc({{"OFFSET", secsSimplefircore6(t.engineOffset)}}, static_cast<uint32_t>(t.edoc - 1));
    EXPECT_LT(p.init(), 0);
  }
}

// Through a module instance the delay of an impulse equals the reported
// latency: fixed blocks (frames - 1 + the global offset) and variable
// sub-blocks (the offset alone), at every oversampling factor. The entry's
// kernel peaks at its own offset, which the global offset cancels.
TEST(ProcSimplefircore6, InstanceDelayEqualsReportedLatency) {
  std::vector<double> k(64, 0.0);
  k[12] = 0.9;
  k[30] = 0.2;
  const std::string doc = ProcRig::content({{"LENGTH", secsSimplefircore6(64)}, {"H1H", "S"}, {"H1HWEIGHT", "0;"},
                                            {"H1HSOUTPUT", "k.wav;k.wav"}, {"H1HSWEIGHT", "0;1"},
                                            {"OFFSET", secsSimplefircore6(12)}});
  latencySweep("simplefircore6", [&](uint8_t sub, int32_t f, int32_t frames) {
    InstanceRig h("simplefircore6", sub, doc, f, 1);
    writeWavF64(h.dir / "k.wav", {k, k});
    h.load.folder = CoreStrg((h.dir.path() + "/").c_str());
    h.load.consts[5] = 2;    // channels
    h.load.consts[6] = 1;    // one entry
    h.load.consts[7] = 1;    // engine keys in the same document
    h.load.consts[10] = frames;
    h.load.consts[12] = 2;
    const int32_t lat = h.start();
    ASSERT_TRUE(h.ins->prepared());
    EXPECT_EQ(lat, 12 + (sub ? 0 : frames - 1));
    const auto io = h.impulses(sub);
    EXPECT_EQ(testsig::loudest(io.l), 300u + static_cast<size_t>(lat));
    EXPECT_EQ(testsig::loudest(io.r), 700u + static_cast<size_t>(lat));
  });
}
