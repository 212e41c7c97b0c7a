// "simpleirloader": the response read from a WAV file convolves each main
// channel exactly as a direct convolution does, in fixed and variable
// blocks; a mono response feeds both channels; a response that cannot be read
// silences the output; the latency carries the peak position when asked for
// and matches what an instance measures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/processors/ProcRig.h"
#include "tests/runtime/LogCapture.h"
#include "tests/support/NaiveRef.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavImage.h"

namespace {

using IrloaderChans = std::vector<std::vector<double>>;

// A decaying noise response of n samples (seeded), below full scale.
std::vector<double> response(size_t n, uint32_t seed) {
  std::vector<double> k = testsig::noise(n, seed, 0.5);
  for (size_t i = 0; i < n; ++i) k[i] *= std::exp(-3.0 * static_cast<double>(i) / static_cast<double>(n));
  return k;
}

// The processor on its own, reading `file` from the folder `dir`.
struct IrRig : ProcRig {
  IrRig(const std::string& dir, const char* file, int32_t block, bool variable) : ProcRig("simpleirloader", 1, 1) {
    s.folder = CoreStrg((dir + "/").c_str());
    *s.texts.at(0) = CoreStrg(file);
    c(11) = block;
    c(13) = 4;  // the partitions' growth
    if (variable) {
      s.subblk = 1;
      s.xparam = 1;
    }
  }
  // feed: channels 0 and 1 in whole blocks of frames, or with variable
  // blocks in random calls of 1 .. wlen frames.
  void feed(IrloaderChans& ch) {
    const auto sizes = s.subblk_on ? testsig::blockSizes(static_cast<int64_t>(ch[0].size()), testsig::kRandom, 1, 7)
                                   : testsig::blockSizes(static_cast<int64_t>(ch[0].size()), testsig::kBlocks, s.frames, 7);
    size_t at = 0;
    for (int32_t n : sizes) {
      for (int32_t left = n; left > 0;) {
        const int32_t m = s.subblk_on ? std::min(left, s.wlen) : left;
        double* w[6] = {ch[0].data() + at, ch[1].data() + at};
        def->process(&s, w, m, def.get());
        at += static_cast<size_t>(m);
        left -= m;
      }
    }
  }
};

}  // namespace

