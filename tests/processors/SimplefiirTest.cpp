// The filter processor "simplefiir": end to end against the direct
// convolution with the entries' normalised kernel, the delay of an instance
// against its reported latency, and the refused configurations.
#include "engine/processors/ProcSimplefiir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "engine/blocks/CoreFiir.h"
#include "engine/documents/CoreFsys.h"
#include "engine/modulation/CoreXybf.h"
#include "tests/blocks/FitRig.h"
#include "tests/processors/ProcRig.h"
#include "tests/support/NaiveRef.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavImage.h"

namespace {

using SimplefiirKeys = std::vector<std::pair<std::string, std::string>>;

constexpr int kSimplefiirLen = 960; // 0.02 s

// entryKeys: an entry of one coordinate (the gain) whose kernel set blends
// flat, flat and `file` at 0, 0.5 and 1, with an offset of 1 ms; the
// correction and listening keys of the engine share the document.
SimplefiirKeys entryKeys(const std::string &file) {
  return {{"LENGTH", "0.02"},
          {"OFFSET", "0.001"},
          {"H1H", "A"},
          {"H1HWEIGHT", "0;"},
          {"H1HAWEIGHT", "0;0.5;1"},
          {"H1HAOUTPUT", "flat.wav;flat.wav;" + file},
          {"ANALYZEORDER", "13"},
          {"PARAMETERGAIN", "0"},
          {"PARAMETERFREQUENCY", "5"},
          {"PARAMETERSWITCHMODE", "-1"},
          {"PARAMETERGAINPRECISION", "0.05"},
          {"DEFAULTQ", "0.7"},
          {"PARAMETERQSTEP", "0.25"},
          {"EPOCHSPERSAMPLE", "1"},
          {"ERRORPC", "0.01"},
          {"TYPE", "0"},
          {"HPF", "20"},
          {"LPF", "20000"},
          {"LISTENING", "0;100"}};
}

// kernels: flat (an impulse at the 48-sample offset) and a peaking biquad
// behind the same offset, written into `dir`.
std::vector<double> kernels(const TempDir &dir) {
  std::vector<double> flat(kSimplefiirLen, 0.0), peak(kSimplefiirLen, 0.0);
  flat[48] = 1.0;
  const std::vector<double> ir =
      fitrig::response(fitrig::rbj(0, 1000.0, 8.0, 1.2, 48000.0), kSimplefiirLen - 48);
  std::copy(ir.begin(), ir.end(), peak.begin() + 48);
  writeWavF64(dir / "flat.wav", {flat});
  writeWavF64(dir / "peak.wav", {peak});
  return peak;
}

struct Fiir : ProcRig {
  TempDir dir;
  std::vector<double> peak = kernels(dir);

