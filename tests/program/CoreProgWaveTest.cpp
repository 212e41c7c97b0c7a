// CoreProg::ldwave / ldhvec: WAV vectors measured, converted, aligned on
// their sync positions, cut into kernel pairs, faded and installed; the
// element dimensions; failures that leave nothing behind; sharing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/CoreAnsx.h"
#include "tests/program/ResampleRef.h"
#include "tests/program/LoadRig.h"
#include "tests/runtime/LogCapture.h"
#include "tests/support/Signals.h"
#include "tests/support/WavImage.h"

namespace {

// impulse: n samples, silent up to `at`, `peak` there, then a decaying
// ringing tail that never reaches the peak and is non-zero throughout.
std::vector<double> impulseProgWave(int n, int at, double peak) {
  std::vector<double> x(static_cast<size_t>(n), 0.0);
  for (int j = at; j < n; ++j)
    x[static_cast<size_t>(j)] =
        j == at ? peak : 0.3 * peak * (0.2 + 0.8 * std::cos(0.7 * (j - at))) * std::pow(0.99, j - at);
  return x;
}

const CoreElem& elem(const LoadRig& r, int e) { return *r.prog.elems.at(static_cast<uint32_t>(e)); }

double* kern(const CoreNode* leaf, uint32_t v, bool right = false) {
  return right ? *leaf->vecr.at(v) : *leaf->vecl.at(v);
}

// Every coding and channel count, unconverted (RATECONVERSION 0): index T
// of a kernel holds the sync sample, the fade-in shapes the head, the last
// sample stays 0.
TEST(CoreProgWave, UnconvertedFormatsAlignOnTheSyncSample) {
  struct Case {
    const char* label;
    int bits;
    bool stereo;
    uint32_t rate;
    double tol;
  };
  const Case cases[] = {
      {"16-bit mono 44.1 kHz", 16, false, 44100, 1e-4},
      {"24-bit stereo 48 kHz", 24, true, 48000, 1e-6},
      {"float stereo 44.1 kHz", 32, true, 44100, 1e-7},
      {"float mono 48 kHz", 32, false, 48000, 1e-7},
  };
  const std::vector<double> l = impulseProgWave(300, 20, 0.8);
  const std::vector<double> r = impulseProgWave(300, 25, 0.6);
  for (const Case& c : cases) {
    LoadRig g;
    g.file("v.wav", testsig::wavpcm(l, c.stereo ? r : std::vector<double>{}, c.rate, c.bits));
    CoreNode* leaf = g.leaf({.files = {"v.wav"}, .offset = 1000, .fadein = 2000});
    g.element(0, {leaf});
    g.prog.ldwave(0, 0);
    const CoreElem& e = elem(g, 0);
    EXPECT_EQ(g.prog.filerate, 44100) << c.label << ": unconverted files take the program rate";
    EXPECT_EQ(g.prog.vecrate, 44100) << c.label;
    EXPECT_EQ(e.maxirlen, 300) << c.label;
    EXPECT_EQ(e.shortir, 0) << c.label;
    ASSERT_EQ(e.iVtoffset, 44) << c.label;
    ASSERT_EQ(e.iVtfadein, 88) << c.label;
    EXPECT_EQ(*leaf->slotaux3.at(0), 20) << c.label;
    EXPECT_EQ(*leaf->slotaux1.at(0), 0) << c.label;
    EXPECT_EQ(e.maxtail, 280) << c.label;
    const double* lk = kern(leaf, 0);
    const double* rk = kern(leaf, 0, true);
    const std::vector<double>& rs = c.stereo ? r : l;
    const int T = e.iVtoffset;
    for (int j = 0; j < T - 20; ++j) EXPECT_EQ(lk[j], 0.0) << c.label << " before the vector, " << j;
    for (int j = T - 20; j < e.iVirmaxdim - 1; ++j) {
      const double fade = j < e.iVtfadein ? j / 87.0 : 1.0;
      ASSERT_NEAR(lk[j], l[static_cast<size_t>(j - T + 20)] * fade, c.tol) << c.label << " left " << j;
      ASSERT_NEAR(rk[j], rs[static_cast<size_t>(j - T + 20)] * fade, c.tol) << c.label << " right " << j;
    }
    EXPECT_NEAR(lk[T], 0.8 * T / 87.0, c.tol) << c.label << ": index T holds the sync sample, faded";
    EXPECT_EQ(lk[e.iVirmaxdim - 1], 0.0) << c.label << ": the last sample is never written";
    EXPECT_EQ(*leaf->slotaux2.at(0), e.iVirmaxdim - 1 - (T - 20)) << c.label;
    EXPECT_EQ(e.kernl, leaf->outl) << c.label;
    EXPECT_EQ(leaf->name, CoreStrg("VECTOR0")) << c.label;
    EXPECT_EQ(g.prog.veccount, 1) << c.label;
    EXPECT_EQ(e.vecready, 1) << c.label;
  }
}

// 44.1 to 48 kHz: the converted sine has the reference resampler's length
// and, scaled by the rate ratio that keeps a kernel's gain, its RMS (within
// 1e-3 relative); it is a clean 1 kHz tone (one period is exactly 48
// samples, within 1e-5). The phase is the converter's own and not compared.
TEST(CoreProgWave, ConvertsToTheProgramRate) {
  LoadRig g;
  std::vector<double> x(4410);
  for (size_t j = 0; j < x.size(); ++j) x[j] = 0.5 * std::sin(2.0 * M_PI * 1000.0 * j / 44100.0);
  g.file("s.wav", testsig::wavpcm(x, {}, 44100, 32));
  g.prog.samplerate = 48000;
  g.prog.rateconversion = 9000000;
  g.prog.forcepeak = 0;
  CoreNode* leaf = g.leaf({.files = {"s.wav"}});
  g.element(0, {leaf});
  g.prog.ldwave(0, 0);
  const CoreElem& e = elem(g, 0);
  EXPECT_EQ(g.prog.filerate, 44100);
  EXPECT_EQ(g.prog.vecrate, 48000);
  EXPECT_EQ(e.maxirlen, kResampleLen);
  EXPECT_EQ(*leaf->slotaux3.at(0), 0);
  ASSERT_EQ(e.iVtoffset, 1);
  ASSERT_GE(e.iVirmaxdim, kResampleTo + 49);
  const double* y = kern(leaf, 0) + 1;  // kernel index T = 1 holds vector sample 0
  double sum = 0.0;
  double worst = 0.0;
  for (int32_t k = kResampleFrom; k < kResampleTo; ++k) {
    sum += y[k] * y[k];
    worst = std::max(worst, std::fabs(y[k + 48] - y[k]));
  }
  const double rms = std::sqrt(sum / (kResampleTo - kResampleFrom));
  EXPECT_NEAR(rms / (kResampleRms * 44100.0 / 48000.0), 1.0, 1e-3);
  EXPECT_LT(worst, 1e-5);
}

// Short vectors (15 samples or less) are never converted, and SYNCVERSION 2
// does not force the shared position onto them.
TEST(CoreProgWave, ShortVectorsAndTheSharedPosition) {
  struct Case {
    const char* label;
    int n;
    int32_t shortir;
    int32_t len;
    int32_t second;
  };
  for (const Case& c : {Case{"10 samples: short", 10, 1, 10, 6}, Case{"16 samples: not short", 16, 0, 17, 3}}) {
    LoadRig g;
    g.prog.samplerate = 48000;
    g.prog.rateconversion = 9000000;
    g.prog.syncversion = 2;
    g.prog.forcepeak = -1;
    g.file("a.wav", testsig::wavpcm(testsig::spikes(c.n, {{3, 0.9}}), {}, 48000, 32));
    g.file("b.wav", testsig::wavpcm(testsig::spikes(c.n, {{6, 0.9}}), {}, 48000, 32));
    CoreNode* leaf = g.leaf({.files = {"a.wav", "b.wav"}});
    g.element(0, {leaf});
    g.prog.ldwave(0, 0);
    EXPECT_EQ(elem(g, 0).shortir, c.shortir) << c.label;
    EXPECT_EQ(g.prog.vecrate, 48000) << c.label;
    EXPECT_EQ(g.prog.syncref, 3) << c.label;
    EXPECT_EQ(*leaf->slotaux3.at(1), c.second) << c.label;
  }
}

// FORCEPEAK, ALIGNOFFSETSAMPLES and FORCEMONO.
TEST(CoreProgWave, ForcedPeakAlignmentAndMono) {
  {
    LoadRig g;
    g.prog.samplerate = 48000;
    g.prog.forcepeak = 1000;
    g.file("long.wav", testsig::wavpcm(impulseProgWave(300, 100, 0.9), {}, 48000, 32));
    g.file("short.wav", testsig::wavpcm(impulseProgWave(30, 10, 0.9), {}, 48000, 32));
    CoreNode* leaf = g.leaf({.files = {"long.wav", "short.wav"}});
    g.element(0, {leaf});
    g.prog.ldwave(0, 0);
    EXPECT_EQ(*leaf->slotaux3.at(0), 48) << "forced to 1 ms";
    EXPECT_EQ(*leaf->slotaux3.at(1), 30) << "or the vector's length";
  }
  {
    // 32 samples at 44.1 kHz are 64 at 88.2 kHz: subtracted, never below 0.
    std::vector<int32_t> sync[2];
    for (int32_t shift : {0, 32}) {
      LoadRig g;
      g.prog.samplerate = 88200;
      g.prog.rateconversion = 9000000;
      g.prog.alignoffsetsamples = shift;
      g.file("a.wav", testsig::wavpcm(impulseProgWave(400, 100, 0.9), {}, 44100, 32));
      g.file("b.wav", testsig::wavpcm(impulseProgWave(400, 10, 0.9), {}, 44100, 32));
      CoreNode* leaf = g.leaf({.files = {"a.wav", "b.wav"}});
      g.element(0, {leaf});
      g.prog.ldwave(0, 0);
      EXPECT_EQ(g.prog.vecrate, 88200);
      for (uint32_t v = 0; v < 2; ++v) sync[shift != 0].push_back(*leaf->slotaux3.at(v));
    }
    EXPECT_NEAR(sync[0][0], 200, 2);
    EXPECT_EQ(sync[1][0], sync[0][0] - 64);
    EXPECT_EQ(sync[1][1], 0);
  }
  {
    LoadRig g;
    g.prog.forcemono = 1;
    g.file("st.wav", testsig::wavpcm(impulseProgWave(200, 20, 0.8), impulseProgWave(200, 30, -0.5), 44100, 32));
    CoreNode* leaf = g.leaf({.files = {"st.wav"}});
    g.element(0, {leaf});
    g.prog.ldwave(0, 0);
    const CoreElem& e = elem(g, 0);
    for (int j = 0; j < e.iVirmaxdim; ++j) ASSERT_EQ(kern(leaf, 0, true)[j], kern(leaf, 0)[j]) << j;
  }
}

// The single-impulse test of heuristic type 2.
TEST(CoreProgWave, SingleImpulseTest) {
  struct Case {
    const char* label;
    std::vector<double> l, r;
    uint8_t flag;
    double f0, f1;
  };
  const Case cases[] = {
      {"one sample per channel", testsig::spikes(64, {{5, 0.5}}), testsig::spikes(64, {{5, 0.25}}), 1, 0.5, 0.25},
      {"two samples on the left", testsig::spikes(64, {{5, 0.5}, {9, 0.1}}), testsig::spikes(64, {{5, 0.25}}), 0, 0.1,
       0.25},
  };
  for (const Case& c : cases) {
    LoadRig g;
    g.prog.heuristicoptimizationtype = 2;
    g.file("d.wav", testsig::wavpcm(c.l, c.r, 44100, 32));
    g.element(0, {g.leaf({.files = {"d.wav"}})});
    g.prog.ldwave(0, 0);
    EXPECT_EQ(g.prog.analysisflag, c.flag) << c.label;
    EXPECT_EQ(g.prog.forcearia, c.flag) << c.label;
    EXPECT_FLOAT_EQ(g.prog.forcerate0, c.f0) << c.label;
    EXPECT_FLOAT_EQ(g.prog.forcerate1, c.f1) << c.label;
  }
}

// Elements share element 0's offset; an element without slots reads no
// file and takes its dimensions from its keys alone.
TEST(CoreProgWave, SharedOffsetAndEmptyElement) {
  LoadRig g;
  g.file("v.wav", testsig::wavpcm(impulseProgWave(200, 20, 0.8), {}, 44100, 32));
  const int32_t offsets[3] = {2000, 5000, 1000};
  for (int e = 0; e < 3; ++e) g.element(e, {g.leaf({.files = {"v.wav"}, .offset = offsets[e]})});
  LeafSpec none;
  none.fadein = 1000;
  none.fadeout[0] = 2000;
  g.element(3, {g.leaf(none)});
  const int64_t before = g.prog.respool->pool->allocated();
  g.prog.ldwave(0, 0);
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(elem(g, e).iVtoffset, 88) << "element " << e;
    EXPECT_EQ(elem(g, e).tree->busofs, 88) << "element " << e;
  }
  EXPECT_EQ(g.prog.maxdimbase, 88);
  const CoreElem& z = elem(g, 3);
  EXPECT_EQ(z.shortir, 1);
  EXPECT_EQ(z.maxtail, 0);
  EXPECT_EQ(z.maxirlen, 0);
  EXPECT_EQ(z.iVtfadein, 44);
  EXPECT_EQ(z.iVtfadeout, 88);
  EXPECT_EQ(z.iVirn2dim, 88 + 1 + 88 + 3);
  EXPECT_EQ(g.prog.veccount, 3);
  EXPECT_GT(g.prog.respool->pool->allocated(), before);
}

