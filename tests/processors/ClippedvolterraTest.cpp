// "clippedfirvolterra": a table of configurations (rows, clippers on and
// off, the dry/wet stage) against direct Volterra sums; linear-only and
// nonlinear-only impulses leave an instance at the reported latency at
// factors 1, 2 and 4 with and without anti-aliased shapers, in fixed and
// variable blocks; malformed configurations fail init.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/processors/ProcRig.h"
#include "tests/support/NaiveRef.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavImage.h"

namespace {

using ClippedvolterraKeys = std::vector<std::pair<std::string, std::string>>;
using ClippedvolterraChans = std::vector<std::vector<double>>;

constexpr int kTaps = 100;

// secs: a length in seconds read back as n samples.
std::string secs(int n) { return std::to_string((n + 0.5) / 48000.0); }

std::string content(const ClippedvolterraKeys& keys) {
  std::string t = "<CONTENT>";
  for (const auto& kv : keys) t += "<" + kv.first + ">" + kv.second + "</" + kv.first + ">";
  return t + "</CONTENT>";
}

// rowKeys: rows first..last (1-based), row r one leaf of the file k<r>.wav.
ClippedvolterraKeys rowKeys(int first, int last, int taps, int offset) {
  ClippedvolterraKeys k = {{"OFFSET", std::to_string(offset / 48000.0)}};
  for (int r = first; r <= last; ++r) {
    const std::string p = "H" + std::to_string(r) + "H";
    k.push_back({r == 1 ? "LENGTH" : p + "LENGTH", secs(taps)});
    k.push_back({p + "OUTPUT", "k" + std::to_string(r) + ".wav"});
  }
  return k;
}

// The processor through its callbacks: three stereo noise kernels, 64-frame
// blocks, factor 1, no anti-aliasing, clippers that pass their input
// (threshold parameter 1).
struct ClipRig : ProcRig {
  TempDir dir;
  ClippedvolterraChans kernels[3];

  ClipRig() : ProcRig("clippedfirvolterra", 1, 1) {
    s.folder = CoreStrg((dir.path() + "/").c_str());
    for (int r = 0; r < 3; ++r) {
      kernels[r] = {testsig::noise(kTaps, static_cast<uint32_t>(40 + 2 * r), 0.5),
                    testsig::noise(kTaps, static_cast<uint32_t>(41 + 2 * r), 0.5)};
      writeWavF64(dir / ("k" + std::to_string(r + 1) + ".wav"), kernels[r]);
    }
    c(2) = 0;  // the offset from the document
    c(6) = 1;
    c(7) = 3;
    c(11) = 64;
    c(12) = 256;
    c(13) = 4;
    c(14) = 1;
    c(16) = 1;
    p(8) = 1.0;
    doc(rowKeys(1, 3, kTaps, 0));
  }
  void options(const std::string& text) {
    CoreVect<uint8_t>& d = *s.docs.at(1);
    d.resize(static_cast<uint32_t>(text.size()));
    for (size_t i = 0; i < text.size(); ++i) *d.at(static_cast<uint32_t>(i)) = static_cast<uint8_t>(text[i]);
    s.rview();
  }
  ClippedvolterraChans through(ClippedvolterraChans x) {
    x.resize(4, std::vector<double>(x[0].size()));
    run(x);
    x.resize(2);
    return x;
  }
};

}  // namespace

// With clippers that pass their input the output is the Volterra sum of the
// built rows (row r: x^r convolved with its kernel), the input gain acting
// inside it and the mix between it and the dry input delayed by the offset.
TEST(Clippedvolterra, ConfigurationTable) {
  struct Case {
    const char* label;
    int first, last;
    int inputClipper;     // CONST16
    double threshold;     // parameter 9 (1: the clippers pass)
    const char* options;  // the second document (null: none)
    double mix;           // % wet in the reference
    double gainDb;        // input gain in the reference
    bool equal;           // the output equals the reference
  };
  const char* off = "<CONTENT><DISABLEINPUTCLIPPER>1</DISABLEINPUTCLIPPER>"
                    "<DISABLEOUTPUTCLIPPER>1</DISABLEOUTPUTCLIPPER><MIX>100</MIX></CONTENT>";
  const Case cases[] = {
      {"linear row only", 1, 1, 1, 1.0, nullptr, 100, 0, true},
      {"nonlinear rows only", 2, 3, 1, 1.0, nullptr, 100, 0, true},
      {"all rows", 1, 3, 1, 1.0, nullptr, 100, 0, true},
      {"clippers at threshold 0 change the nonlinear part", 1, 3, 1, 0.0, nullptr, 100, 0, false},
      {"both clippers disabled by the options", 1, 3, 1, 0.0, off, 100, 0, true},
      {"output clipper disabled, input clipper off", 1, 3, 0, 0.0,
       "<CONTENT><DISABLEOUTPUTCLIPPER>1</DISABLEOUTPUTCLIPPER><MIX>100</MIX></CONTENT>", 100, 0, true},
      {"output clipper disabled, input clipper on", 1, 3, 1, 0.0,
       "<CONTENT><DISABLEOUTPUTCLIPPER>1</DISABLEOUTPUTCLIPPER><MIX>100</MIX></CONTENT>", 100, 0, false},
      {"options without MIX: the dry input only", 1, 3, 1, 1.0, "<CONTENT></CONTENT>", 0, 0, true},
      {"mix 0 %", 1, 3, 1, 1.0, "<CONTENT><MIX>0;100</MIX></CONTENT>", 0, 0, true},
      {"mix 25 %", 1, 3, 1, 1.0, "<CONTENT><MIX>25</MIX></CONTENT>", 25, 0, true},
      {"input gain 6 dB", 1, 3, 1, 1.0, "<CONTENT><MIX>100</MIX><INPUT>6</INPUT></CONTENT>", 100, 6, true},
  };
  const int offset = 10;  // the dry input's delay
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    ClipRig m;
    m.c(6) = k.first;
    m.c(7) = k.last;
    m.c(16) = k.inputClipper;
    m.p(8) = k.threshold;
    m.doc(rowKeys(k.first, k.last, kTaps, offset));
    if (k.options != nullptr) m.options(k.options);
    ASSERT_EQ(m.init(), 63 + offset);
    const ClippedvolterraChans x = {testsig::noise(2048, 1, 0.6), testsig::noise(2048, 2, 0.6)};
    const ClippedvolterraChans y = m.through(x);
    const double g = std::pow(10.0, k.gainDb / 20.0);
    double worst = 0.0;
    for (size_t c = 0; c < 2; ++c) {
      std::vector<double> wet(x[c].size(), 0.0), pw(x[c].size(), 1.0);
      for (int r = 1; r <= 3; ++r) {
        for (size_t i = 0; i < pw.size(); ++i) pw[i] *= g * x[c][i];
        if (r >= k.first && r <= k.last) naive::convolve(pw, m.kernels[r - 1][c], wet);
      }
      std::vector<double> ref(x[c].size());
      for (size_t i = 0; i < ref.size(); ++i) {
        const double dry = i >= static_cast<size_t>(offset) ? x[c][i - offset] : 0.0;
        ref[i] = dry * (1 - k.mix / 100) + wet[i] / g * (k.mix / 100);
      }
      worst = std::max(worst, naive::relerr(y[c], ref));
    }
    if (k.equal)
      EXPECT_LE(worst, 1e-9);
    else
      EXPECT_GT(worst, 1e-3);
  }
}