  explicit Fiir(int32_t factor = 0) : ProcRig("simplefiir", 64, factor) {
    s.folder = CoreStrg((dir.path() + "/").c_str());
    c(2) = factor;
    c(3) = 1; // one entry
    c(4) = 2; // stereo
    c(5) = 1; // one coordinate
    c(6) = 1; // engine keys in document 1
    c(7) = 1; // active
    c(11) = 64;
    c(13) = 2;
    p(0) = 1.0; // the peak kernel
  }
};

TEST(Simplefiir, ModeZeroEqualsTheDirectConvolution) {
  Fiir r;
  r.doc(entryKeys("peak.wav"));
  ASSERT_EQ(r.init(), 63 + 48);
  std::vector<std::vector<double>> ch = {testsig::noise<double>(64 * 400, 5),
                                         testsig::noise<double>(64 * 400, 6)};
  const std::vector<double> in = ch[0];
  r.run(ch);
  // With offset and correction start 0: the kernel itself (its 48-sample
  // delay is the reported offset).
  const std::vector<double> want = naive::conv(in, r.peak);
  double e = 0, s = 0;
  for (size_t j = in.size() / 2; j < in.size(); ++j) {
    e += (ch[0][j] - want[j]) * (ch[0][j] - want[j]);
    s += want[j] * want[j];
  }
  EXPECT_LT(10.0 * std::log10(e / s), -60.0);
}

TEST(Simplefiir, MalformedConfigurationsFailInit) {
  struct Row {
    const char *label;
    int cnst; // constant to set (0: none)
    double value;
    const char *key; // key to set (null: none)
    const char *text;
  };
  const Row rows[] = {
      {"no entry", 3, 0, nullptr, nullptr},
      {"eleven entries", 3, 11, nullptr, nullptr},
      {"engine document 0", 6, 0, nullptr, nullptr},
      {"engine document 11", 6, 11, nullptr, nullptr},
      {"no channel", 4, 0, nullptr, nullptr},
      {"seven channels", 4, 7, nullptr, nullptr},
      {"parameters beyond 32", 5, 32, nullptr, nullptr},
      {"block no power of two", 11, 48, nullptr, nullptr},
      {"frames above the block", 1, 128, nullptr, nullptr},
      {"analysis order beyond the FFT", 0, 0, "ANALYZEORDER", "27"},
      {"negative analysis order", 0, 0, "ANALYZEORDER", "-1"},
      {"XY scope beyond 12", 0, 0, "XYEXTERNAL", "13"},
      {"kernel file list absent", 0, 0, "H1HAOUTPUT", "NULL"},
      {"empty analysis band", 0, 0, "HPF", "20000"},
      {"offset beyond the analysis", 0, 0, "ANALYZEORDER", "5"},
  };
  for (const Row &row : rows) {
    Fiir r;
    if (row.cnst != 0)
      r.c(row.cnst) = row.value;
    SimplefiirKeys k = entryKeys("peak.wav");
    if (row.key != nullptr) {
      for (auto &kv : k) {
        if (kv.first == row.key)
          kv.second = row.text;
      }
      k.push_back({row.key, row.text});
    }
    r.doc(k);
    EXPECT_EQ(r.init(), -1) << row.label;
  }
  Fiir ok;
  ok.doc(entryKeys("peak.wav"));
  EXPECT_GE(ok.init(), 0);
}

// A section TYPE outside 0..5 is not refused: its sections filter nothing,
// so the entry plays the kernel through the correction alone. With the
// sections' smoothing and warm-up on, every change of the gain coordinate
// fits a new section and crossfades it in; the audio stays finite and
// passes through a section that does not exist.
TEST(Simplefiir, UnknownSectionTypesPlayThroughTheirCrossfades) {
  for (const char *type : {"7", "-1", "6"}) {
    SCOPED_TRACE(std::string("TYPE ") + type);
    Fiir r;
    SimplefiirKeys k = entryKeys("peak.wav");
    for (auto &kv : k) {
      if (kv.first == "TYPE")
        kv.second = type;
    }
    k.push_back({"SMOOTH", "2000"});
    k.push_back({"SMOOTHGRACE", "500"});
    r.doc(k);
    ASSERT_GE(r.init(), 0);
    std::vector<std::vector<double>> ch = {testsig::noise<double>(64 * 40, 5),
                                           testsig::noise<double>(64 * 40, 6)};
    double most = 0.0;
    for (double g : {1.0, 0.25, 0.75, 0.0, 1.0}) {
      r.p(0) = g;
      r.update();
      std::vector<std::vector<double>> x = ch;
      r.run(x);
      for (const auto &c : x)
        for (double v : c) {
          ASSERT_TRUE(std::isfinite(v));
          most = std::max(most, std::abs(v));
        }
    }
    EXPECT_GT(most, 0.0);
  }
}

// dftmag: |X(k)| of the first n samples of x, zero-padded, for k < n / 2.
std::vector<double> dftmag(const std::vector<double> &x, size_t n) {
  std::vector<double> m(n / 2);
  for (size_t k = 0; k < n / 2; ++k) {
    double re = 0, im = 0;
    for (size_t t = 0; t < n && t < x.size(); ++t) {
      const double w = 2.0 * testsig::kPi * static_cast<double>(k * t) / static_cast<double>(n);
      re += x[t] * std::cos(w);
      im -= x[t] * std::sin(w);
    }
    m[k] = std::sqrt(re * re + im * im);
  }
  return m;
}

// The response displays: the entry's scope (1) shows its fitted section,
// the engine's scope (2) the response it plays: the kernel in mode 0, the
// cascaded sections in mode 1 and a flat line in mode 100; series 0 is the
// bin frequencies of a 2 x XYDIM transform up to half the rate.
TEST(Simplefiir, ResponseDisplaysOnTheProgramsScopes) {
  constexpr int32_t kDim = 256;
  struct Row {
    const char *label;
    double listen; // engine listening selector
  };
  const Row rows[] = {{"mode 0", 0.0}, {"mode 1", 0.5}, {"mode 100", 1.0}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.label);
    Fiir r;
    std::vector<CoreXybf> scopes(12);
    r.s.cells.resize(12);
    for (uint32_t i = 0; i < 12; ++i)
      *r.s.cells.at(i) = &scopes[i];
    // One document for the entry and the engine: the engine display is
    // taken from a second document naming scope 2.
    SimplefiirKeys k = entryKeys("peak.wav");
    for (auto &kv : k) {
      if (kv.first == "LISTENING")
        kv.second = "0;1;100";
    }
    k.push_back({"XYEXTERNAL", "1"});
    k.push_back({"XYDIM", std::to_string(kDim)});
    r.doc(k);
    r.c(6) = 2;
    r.doc({{"LISTENING", "0;1;100"}, {"XYEXTERNAL", "2"}, {"XYDIM", std::to_string(kDim)}}, 1);
    r.p(30) = row.listen;
    ASSERT_GE(r.init(), 0);
    std::vector<std::vector<double>> ch = {testsig::noise<double>(64 * 400, 5),
                                           testsig::noise<double>(64 * 400, 6)};
    r.run(ch);
    CoreFiir &e = *static_cast<CoreFiir *>(r.s.priv0);
    CoreFfit &f = e.fitter(0);
    ASSERT_EQ(f.pending, 0) << "the Q search has not finished";

    for (CoreXybf *b : {&scopes[0], &scopes[1]}) {
      ASSERT_EQ(b->first(), 0);
      ASSERT_EQ(b->take_(), kDim);
      for (int32_t i = 0; i < kDim; ++i)
        ASSERT_DOUBLE_EQ(b->output()[i], i * 48000.0 / (2 * kDim));
      ASSERT_EQ(b->first(), 1);
      ASSERT_EQ(b->take_(), kDim);
    }
    // The entry: the designed section's impulse response (or flat in the
    // bypass).
    std::vector<double> sec(static_cast<size_t>(f.asize), 0.0);
    sec[0] = 1.0;
    if (row.listen != 1.0)
      f.iirim(sec.data());
    const std::vector<double> secmag = dftmag(sec, 2 * kDim);
    for (int32_t i = 0; i < kDim; ++i) {
      const double want = secmag[static_cast<size_t>(i)];
      ASSERT_NEAR(scopes[0].output()[i], want, 1e-9 * want + 1e-12) << "bin " << i;
    }
    // The engine: its FIR (the kernel, normalised by 1 here), its sections
    // behind the offset, or flat.
    std::vector<double> want(kDim, 1.0);
    if (row.listen == 0.0)
      want = dftmag(r.peak, 2 * kDim);
    if (row.listen == 0.5) {
      std::vector<double> ir(2 * kDim, 0.0);
      std::copy(sec.begin(), sec.begin() + (2 * kDim - 48), ir.begin() + 48);
      want = dftmag(ir, 2 * kDim);
    }
    for (int32_t i = 0; i < kDim; ++i)
      ASSERT_NEAR(scopes[1].output()[i], want[static_cast<size_t>(i)], 1e-6 * want[static_cast<size_t>(i)] + 1e-9)
          << "bin " << i;
  }
}