// A missing file in element 3: the quoted name as a file error, then
// "end H3"; nothing the load took stays behind and the registration is
// closed.
TEST(CoreProgWave, MissingFileLeavesNothingBehind) {
  LoadRig g;
  LogCapture log(5);
  const int64_t pool0 = g.prog.pool->allocated();
  const int64_t shared0 = g.prog.respool->pool->allocated();
  g.file("v.wav", testsig::wavpcm(impulseProgWave(200, 20, 0.8), {}, 44100, 32));
  g.element(0, {g.leaf({.files = {"v.wav"}})});
  g.element(1, {g.leaf({.files = {"v.wav"}})});
  g.element(2, {g.leaf({.files = {"v.wav"}}), g.leaf({.files = {"v.wav", "missing.wav"}})});
  EXPECT_THROW(g.prog.ldwave(0, 0), CoreAnsx);
  const std::vector<std::string> lines = log.lines();
  const auto err = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("***ERROR***>Error in file \"missing.wav\"") != std::string::npos;
  });
  ASSERT_NE(err, lines.end());
  const auto end =
      std::find_if(err, lines.end(), [](const std::string& l) { return l.find("end H3") != std::string::npos; });
  EXPECT_NE(end, lines.end()) << "end H3 follows the file error";
  EXPECT_EQ(g.prog.respool->batch, 0);
  ASSERT_TRUE(g.prog.respool->lock->tryac()) << "the registration lock was given back";
  g.prog.respool->lock->relse();
  for (uint32_t e = 0; e < g.prog.elems.count(); ++e) {
    CoreElem& el = *g.prog.elems.at(e);
    el.tree.reset();
    el.arr1->free_();
    el.arr2->free_();
  }
  EXPECT_EQ(g.prog.pool->allocated(), pool0);
  EXPECT_EQ(g.prog.respool->pool->allocated(), shared0);
}

