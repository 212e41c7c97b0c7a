// "simplefiir" loads its entries' kernel sets on one worker each: every
// entry gets its own kernels, as a one-entry load gives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/blocks/CoreFiir.h"
#include "tests/processors/ProcRig.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavImage.h"

namespace {

constexpr int kLen = 480;  // 0.01 s

std::string entryDoc(int j) {
  const std::string f = "k" + std::to_string(j) + ".wav";
  return ProcRig::content({{"LENGTH", "0.01"},
                           {"H1H", "A"},
                           {"H1HWEIGHT", "0;"},
                           {"H1HAWEIGHT", "0;"},
                           {"H1HAOUTPUT", f},
                           {"ANALYZEORDER", "10"},
                           {"PARAMETERSWITCHMODE", "-1"},
                           {"HPF", "20"},
                           {"LPF", "20000"},
                           {"LISTENING", "0;100"}});
}

// kernelsOf: every entry's reference kernel after an init with `entries`
// entries whose kernel j is noise of seed j.
std::vector<std::vector<double>> kernelsOf(int entries) {
  TempDir dir;
  ProcRig r("simplefiir", 64, 0);
  r.s.folder = CoreStrg((dir.path() + "/").c_str());
  for (int j = 0; j < entries; ++j) {
    writeWavF64(dir / ("k" + std::to_string(j) + ".wav"), {testsig::noise<double>(kLen, 10 + j, 0.1)});
    r.docText(entryDoc(j), static_cast<uint32_t>(j));
  }
  r.c(3) = entries;
  r.c(4) = 2;
  r.c(5) = 1;
  r.c(6) = 1;
  r.c(7) = 1;
  r.c(11) = 64;
  r.c(13) = 2;
  EXPECT_GE(r.init(), 0);
  std::vector<std::vector<double>> out;
  auto* e = static_cast<CoreFiir*>(r.s.priv0);
  for (int j = 0; e != nullptr && j < entries; ++j) {
    std::vector<double> k(kLen);
    e->fitter(j).firrf(k.data(), kLen);
    out.push_back(k);
  }
  return out;
}

TEST(SimplefiirThreaded, EveryEntryLoadsItsOwnKernelsOnItsOwnWorker) {
  const std::vector<std::vector<double>> one = kernelsOf(1);
  const std::vector<std::vector<double>> many = kernelsOf(6);
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(many.size(), 6u);
  EXPECT_EQ(many[0], one[0]);
  for (int j = 0; j < 6; ++j) {
    const std::vector<double> want = testsig::noise<double>(kLen, 10 + j, 0.1);
    for (int i = 0; i < kLen; ++i) ASSERT_NEAR(many[j][i], want[i], 1e-12) << j << " " << i;
  }
}

}  // namespace