// Through a module instance an impulse leaves at the reported latency
// whether it takes the linear row, the nonlinear row or both: the kernels
// are single impulses at the document's offset, or at the offset taken from
// the kernels' peak position.
TEST(ClippedvolterraInstance, PathsLineUpAtTheReportedLatency) {
  struct Path {
    const char* label;
    int first, last;
    bool peak;  // CONST2: the offset from the kernels (no OFFSET key)
  };
  const Path paths[] = {{"linear only", 1, 1, false},
                        {"nonlinear only", 2, 2, false},
                        {"both", 1, 2, false},
                        {"both, offset from the peak", 1, 2, true}};
  const int offset = 8;
  for (const Path& path : paths) {
    for (int aa : {0, 1}) {
      latencySweep(std::string(path.label) + (aa ? ", anti-aliased" : ""), [&](uint8_t sub, int32_t f, int32_t frames) {
        InstanceRig h("clippedfirvolterra", sub, content(rowKeys(path.first, path.last, 32, path.peak ? 0 : offset)),
                      f, 1);
        const std::vector<double> k = testsig::impulse<double>(32, offset, 1.0);
        writeWavF64(h.dir / "k1.wav", {k, k});
        writeWavF64(h.dir / "k2.wav", {k, k});
        h.load.folder = CoreStrg((h.dir.path() + "/").c_str());
        h.load.consts[1] = path.peak ? 1 : 0;
        h.load.consts[5] = path.first;
        h.load.consts[6] = path.last;
        h.load.consts[10] = frames;
        h.load.consts[11] = 64;
        h.load.consts[12] = 4;
        h.load.consts[13] = f;
        h.load.consts[15] = 1;
        h.load.consts[30] = aa;
        const int32_t lat = h.start();
        ASSERT_TRUE(h.ins->prepared());
        const auto io = h.impulses(sub);
        EXPECT_EQ(testsig::loudest(io.l), 300u + static_cast<size_t>(lat));
        EXPECT_EQ(testsig::loudest(io.r), 700u + static_cast<size_t>(lat));
      });
    }
  }
}

// Configurations the processor cannot run fail init and leave nothing.
TEST(Clippedvolterra, MalformedConfigurationsFailInit) {
  struct Case {
    const char* label;
    std::vector<std::pair<int, double>> consts;
  };
  const Case cases[] = {
      {"last row below the first", {{6, 3}, {7, 2}}},
      {"coordinate count 33", {{3, 33}}},
      {"row 4 absent", {{7, 4}}},
      {"listening parameter 33", {{31, 33}}},
      {"level coordinate 0", {{17, 0.01}, {18, 0}}},
      {"level coordinate beyond the coordinates", {{17, 0.01}, {3, 1}, {18, 3}}},
      {"level refresh beyond the rows", {{17, 0.01}, {18, 1}, {19, 1}, {20, 5}}},
      {"level refresh below the first row", {{6, 2}, {17, 0.01}, {18, 1}, {19, 1}, {20, 2}}},
      {"single-block convolvers with nonlinear rows", {{11, 0}}},
      {"factor 0", {{14, 0}}},
      {"factor 17", {{14, 17}}},
      {"fixed block not a power of two", {{11, 48}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    ClipRig m;
    for (const auto& [n, v] : k.consts) m.c(n) = v;
    EXPECT_EQ(m.init(), -1);
    EXPECT_EQ(m.s.priv1, nullptr);
  }
  // Sound neighbours of the refused rows prepare.
  for (const auto& good : std::vector<std::vector<std::pair<int, double>>>{
           {{17, 0.01}, {18, 1}, {19, 1}, {20, 3}}, {{11, 0}, {7, 1}}, {{31, 32}}, {{14, 16}}}) {
    ClipRig m;
    for (const auto& [n, v] : good) m.c(n) = v;
    EXPECT_GE(m.init(), 0);
  }
}