// Stereo and mono responses of power-of-two and other lengths, fixed and
// variable blocks: each channel equals the direct convolution with its
// response channel (the mono one for both).
TEST(Irloader, EqualsDirectConvolution) {
  struct Case {
    const char* label;
    size_t length;
    int32_t block;
    bool variable;
    bool mono;
  };
  const Case cases[] = {
      {"power of two, fixed", 256, 64, false, false}, {"odd length, fixed", 1000, 64, false, false},
      {"one sample, fixed", 1, 16, false, false},     {"longer than the input blocks", 5000, 128, false, false},
      {"variable blocks", 1000, 64, true, false},    {"variable, odd and long", 3001, 32, true, false},
      {"single frames", 100, 1, false, false},        {"mono, fixed", 300, 64, false, true},          {"mono, variable", 300, 64, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    TempDir dir;
    const IrloaderChans resp = k.mono ? IrloaderChans{response(k.length, 11)} : IrloaderChans{response(k.length, 11), response(k.length, 12)};
    writeWavF64(dir / "ir.wav", resp);
    IrRig m(dir.path(), "ir.wav", k.block, k.variable);
    ASSERT_EQ(m.init(), k.variable ? 0 : k.block - 1);
    IrloaderChans x = {testsig::noise(6144, 1), testsig::noise(6144, 2)};
    IrloaderChans y = x;
    m.feed(y);
    for (int c = 0; c < 2; ++c) {
      const auto ref = naive::conv(x[static_cast<size_t>(c)], resp[k.mono ? 0 : static_cast<size_t>(c)]);
      EXPECT_LE(naive::relerr(y[static_cast<size_t>(c)], ref), 1e-9) << "channel " << c;
    }
  }
}

// A response that cannot be read leaves the processor prepared and its
// output silent, and a log line names the file.
TEST(Irloader, UnreadableResponseGivesSilence) {
  struct Case {
    const char* label;
    std::string file;  // the name in the program; the folder is "mod/"
  };
  TempDir dir;
  std::filesystem::create_directories(dir / "mod");
  writeWavF64(dir / "ir.wav", {response(64, 3)});   // outside the module folder
  writeWavF64(dir / "mod/empty.wav", IrloaderChans{});         // a data chunk without samples
  std::ofstream(dir / "mod/text.wav") << "not a wave file";
  const Case cases[] = {{"missing", "none.wav"},
                        {"leaves the folder", "../ir.wav"},
                        {"leaves the folder, backslash", "..\\ir.wav"},
                        {"absolute", dir / "ir.wav"},
                        {"no samples", "empty.wav"},
                        {"not a wave file", "text.wav"},
                        {"no name", ""}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    IrRig m(dir / "mod", k.file.c_str(), 32, false);
    const LogCapture log(1);
    ASSERT_EQ(m.init(), 31);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("impulse response not read"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(k.file), std::string::npos) << lines[0];
    IrloaderChans y = {testsig::noise(256, 1), testsig::noise(256, 2)};
    m.feed(y);
    for (const auto& c : y)
      for (double v : c) ASSERT_EQ(v, 0.0);
  }
}

// The latency: frames - 1 (0 with variable blocks, where frames is 1), plus
// the response's peak position when CONST14 asks for it (the first largest sample above 0;
// 0 when no sample is above 0).
TEST(Irloader, LatencyCarriesThePeakPosition) {
  struct Case {
    const char* label;
    bool peakFlag;
    bool variable;
    bool negative;  // every sample at or below 0
    int32_t expected;
  };
  const Case cases[] = {{"peak off", false, false, false, 63},
                        {"peak on", true, false, false, 64 + 36},
                        {"peak on, variable", true, true, false, 37},
                        {"peak on, nothing above 0", true, false, true, 63}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    TempDir dir;
    std::vector<double> r(100, k.negative ? -0.1 : 0.1);
    r[37] = k.negative ? -0.9 : 0.9;
    r[60] = k.negative ? -0.9 : 0.9;  // a tie: the first counts
    writeWavF64(dir / "ir.wav", {r});
    IrRig m(dir.path(), "ir.wav", 64, k.variable);
    m.c(14) = k.peakFlag ? 1 : 0;
    EXPECT_EQ(m.init(), k.expected);
  }
}

// Settings the convolvers cannot run fail the preparation.
TEST(Irloader, RefusedSettingsFailInit) {
  struct Case {
    const char* label;
    int32_t block;
    int32_t growth;
    bool variable;
    bool ok;
  };
  const Case cases[] = {{"no block", 0, 4, false, false},
                        {"negative block", -4, 4, true, false},
                        {"fixed block not a power of two", 48, 4, false, false},
                        {"growth not a power of two", 64, 3, false, false},
                        {"variable block not a power of two", 48, 4, true, true},
                        {"response shorter than the block", 512, 4, false, true}};
  TempDir dir;
  writeWavF64(dir / "ir.wav", {response(200, 5)});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    IrRig m(dir.path(), "ir.wav", k.block, k.variable);
    m.c(13) = k.growth;
    if (k.ok) {
      EXPECT_GE(m.init(), 0);
    } else {
      EXPECT_EQ(m.init(), -1);
      EXPECT_EQ(m.s.priv0, nullptr);
    }
  }
}

// Through a module instance an impulse leaves at the reported latency, with
// and without the peak position, in fixed frames and in variable blocks.
TEST(IrloaderInstance, ImpulseLeavesAtTheReportedLatency) {
  for (bool peak : {false, true}) {
    latencySweep(peak ? "peak" : "no peak", [&](uint8_t sub, int32_t f, int32_t frames) {
      InstanceRig h("simpleirloader", sub, "<CONTENT></CONTENT>", f, 1);
      std::vector<double> r(64, 0.0);
      r[peak ? 37 : 0] = 0.9;
      r[50] = 0.3;
      writeWavF64(h.dir / "ir.wav", {r});
      h.load.folder = CoreStrg((h.dir.path() + "/").c_str());
      h.load.ctexts[0] = CoreStrg("ir.wav");
      h.load.consts[10] = frames;
      h.load.consts[12] = 4;
      h.load.consts[13] = peak ? 1 : 0;
      const int32_t lat = h.start();
      ASSERT_TRUE(h.ins->prepared());
      EXPECT_EQ(lat, (sub ? 0 : frames - 1) + (peak ? 37 : 0));
      const auto io = h.impulses(sub);
      EXPECT_EQ(testsig::loudest(io.l), 300u + static_cast<size_t>(lat));
      EXPECT_EQ(testsig::loudest(io.r), 700u + static_cast<size_t>(lat));
    });
  }
}