// Damaged files fail with a file error and touch nothing outside their
// data (run under AddressSanitizer).
TEST(CoreProgWave, DamagedFilesFailCleanly) {
  const std::string good = testsig::wavpcm(impulseProgWave(100, 10, 0.5), impulseProgWave(100, 10, 0.5), 44100, 16);
  std::string shortdata = good.substr(0, 44 + 40);
  std::string huge = good;
  const uint32_t big = 0x7FFFFFF0u;
  huge.replace(40, 4, reinterpret_cast<const char*>(&big), 4);
  struct Case {
    const char* label;
    std::string bytes;
  };
  const Case cases[] = {
      {"truncated in the format chunk", good.substr(0, 30)},
      {"data shorter than its count", shortdata},
      {"huge sample count", huge},
      {"no data chunk", good.substr(0, 36)},
  };
  for (const Case& c : cases) {
    LoadRig g;
    LogCapture log(5);
    g.file("bad.wav", c.bytes);
    g.element(0, {g.leaf({.files = {"bad.wav"}})});
    EXPECT_THROW(g.prog.ldwave(0, 0), CoreAnsx) << c.label;
    const std::vector<std::string> lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("Error in file \"bad.wav\"") != std::string::npos;
    })) << c.label;
  }
}

}  // namespace

namespace {

// ShareSet: programs of several instances on one shared resource pool,
// loading the same files; leaves normalised to GAINIR (GAINLIMITER).
struct ShareSet {
  TempDir dir;
  CoreHndl<CorePool> spool{new CorePool()};
  CoreHndl<CoreShrp> shared{new CoreShrp(spool)};

