// The filter processor "simplefiir": end to end against the direct
// convolution with the entries' normalised kernel, the delay of an instance
// against its reported latency, and the refused configurations.
#include "engine/processors/ProcSimplefiir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/blocks/FitRig.h"
#include "tests/processors/ProcRig.h"
#include "tests/support/NaiveRef.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavImage.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

constexpr int kLen = 960; // 0.02 s

// entryKeys: an entry of one coordinate (the gain) whose kernel set blends
// flat, flat and `file` at 0, 0.5 and 1, with an offset of 1 ms; the
// correction and listening keys of the engine share the document.
Keys entryKeys(const std::string &file) {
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
  std::vector<double> flat(kLen, 0.0), peak(kLen, 0.0);
  flat[48] = 1.0;
  const std::vector<double> ir =
      fitrig::response(fitrig::rbj(0, 1000.0, 8.0, 1.2, 48000.0), kLen - 48);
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
    Keys k = entryKeys("peak.wav");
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
