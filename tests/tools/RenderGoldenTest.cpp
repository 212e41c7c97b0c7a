// Offline renders of every demo program through the engine's own effect
// library, in float and double, in host blocks of 64 and 333 frames, of the
// unit impulse and of the test signal, against the reviewed lists in golden/:
// a change to the audio path that keeps what the engine computes keeps them.
// Each render is one digest of the output file's bytes, except the room's:
// its long kernel runs on the partitioned engine, whose sums round
// differently from one process to the next (about 1e-9), so its renders are
// kept as levels over short windows, compared within a relative 1e-6.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/EngineDir.h"
#include "tests/support/Golden.h"
#include "tests/support/TreePath.h"
#include "tools/demo/DemoLibrary.h"
#include "tools/render/Render.h"
#include "tools/wavfile/WavFile.h"

namespace {

// kRoundingProgram: the program whose renders are compared by levels.
constexpr const char* kRoundingProgram = "Room";
// kWindow: frames per level window (10 ms).
constexpr size_t kWindow = DemoLibrary::kRate / 100;
constexpr double kLevelTolerance = 1e-6;
// kLevelFloor: the level below which differences count as if at this level
// (-120 dBFS): the near-silent windows before the first sound hold only the
// transforms' rounding noise.
constexpr double kLevelFloor = 1e-6;

// digest: 64-bit FNV-1a of a file's bytes, in hexadecimal; empty when the
// file cannot be read.
std::string digest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint64_t h = 1469598103934665603ull;
  for (char c : bytes) {
    h ^= static_cast<uint8_t>(c);
    h *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// levels: the RMS of every window of every channel of a WAV file, in
// order, as text (a line per channel); empty when it cannot be read.
std::string levels(const std::string& path) {
  WavFile w;
  std::string error;
  if (!w.read(path, error)) return {};
  std::string text;
  for (const auto& c : w.channels) {
    for (size_t at = 0; at < c.size(); at += kWindow) {
      const size_t end = std::min(c.size(), at + kWindow);
      double sum = 0.0;
      for (size_t i = at; i < end; ++i) sum += c[i] * c[i];
      char v[32];
      std::snprintf(v, sizeof v, " %.9e", std::sqrt(sum / static_cast<double>(end - at)));
      text += v;
    }
    text += "\n";
  }
  return text;
}

// words: a text's blank-separated words.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// nearGolden: the level text against the reviewed file `name`: the same
// words, numbers within the relative tolerance. A missing file is written
// and the test fails, asking for review (as golden() does).
void nearGolden(const std::string& name, const std::string& actual) {
  std::string want;
  if (!readGolden(TALVON_TOOLS_GOLDEN_DIR, name, actual, want)) return;
  const std::vector<std::string> a = words(actual), b = words(want);
  ASSERT_EQ(a.size(), b.size()) << name << ": another shape";
  int32_t off = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    char* endA = nullptr;
    char* endB = nullptr;
    const double x = std::strtod(a[i].c_str(), &endA);
    const double y = std::strtod(b[i].c_str(), &endB);
    const bool numbers = *endA == '\0' && *endB == '\0' && endA != a[i].c_str() && endB != b[i].c_str();
    if (numbers ? std::fabs(x - y) > kLevelTolerance * std::max(std::fabs(y), kLevelFloor) : a[i] != b[i]) {
      if (++off <= 5) ADD_FAILURE() << name << ": word " << i << " is " << a[i] << ", reviewed " << b[i];
    }
  }
  EXPECT_EQ(off, 0) << name << ": words off";
}

}  // namespace

TEST(RenderGolden, DemoProgramsRenderTheReviewedOutput) {
  EngineDir d(TV_TALVONCORE);
  const struct {
    const char* file;
    int32_t impulseAt;
  } inputs[] = {{"impulse.wav", DemoLibrary::kImpulseAt}, {"signal.wav", -1}};
  std::string digests;
  std::string rounding;
  for (const auto& program : DemoLibrary::programs())
    for (const bool dbl : {false, true})
      for (const int32_t block : {64, 333})
        for (const auto& input : inputs) {
          const std::string label = program.name + (dbl ? " double " : " float ") + std::to_string(block) + " " +
                                    input.file;
          SCOPED_TRACE(label);
          RenderOptions o;
          o.library = d.library;
          o.input = d.dir / input.file;
          o.output = d.dir / "out.wav";
          o.program = program.name;
          o.block = block;
          o.dbl = dbl;
          o.offline = true;
          o.warmup = 0.5;
          o.impulseAt = input.impulseAt;
          RenderReport r;
          std::string error;
          ASSERT_TRUE(Render::run(o, r, error)) << error;
          ASSERT_EQ(r.programName, program.name);
          if (program.name == kRoundingProgram)
            rounding += label + "\n" + levels(o.output);
          else
            digests += label + " " + digest(o.output) + "\n";
        }
  golden(TALVON_TOOLS_GOLDEN_DIR, "render_digests.txt", digests);
  nearGolden(std::string("render_levels_") + kRoundingProgram + ".txt", rounding);
}