  ShareSet() {
    const std::string bytes = testsig::wavpcm(impulseProgWave(300, 20, 0.5), impulseProgWave(300, 24, 0.25), 44100, 32);
    std::ofstream(dir / "a.wav", std::ios::binary) << bytes;
    std::ofstream(dir / "b.wav", std::ios::binary) << testsig::wavpcm(impulseProgWave(300, 30, 0.4), {}, 44100, 32);
  }
  // program: a program with one element over both files.
  std::unique_ptr<LoadRig> program() const {
    auto g = std::make_unique<LoadRig>(shared, dir.path());
    g->element(0, {g->leaf({.files = {"a.wav", "b.wav"}, .normalise = true})});
    return g;
  }
};

double peakOf(const double* v, int32_t n) {
  double p = 0.0;
  for (int32_t j = 0; j < n; ++j) p = std::max(p, std::fabs(v[j]));
  return p;
}

}  // namespace

// Two programs on one data set hold the same kernels, scaled once to GAINIR;
// a stretch target registers pairs of its own, so stretching it changes
// nobody else's kernels.
TEST(CoreProgWave, SharedKernelsAreScaledOnceAndNeverWritten) {
  ShareSet set;
  const auto a = set.program();
  const auto b = set.program();
  const auto c = set.program();
  c->prog.job->postj(CoreStrg("0"), CoreStrg(""), 1, 0.5, 1.0, 2.0);
  for (LoadRig* g : {a.get(), b.get(), c.get()}) g->prog.ldwave(0, 1);
  const CoreNode* la = elem(*a, 0).tree.get();
  const CoreNode* lb = elem(*b, 0).tree.get();
  CoreNode* lc = elem(*c, 0).tree.get();
  const int32_t n = elem(*a, 0).iVirmaxdim;
  for (uint32_t v = 0; v < 2; ++v) {
    EXPECT_EQ(*la->vecl.at(v), *lb->vecl.at(v)) << "slot " << v << " is shared";
    EXPECT_EQ(*la->vecr.at(v), *lb->vecr.at(v)) << "slot " << v;
    EXPECT_NE(*la->vecl.at(v), *lc->vecl.at(v)) << "slot " << v << ": the stretch target keeps its own";
    EXPECT_DOUBLE_EQ(std::max(peakOf(*la->vecl.at(v), n), peakOf(*la->vecr.at(v), n)), 1.0)
        << "slot " << v << " scaled once to GAINIR";
    for (int32_t j = 0; j < n; ++j) ASSERT_EQ((*lc->vecl.at(v))[j], (*la->vecl.at(v))[j]) << v << " " << j;
  }
  EXPECT_TRUE(c->prog.job->bound());
  EXPECT_EQ(lc->tsenab, 1);
  const std::vector<double> before(*la->vecl.at(0), *la->vecl.at(0) + n);
  lc->tscmp(0.5);
  lc->tsins(0.5);
  EXPECT_NE(std::vector<double>(*lc->vecl.at(0), *lc->vecl.at(0) + n), before) << "the target was stretched";
  EXPECT_EQ(std::vector<double>(*la->vecl.at(0), *la->vecl.at(0) + n), before) << "the shared kernel was not";
  // Without the share flag nothing is taken from another program.
  const auto d = set.program();
  d->prog.ldwave(0, 0);
  EXPECT_NE(*elem(*d, 0).tree->vecl.at(0), *la->vecl.at(0));
}

