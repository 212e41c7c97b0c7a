// The render command's work against the delay-line fixture effect: its
// command line, its clear errors, the rendered file, the reported latency
// against the measured delay, peak, loudness and the kernel check.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"
#include "tools/render/Render.h"
#include "tools/wavfile/WavFile.h"

namespace {

// Small WAV inputs with known samples are rendered through the fixture effect, and the report and
// the output read back from disk are checked against values worked out by hand. The tests that
// render each build their own Files, take base options from it and override only the fields under
// test; the command-line test parses arguments and renders nothing. Expected positions and lengths
// rest on this constant, the delay in frames that the fixture must report: an impulse fed at frame
// 1000 is due at frame 1037.
constexpr int32_t kLatency = 37;

// Inputs written afresh into a temporary folder for each test. `dir` must stay the first member:
// the path initializers below use it, and members are initialized in declaration order.
struct Files {
  TempDir dir;
  std::string impulse = dir / "impulse.wav";
  std::string sine = dir / "sine.wav";
  std::string mono = dir / "mono.wav";
  std::string unit = dir / "unit.wav";
  std::string half = dir / "half.wav";
  std::string out = dir / "out.wav";
  Files() {
    // Both channels carry the impulse at frame 1000, which leaves silence before it, so that an
    // output arriving early shows as a non-zero sample.
    put(impulse, {std::vector<double>(4000, 0.0), std::vector<double>(4000, 0.0)}, [](auto& c) {
      c[0][1000] = 1.0;
      c[1][1000] = 1.0;
    });
    // Three seconds at 48 kHz, 144000 frames. A 1 kHz period is 48 frames, so frame 12 lands on
    // the crest and the sampled peak is the full 0.5.
    std::vector<double> s(48000 * 3);
    for (size_t i = 0; i < s.size(); ++i) s[i] = 0.5 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0);
    put(sine, {s, s}, [](auto&) {});
    put(mono, {std::vector<double>(100, 0.0)}, [](auto& c) { c[0][10] = 0.8; });
    put(unit, {{1.0, 0.0, 0.0}}, [](auto&) {});
    put(half, {{0.5, 0.0, 0.0}}, [](auto&) {});
  }
  // Takes the channels by value so that `edit` can place single samples in them before they are
  // written. It is a void function because ASSERT_TRUE returns from the function it stands in,
  // which a constructor does not allow; a failed write therefore ends only this call, and the
  // constructor goes on.
  template <typename F>
  static void put(const std::string& path, std::vector<std::vector<double>> ch, F edit) {
    edit(ch);
    WavFile w;
    w.rate = 48000;
    w.channels = ch;
    std::string error;
    ASSERT_TRUE(w.write(path, error)) << error;
  }
  // Leaves the program unset, so a test that does not name one plays the default program. Every
  // run writes to the same `out` unless the test changes it.
  RenderOptions options(const std::string& in) const {
    RenderOptions o;
    o.library = TV_VSTFIXTURE;
    o.input = in;
    o.output = out;
    o.block = 64;
    return o;
  }
};

}  // namespace

TEST(RenderCommand, CommandLinesThatCannotWork) {
  // The cases with --list give no --in or --out, and the message expected is still the one about
  // the argument under test.
  const struct {
    const char* label;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"no library", {"--in", "a.wav", "--out", "b.wav"}, "--library is required"},
      {"no output", {"--library", "x.so", "--in", "a.wav"}, "--in and --out are required"},
      {"value missing", {"--library"}, "--library needs a path"},
      {"block 0", {"--library", "x.so", "--list", "--block", "0"}, "--block needs"},
      {"rate not a number", {"--library", "x.so", "--list", "--rate", "48k"}, "--rate needs"},
      {"negative tail", {"--library", "x.so", "--list", "--tail", "-1"}, "--tail needs"},
      {"unknown argument", {"--library", "x.so", "--list", "--fast"}, "unknown argument '--fast'"},
      {"kernel without impulse", {"--library", "x.so", "--list", "--expect-kernel", "k.wav"}, "needs --impulse-at"},
      {"earlier render missing", {"--library", "x.so", "--list", "--same-as"}, "--same-as needs a path"},
      {"parameter without value", {"--library", "x.so", "--list", "--set", "9"}, "--set needs"},
      {"parameter value above 1", {"--library", "x.so", "--list", "--set", "9=1.5"}, "--set needs"},
      {"parameter index above 127", {"--library", "x.so", "--list", "--set", "128=0.5"}, "--set needs"},
      {"parameter value not a number", {"--library", "x.so", "--list", "--set", "9=half"}, "--set needs"},
  };
  for (const auto& c : cases) {
    RenderOptions o;
    std::string error;
    EXPECT_FALSE(Render::parse(c.args, o, error)) << c.label;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.label << ": " << error;
    // The usage text has to come along with the specific message, not in place of it.
    EXPECT_NE(error.find("usage:"), std::string::npos) << c.label;
  }
  RenderOptions o;
  std::string error;
  ASSERT_TRUE(Render::parse({"--library", "x.so", "--in", "a.wav", "--out", "b.wav", "--program", "Room", "--block",
                             "333", "--rate", "96000", "--double", "--compensate", "--impulse-at", "1000", "--set",
                             "9=0.25", "--set", "0=1"},
                            o, error))
      << error;
  EXPECT_EQ(o.block, 333);
  EXPECT_EQ(o.rate, 96000);
  EXPECT_EQ(o.program, "Room");
  EXPECT_TRUE(o.dbl && o.compensate);
  EXPECT_EQ(o.impulseAt, 1000);
  // Repeated --set arguments are kept in the order given, not sorted by index: 9 comes before 0.
  // Both values are exact in binary, so plain equality holds.
  EXPECT_EQ(o.params, (std::vector<std::pair<int32_t, float>>{{9, 0.25f}, {0, 1.0f}}));
}

