// The render command against the engine's own effect library beside a
// generated demo library: an impulse comes out delayed by exactly the
// latency the effect reports, the effect lists the bank's programs, and the
// one-kernel program gives its kernel back.
#include <gtest/gtest.h>

#ifdef TV_TALVONCORE

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"
#include "tools/demo/DemoLibrary.h"
#include "tools/render/Render.h"
#include "tools/wavfile/WavFile.h"

namespace {

struct EngineDemo {
  TempDir dir;
  std::string library = dir / "talvoncore.so";
  EngineDemo() {
    std::string error;
    EXPECT_TRUE(DemoLibrary::write(dir.path(), "talvoncore", error)) << error;
    std::filesystem::copy_file(TV_TALVONCORE, library);
  }
};

RenderOptions impulseThrough(const EngineDemo& d, const std::string& program, int32_t block, bool dbl) {
  RenderOptions o;
  o.library = d.library;
  o.input = d.dir / "impulse.wav";
  o.output = d.dir / "out.wav";
  o.program = program;
  o.block = block;
  o.dbl = dbl;
  o.warmup = 0.5;
  o.impulseAt = 1000;
  return o;
}

}  // namespace

TEST(RenderEngine, AnImpulseComesOutAtTheReportedLatency) {
  EngineDemo d;
  const struct {
    const char* label;
    const char* program;
    int32_t block;
    bool dbl;
  } cases[] = {
      {"start program, 64, float", "", 64, false},
      {"start program, 333, double", "", 333, true},
      {"one kernel", "Impulse", 64, false},
      {"room kernel", "Room", 64, false},
      {"compressor and clipper", "Dynamics", 64, false},
      {"LFO on the gain pad", "Tremolo", 333, true},
  };
  for (const auto& c : cases) {
    RenderReport r;
    std::string error;
    ASSERT_TRUE(Render::run(impulseThrough(d, c.program, c.block, c.dbl), r, error)) << c.label << ": " << error;
    EXPECT_EQ(r.programName, *c.program != '\0' ? c.program : r.programName) << c.label;
    EXPECT_GT(r.latency, 0) << c.label << ": the engine buffers, so it must report a delay";
    EXPECT_EQ(r.measuredDelay, r.latency) << c.label;
  }
}

// Selecting a preset restores its state, which boots the instance first;
// the impulse then comes back as the kernel, at the reported latency.
TEST(RenderEngine, TheOneKernelProgramGivesItsKernelBack) {
  EngineDemo d;
  RenderOptions o = impulseThrough(d, "Impulse", 64, false);
  o.expectKernel = d.dir / "data/Vectors/Impulse.wav";
  RenderReport r;
  std::string error;
  ASSERT_TRUE(Render::run(o, r, error)) << error;
  EXPECT_EQ(r.programName, "Impulse");
  EXPECT_EQ(r.measuredDelay, r.latency);
  EXPECT_GE(r.kernelError, 0.0);
  EXPECT_LT(r.kernelError, 1e-4);
}

// The processor chain of a loaded program runs: the compressor and the
// clipper change the test signal's peak, where a chain left unprepared
// passes it through untouched.
TEST(RenderEngine, TheProcessorChainOfALoadedProgramShapesTheSignal) {
  EngineDemo d;
  WavFile in;
  std::string error;
  ASSERT_TRUE(in.read(d.dir / "signal.wav", error)) << error;
  double inPeak = 0.0;
  for (const auto& c : in.channels)
    for (double v : c) inPeak = std::max(inPeak, std::abs(v));
  ASSERT_GT(inPeak, 0.0);

  RenderOptions o = impulseThrough(d, "Dynamics", 64, false);
  o.input = d.dir / "signal.wav";
  o.impulseAt = -1;
  RenderReport r;
  ASSERT_TRUE(Render::run(o, r, error)) << error;
  const double changeDb = 20.0 * std::log10(r.peak / inPeak);
  EXPECT_GT(std::abs(changeDb), 1.0) << "output peak " << r.peak << " against the input's " << inPeak;
}

TEST(RenderEngine, TheHostSeesTheBankBesideTheFixedFirstProgram) {
  EngineDemo d;
  RenderOptions o;
  o.library = d.library;
  o.list = true;
  RenderReport r;
  std::string error;
  ASSERT_TRUE(Render::run(o, r, error)) << error;
  EXPECT_EQ(r.programs.size(), DemoLibrary::programs().size() + 1);
}

#endif  // TV_TALVONCORE