// The hybrid element (FORCEHYBRID) is loaded after the regular ones with
// element 0's offset and keeps unshared pairs, which later length changes
// rewrite; without a hybrid tree the step is skipped.
TEST(CoreProgWave, HybridElementKeepsItsOwnPairs) {
  ShareSet set;
  std::vector<std::unique_ptr<LoadRig>> progs;
  for (int p = 0; p < 2; ++p) {
    progs.push_back(set.program());
    LoadRig& g = *progs.back();
    g.prog.forcehybrid = 1;
    g.element(g.prog.elemcount, {g.leaf({.files = {"a.wav"}, .offset = 5000})});
    g.prog.ldwave(0, 1);
  }
  const CoreElem& h0 = elem(*progs[0], progs[0]->prog.elemcount);
  const CoreElem& h1 = elem(*progs[1], progs[1]->prog.elemcount);
  EXPECT_EQ(h0.iVtoffset, elem(*progs[0], 0).iVtoffset);
  EXPECT_EQ(h0.vecready, 1);
  EXPECT_NE(*h0.tree->vecl.at(0), *h1.tree->vecl.at(0));
  EXPECT_EQ(*elem(*progs[0], 0).tree->vecl.at(0), *elem(*progs[1], 0).tree->vecl.at(0));
  // elclr cleared the hybrid's slot vectors over element 0's slow length.
  const int32_t m = std::min(h0.iVirmaxdim, elem(*progs[0], 0).iVirn2dim);
  for (int32_t j = 0; j < m; ++j) ASSERT_EQ((*h0.tree->vecl.at(0))[j], 0.0) << j;

  const auto bare = set.program();
  bare->prog.forcehybrid = 1;
  bare->prog.ldwave(0, 1);
  EXPECT_EQ(bare->prog.veccount, 2) << "no hybrid tree: only element 0 was loaded";
}