TEST(RenderCommand, MissingThingsGiveClearErrors) {
  Files f;
  // Starts like a WAV file but holds no valid content, so the reader has to fail on what is
  // inside; the message must name the file.
  f.dir.put("bad.wav", "RIFF....WAVEjunk");
  const struct {
    const char* label;
    std::string library, input, output, program;
    const char* message;
  } cases[] = {
      {"missing library", f.dir / "none.so", f.impulse, f.out, "", "no effect library"},
      {"library without an effect", TV_NOENTRY, f.impulse, f.out, "", "no VSTPluginMain"},
      {"missing input", TV_VSTFIXTURE, f.dir / "none.wav", f.out, "", "cannot open"},
      {"malformed input", TV_VSTFIXTURE, f.dir / "bad.wav", f.out, "", "bad.wav"},
      {"unknown program name", TV_VSTFIXTURE, f.impulse, f.out, "Cathedral", "no program named 'Cathedral'"},
      {"program index past the end", TV_VSTFIXTURE, f.impulse, f.out, "2", "no program 2"},
      {"output folder missing", TV_VSTFIXTURE, f.impulse, f.dir / "no/such/out.wav", "", "cannot write"},
  };
  for (const auto& c : cases) {
    // Each case spoils one thing and keeps the rest valid, so the message can come only from that
    // one.
    RenderOptions o = f.options(c.input);
    o.library = c.library;
    o.output = c.output;
    o.program = c.program;
    RenderReport r;
    std::string error;
    EXPECT_FALSE(Render::run(o, r, error)) << c.label;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.label << ": " << error;
  }
}

TEST(RenderCommand, AnImpulseComesOutAtTheReportedLatency) {
  Files f;
  // The block sizes lie on both sides of the 37-frame delay and of the 4000-frame input: 1 is
  // shorter than the delay, 4096 holds the whole input, and 333 leaves a last block of 4 frames
  // (12 * 333 = 3996).
  const struct {
    const char* label;
    std::string program;
    int32_t block;
    bool dbl, compensate;
    double gain;
    std::vector<std::pair<int32_t, float>> params;
  } cases[] = {
      {"by name, 64", "Quiet", 64, false, false, 0.5, {}},
      {"by index, 1", "0", 1, false, false, 1.0, {}},
      {"default program, 333, double", "", 333, true, false, 1.0, {}},
      {"compensated, 4096", "Quiet", 4096, false, true, 0.5, {}},
      // The fixture's gain is twice its parameter: the last write, made
      // after the program's own value, plays.
      {"parameter set after the program", "Quiet", 64, false, false, 0.75, {{0, 0.5f}, {0, 0.375f}}},
  };
  for (const auto& c : cases) {
    RenderOptions o = f.options(f.impulse);
    o.program = c.program;
    // In the case with two writes, the program alone would give 0.5 and the first write 1.0; only
    // the second, 2 * 0.375, gives the expected 0.75.
    o.params = c.params;
    o.block = c.block;
    o.dbl = c.dbl;
    o.compensate = c.compensate;
    o.impulseAt = 1000;
    o.warmup = 0.01;
    RenderReport r;
    std::string error;
    ASSERT_TRUE(Render::run(o, r, error)) << c.label << ": " << error;
    EXPECT_EQ(r.latency, kLatency) << c.label;
    // Holds for the compensated case too: the measured delay stays 37 although the impulse in the
    // written file is back at frame 1000.
    EXPECT_EQ(r.measuredDelay, r.latency) << c.label;
    EXPECT_DOUBLE_EQ(r.peak, c.gain) << c.label;
    WavFile w;
    ASSERT_TRUE(w.read(f.out, error)) << error;
    ASSERT_EQ(w.channels.size(), 2u);
    // Without compensation the file grows by the delay, to 4037 frames, so that the end of the
    // input still comes out; with it the length stays 4000.
    EXPECT_EQ(w.frames(), 4000 + (c.compensate ? 0 : kLatency)) << c.label;
    const size_t at = c.compensate ? 1000 : 1000 + kLatency;
    EXPECT_EQ(w.channels[1][at], c.gain) << c.label;
    // The frame before must be exactly zero, which catches an output one frame early or smeared
    // over neighbouring frames.
    EXPECT_EQ(w.channels[1][at - 1], 0.0) << c.label;
  }
}