// A display whose transform lies beyond the FFT's orders fails init;
// without a scope to show it the key is not used.
TEST(Simplefiir, DisplayBeyondTheFftFailsInit) {
  for (const bool scope : {true, false}) {
    Fiir r;
    CoreXybf b;
    r.s.cells.resize(1);
    *r.s.cells.at(0) = scope ? &b : nullptr;
    SimplefiirKeys k = entryKeys("peak.wav");
    k.push_back({"XYEXTERNAL", "1"});
    k.push_back({"XYDIM", "33554433"});
    r.doc(k);
    EXPECT_EQ(r.init() < 0, scope) << (scope ? "scope" : "no scope");
  }
}

// "CONTAINER" names a container under the host's folder, added before the
// kernels load; a name that would leave the folder is refused and init goes
// on without it.
TEST(Simplefiir, ContainerKeyAddsConfinedContainers) {
  struct Row {
    const char *label;
    std::string name;
    int added;
  };
  const Row rows[] = {{"in the folder", "bank.tvc", 1},
                      {"parent folder", "../bank.tvc", 0},
                      {"absent key", "NULL", 0}};
  for (const Row &row : rows) {
    Fiir r;
    std::ofstream(r.dir / "bank.tvc") << "x";
    CoreHndl<CoreFsys> host(new CoreFsys(r.s.pool, CoreStrg((r.dir.path() + "/").c_str()), false));
    r.s.host = host;
    SimplefiirKeys k = entryKeys("peak.wav");
    k.push_back({"CONTAINER", row.name});
    r.doc(k);
    EXPECT_GE(r.init(), 0) << row.label;
    EXPECT_EQ(host->opened.count(), row.added) << row.label;
  }
}

TEST(Simplefiir, MeasuredLatencyEqualsReport) {
  const std::string doc = ProcRig::content(entryKeys("peak.wav"));
  for (const int active : {1, 0}) {
    latencySweep(active ? "active" : "inactive", [&](uint8_t sub, int32_t f,
                                                     int32_t frames) {
      InstanceRig h("simplefiir", sub, doc, f);
      kernels(h.dir);
      h.load.consts[0] = frames;
      h.load.consts[2] = 1;
      h.load.consts[3] = 2;
      h.load.consts[4] = 1;
      h.load.consts[5] = 1;
      h.load.consts[6] = active;
      h.load.consts[10] = 64;
      h.load.consts[12] = 2;
      const int32_t lat = h.start();
      ASSERT_TRUE(h.ins->prepared());
      const auto io = h.impulses(sub);
      EXPECT_EQ(testsig::loudest(io.l), 300u + static_cast<size_t>(lat));
      EXPECT_EQ(testsig::loudest(io.r), 700u + static_cast<size_t>(lat));
    });
  }
}

} // namespace
