// CoreProg::ldwave: programs of several instances loading the same data set
// at once on one shared resource pool (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "tests/program/LoadRig.h"
#include "tests/support/WavImage.h"

namespace {

// Four programs on one CoreShrp load the same three files at once, one thread each, and nothing is
// read until every thread has been joined. Each slot of the first program must peak at 1.0 and the
// other programs must hold equal samples, so a gain applied twice by racing loads would show.
TEST(CoreProgWaveThreaded, ConcurrentLoadsShareOneScaledCopy) {
  TempDir dir;
  CoreHndl<CorePool> spool(new CorePool());
  CoreHndl<CoreShrp> shared(new CoreShrp(spool));
  for (int f = 0; f < 3; ++f) {
    std::vector<double> x(400, 0.0);
    // The loudest sample sits at 20 + f, so the files differ; v0 peaks at 0.5 * 0.99^20, about
    // 0.41, which normalising must raise to 1.0.
    for (size_t j = 20 + f; j < x.size(); ++j) x[j] = (j == 20u + f ? 0.5 : 0.1) * std::pow(0.99, j);
    std::ofstream(dir / ("v" + std::to_string(f) + ".wav"), std::ios::binary) << testsig::wavpcm(x, x, 44100, 32);
  }
  constexpr int kPrograms = 4;
  std::vector<std::unique_ptr<LoadRig>> rigs;
  for (int p = 0; p < kPrograms; ++p) {
    rigs.push_back(std::make_unique<LoadRig>(shared, dir.path()));
    LoadRig& g = *rigs.back();
    g.element(0, {g.leaf({.files = {"v0.wav", "v1.wav", "v2.wav"}, .normalise = true})});
  }
  std::vector<std::thread> threads;
  // Each lambda refers to the pointer inside rigs, so rigs must not grow before the joins.
  for (auto& g : rigs) threads.emplace_back([&g] { g->prog.ldwave(0, 1); });
  for (std::thread& t : threads) t.join();

  const CoreNode* first = rigs[0]->prog.elems.at(0)->tree.get();
  const int32_t n = rigs[0]->prog.elems.at(0)->iVirmaxdim;
  for (uint32_t v = 0; v < 3; ++v) {
    double peak = 0.0;
    for (int32_t j = 0; j < n; ++j) peak = std::max(peak, std::fabs((*first->vecl.at(v))[j]));
    EXPECT_DOUBLE_EQ(peak, 1.0) << "slot " << v << " scaled once";
    for (const auto& g : rigs) EXPECT_EQ(*g->prog.elems.at(0)->tree->vecl.at(v), *first->vecl.at(v)) << "slot " << v;
  }
}

}  // namespace