TEST(RenderCommand, MonoInputFeedsBothInputsAndTailIsAppended) {
  Files f;
  RenderOptions o = f.options(f.mono);
  o.tail = 0.001;  // 48 frames
  RenderReport r;
  std::string error;
  ASSERT_TRUE(Render::run(o, r, error)) << error;
  WavFile w;
  ASSERT_TRUE(w.read(f.out, error)) << error;
  // 100 input frames, 37 of delay and 48 of tail make 185.
  EXPECT_EQ(w.frames(), 100 + kLatency + 48);
  // The sample fed at frame 10 is due at frame 47 on each output channel. 0.8 has no exact binary
  // form, so the comparison is made in float precision.
  for (const auto& ch : w.channels) EXPECT_FLOAT_EQ(static_cast<float>(ch[10 + kLatency]), 0.8f);
}

TEST(RenderCommand, LoudnessOfAStereoSine) {
  Files f;
  RenderOptions o = f.options(f.sine);
  o.program = "Unity";
  RenderReport r;
  std::string error;
  ASSERT_TRUE(Render::run(o, r, error)) << error;
  // A 1 kHz sine at -6 dBFS on both channels measures -6 LUFS.
  EXPECT_NEAR(r.loudness, 20.0 * std::log10(0.5), 0.2);
  EXPECT_NEAR(r.peak, 0.5, 1e-6);
  // The input is exactly 3 seconds long, so the strict comparison holds only if the frames
  // rendered beyond it are counted as well.
  EXPECT_GT(r.audioSeconds, 3.0);
  EXPECT_GT(r.peakMemoryKb, 0);
  const std::string text = Render::text(o, r);
  EXPECT_NE(text.find("latency: 37 samples"), std::string::npos) << text;
  EXPECT_NE(text.find("LUFS"), std::string::npos) << text;
}

TEST(RenderCommand, TheKernelCheckComparesWhatFollowsTheDelay) {
  Files f;
  const struct {
    const char* label;
    std::string kernel;
    double error;
  } cases[] = {{"the kernel given back", f.unit, 0.0}, {"another kernel", f.half, 0.5}};
  // With unit gain the response from frame 1037 on is 1, 0, 0. Against the kernel 1, 0, 0 the
  // largest difference is 0; against 0.5, 0, 0 it is 1 - 0.5 = 0.5.
  for (const auto& c : cases) {
    RenderOptions o = f.options(f.impulse);
    o.program = "Unity";
    o.impulseAt = 1000;
    o.expectKernel = c.kernel;
    RenderReport r;
    std::string error;
    ASSERT_TRUE(Render::run(o, r, error)) << c.label << ": " << error;
    EXPECT_NEAR(r.kernelError, c.error, 1e-7) << c.label;
  }
}

// The comparison with an earlier render: 0 for the same output, the largest
// sample difference for another one, -1 for another length; a missing
// earlier file is an error.
TEST(RenderCommand, TheSecondRenderIsComparedWithTheFirst) {
  Files f;
  RenderOptions o = f.options(f.impulse);
  o.program = "Unity";
  const std::string first = f.dir / "first.wav";
  o.output = first;
  RenderReport r;
  std::string error;
  ASSERT_TRUE(Render::run(o, r, error)) << error;
  // With no earlier render named the value is -1 too, the same as for another length.
  EXPECT_EQ(r.sameAsError, -1.0);
  // Later renders need another path, or they would overwrite the file they are compared with.
  o.output = f.out;
  const struct {
    const char* label;
    std::string input;
    double difference;
  } cases[] = {{"the same input", f.impulse, 0.0}, {"another length", f.mono, -1.0}};
  // The impulse input gives 4037 frames again, while the mono one gives 100 + 37 = 137, which
  // cannot be compared sample by sample.
  for (const auto& c : cases) {
    o.input = c.input;
    o.sameAs = first;
    ASSERT_TRUE(Render::run(o, r, error)) << c.label << ": " << error;
    EXPECT_EQ(r.sameAsError, c.difference) << c.label;
    // The report line must appear for the -1 result as well, since a comparison was asked for.
    EXPECT_NE(Render::text(o, r).find("difference from the earlier render"), std::string::npos) << c.label;
  }
  // Back to the input that rendered before, so that the missing earlier file is the only reason
  // left for the run to fail.
  o.input = f.impulse;
  o.sameAs = f.dir / "none.wav";
  EXPECT_FALSE(Render::run(o, r, error));
}
