// "simplefircore6" loads its entries' kernel sets on one worker each: the
// combined filter equals the serial reference built from the same kernels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/processors/ProcRig.h"
#include "tests/support/NaiveRef.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavImage.h"

TEST(ProcSimplefircore6Threaded, EntriesLoadedInParallelGiveTheSerialFilter) {
  constexpr int kEntries = 5;
  const int taps[kEntries] = {40, 25, 33, 17, 50};
  ProcRig p("simplefircore6", 1, 1);
  TempDir dir;
  p.s.folder = CoreStrg((dir.path() + "/").c_str());
  p.c(6) = 2;
  p.c(7) = kEntries;
  p.c(8) = kEntries + 1;
  p.c(11) = 64;
  p.c(13) = 2;
  // The serial reference: the full linear convolution of the entry kernels.
  std::vector<std::vector<double>> ref(2, std::vector<double>{1.0});
  for (int j = 0; j < kEntries; ++j) {
    const std::vector<std::vector<double>> k = {
        testsig::noise(static_cast<size_t>(taps[j]), 40 + static_cast<uint32_t>(j), 0.5),
        testsig::noise(static_cast<size_t>(taps[j]), 90 + static_cast<uint32_t>(j), 0.5)};
    const std::string name = "k" + std::to_string(j) + ".wav";
    writeWavF64(dir / name, k);
    p.doc({{"LENGTH", std::to_string((taps[j] + 0.25) / 48000.0)},
           {"H1H", "S"},
           {"H1HWEIGHT", "0;"},
           {"H1HSOUTPUT", name + ";" + name},
           {"H1HSWEIGHT", "0;1"}},
          static_cast<uint32_t>(j));
    for (size_t c = 0; c < 2; ++c) {
      std::vector<double> padded = ref[c];
      padded.resize(ref[c].size() + k[c].size() - 1, 0.0);
      ref[c] = naive::conv(padded, k[c]);
    }
  }
  p.doc({{"LENGTH", std::to_string(256.25 / 48000.0)}}, kEntries);
  ASSERT_EQ(p.init(), 63);
  std::vector<std::vector<double>> z(6, std::vector<double>(64 * 16, 0.0));
  p.run(z);  // the first kernels settle in the convolvers
  const size_t n = 64 * 24;
  std::vector<std::vector<double>> x = {testsig::noise(n, 1), testsig::noise(n, 2)};
  std::vector<std::vector<double>> y = x;
  y.resize(6, std::vector<double>(n));
  p.run(y);
  for (size_t c = 0; c < 2; ++c) {
    std::vector<double> k = ref[c];
    k.resize(255, 0.0);  // N = 256, its last tap faded out
    EXPECT_LE(naive::relerr(y[c], naive::conv(x[c], k)), 1e-9) << "channel " << c;
  }
}
