// "simplefirdynamic": kernel sets read from the parameter document and
// files; the output crossfades the convolutions with sets 0 and 1 by the
// input level (levels -60;0 dB, weights 0;1); malformed configurations fail
// init; an instance measures the reported latency.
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

using FirdynamicChans = std::vector<std::vector<double>>;
using FirdynamicKeys = std::vector<std::pair<std::string, std::string>>;

constexpr int kLen = 150;  // kernel length, samples

// The document of three sets of one stereo kernel file each (k0, k1, k2).
FirdynamicKeys threeSets() {
  return {{"LENGTH", std::to_string(kLen / 48000.0)}, {"INPUT", "-60;0"},         {"OUTPUT", "0;1"},
          {"H1HOUTPUT", "k0.wav"},                   {"H11HOUTPUT", "k1.wav"}, {"H12HOUTPUT", "k2.wav"}};
}

struct DynRig : ProcRig {
  TempDir dir;
  FirdynamicChans kernels[3];

  DynRig(int32_t block, bool variable) : ProcRig("simplefirdynamic", 1, 1) {
    s.folder = CoreStrg((dir.path() + "/").c_str());
    for (int k = 0; k < 3; ++k) {
      kernels[k] = {testsig::noise(kLen, static_cast<uint32_t>(20 + 2 * k), 0.5),
                    testsig::noise(kLen, static_cast<uint32_t>(21 + 2 * k), 0.5)};
      writeWavF64(dir / ("k" + std::to_string(k) + ".wav"), kernels[k]);
    }
    c(3) = 2;
    c(11) = block;
    c(12) = 256;
    c(13) = 4;
    c(26) = 3;
    c(27) = 0;      // no smoothing
    c(28) = 0.001;  // level period
    if (variable) {
      s.subblk = 1;
      s.xparam = 1;
    }
    doc(threeSets());
  }
  void feed(FirdynamicChans& ch) {
    const auto sizes = testsig::blockSizes(static_cast<int64_t>(ch[0].size()),
                                           s.subblk_on ? testsig::kRandom : testsig::kBlocks,
                                           s.subblk_on ? s.wlen / 3 : s.frames, 9);
    size_t at = 0;
    for (int32_t n : sizes) {
      double* w[6] = {ch[0].data() + at, ch[1].data() + at};
      def->process(&s, w, n, def.get());
      at += static_cast<size_t>(n);
    }
  }
};

}  // namespace

// A left input of steady magnitude a holds the weight at the table's value
// for 20 log10 a: set 0 alone at -60 dB and below, set 1 alone at 0 dB and
// above, linear between; set 2 is convolved but never heard.
TEST(Firdynamic, LevelMovesBetweenTheFirstTwoSets) {
  struct Case {
    const char* label;
    double db;
    double w;
  };
  const Case cases[] = {{"-80 dB", -80, 0.0}, {"-60 dB", -60, 0.0}, {"-45 dB", -45, 0.25},
                        {"-30 dB", -30, 0.5}, {"0 dB", 0, 1.0},     {"+6 dB", 6, 1.0}};
  for (bool variable : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.label) + (variable ? ", variable blocks" : ", fixed blocks"));
      DynRig m(64, variable);
      ASSERT_EQ(m.init(), variable ? 0 : 63);
      const double a = std::pow(10.0, k.db / 20.0);
      FirdynamicChans x = {std::vector<double>(2048), testsig::noise(2048, 4)};
      for (size_t i = 0; i < x[0].size(); ++i) x[0][i] = (i % 5 < 2) ? a : -a;
      FirdynamicChans y = x;
      m.feed(y);
      for (size_t c = 0; c < 2; ++c) {
        const auto s0 = naive::conv(x[c], m.kernels[0][c]);
        const auto s1 = naive::conv(x[c], m.kernels[1][c]);
        std::vector<double> ref(x[c].size());
        for (size_t i = 0; i < ref.size(); ++i) ref[i] = (1 - k.w) * s0[i] + k.w * s1[i];
        EXPECT_LE(naive::relerr(y[c], ref), 1e-9) << "channel " << c;
      }
    }
  }
}

// Configurations the engine cannot run fail init and leave nothing behind.
TEST(Firdynamic, MalformedConfigurationsFailInit) {
  struct Case {
    const char* label;
    int konst;      // constant to change (0: none)
    double value;
    const char* key;  // document key to change (null: none)
    const char* text;
  };
  const Case cases[] = {
      {"one set", 26, 1, nullptr, nullptr},
      {"no sets", 26, 0, nullptr, nullptr},
      {"coordinate count 33", 3, 33, nullptr, nullptr},
      {"negative coordinate count", 3, -1, nullptr, nullptr},
      {"no block", 11, 0, nullptr, nullptr},
      {"fixed block not a power of two", 11, 48, nullptr, nullptr},
      {"growth not a power of two", 13, 3, nullptr, nullptr},
      {"set 1 absent", 0, 0, "H11HOUTPUT", "NULL"},
      {"no kernel length", 0, 0, "LENGTH", "0"},
      {"four sets, the fourth absent", 26, 4, nullptr, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    DynRig m(64, false);
    if (k.konst > 0) m.c(k.konst) = k.value;
    if (k.key != nullptr) {
      FirdynamicKeys keys;
      for (const auto& kv : threeSets())
        if (kv.first != k.key) keys.push_back(kv);
      if (std::string(k.text) != "NULL") keys.push_back({k.key, k.text});
      m.doc(keys);
    }
    EXPECT_EQ(m.init(), -1);
    EXPECT_EQ(m.s.priv0, nullptr);
  }
  DynRig bad(64, false);
  bad.docText("<A></A></A>");
  EXPECT_EQ(bad.init(), -1);
}

// Through a module instance an impulse leaves at the reported latency: the
// kernels peak at the document's offset (12 samples).
TEST(FirdynamicInstance, ImpulseLeavesAtTheReportedLatency) {
  std::string doc = "<CONTENT><OFFSET>" + std::to_string(12 / 48000.0) + "</OFFSET><LENGTH>" +
                    std::to_string(64 / 48000.0) +
                    "</LENGTH><INPUT>-60;0</INPUT><OUTPUT>0;1</OUTPUT><H1HOUTPUT>k0.wav</H1HOUTPUT>"
                    "<H11HOUTPUT>k1.wav</H11HOUTPUT></CONTENT>";
  latencySweep("simplefirdynamic", [&](uint8_t sub, int32_t f, int32_t frames) {
    InstanceRig h("simplefirdynamic", sub, doc, f, 1);
    std::vector<double> k0(64, 0.0), k1(64, 0.0);
    k0[12] = 0.9;
    k0[30] = 0.2;
    k1[12] = 0.8;
    k1[40] = -0.3;
    writeWavF64(h.dir / "k0.wav", {k0, k0});
    writeWavF64(h.dir / "k1.wav", {k1, k1});
    h.load.folder = CoreStrg((h.dir.path() + "/").c_str());
    h.load.consts[10] = frames;
    h.load.consts[11] = 256;
    h.load.consts[12] = 4;
    h.load.consts[25] = 2;
    const int32_t lat = h.start();
    ASSERT_TRUE(h.ins->prepared());
    EXPECT_EQ(lat, 12 + (sub ? 0 : frames - 1));
    const auto io = h.impulses(sub);
    EXPECT_EQ(testsig::loudest(io.l), 300u + static_cast<size_t>(lat));
    EXPECT_EQ(testsig::loudest(io.r), 700u + static_cast<size_t>(lat));
  });
}