// Time stretch while reading: factors below 1 mean no stretch; a length
// beyond 2^28 samples after the stretch is a file error, not an overflow.
TEST(CoreProgWave, StretchFactorsAndLengthLimit) {
  struct Case {
    const char* label;
    int32_t f1, f2;
    int32_t want;  // -1: the load fails
  };
  const Case cases[] = {
      {"F2 = 0: no stretch", 2, 0, 400},
      {"F1 = 0: no stretch", 0, 1, 400},
      {"factor 2 doubles the length", 2, 1, 800},
      {"beyond 2^28 samples", 1000000, 1, -1},
  };
  for (const Case& c : cases) {
    LoadRig g;
    LogCapture log(5);
    g.prog.rateconversion = 9000000;
    g.prog.timestretchtype = 0;
    g.prog.timestretchf1 = c.f1;
    g.prog.timestretchf2 = c.f2;
    g.file("v.wav", testsig::wavpcm(impulseProgWave(400, 20, 0.5), {}, 44100, 32));
    g.element(0, {g.leaf({.files = {"v.wav"}})});
    if (c.want < 0) {
      EXPECT_THROW(g.prog.ldwave(0, 0), CoreAnsx) << c.label;
      const std::vector<std::string> lines = log.lines();
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Error in file \"v.wav\"") != std::string::npos;
      })) << c.label;
      continue;
    }
    g.prog.ldwave(0, 0);
    EXPECT_EQ(elem(g, 0).maxirlen, c.want) << c.label;
  }
}
