// The tools' WAV reader and writer: round trips in every sample format the
// reader takes, and malformed files refused with a reason, never read past.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/WavImage.h"
#include "tools/wavfile/WavFile.h"

namespace {

// Copying by iterators keeps zero bytes, which would end a C string early.
std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

TEST(WavFile, WrittenFilesReadBackExactly) {
  TempDir dir;
  WavFile w;
  w.rate = 44100;
  // Every sample is a small binary fraction that a 32-bit float holds exactly, so the 32-bit round
  // trip can be compared with == as well.
  w.channels = {{0.5, -0.25, 0.0, 1.0}, {-1.0, 0.125, 0.75, -0.5}};
  for (bool dbl : {false, true}) {
    std::string error;
    // Both passes write the same name, so the second must fully replace the shorter-sample file
    // left by the first.
    ASSERT_TRUE(w.write(dir / "x.wav", error, dbl)) << error;
    WavFile r;
    ASSERT_TRUE(r.read(dir / "x.wav", error)) << error;
    EXPECT_EQ(r.rate, 44100);
    EXPECT_EQ(r.channels, w.channels) << (dbl ? "64-bit" : "32-bit");
  }
}

TEST(WavFile, IntegerFilesOfOtherWritersRead) {
  const std::vector<double> x = {0.5, -0.5, 0.25};
  for (int bits : {16, 24, 32}) {
    WavFile r;
    std::string error;
    ASSERT_TRUE(r.parse(bytesOf(testsig::wavpcm(x, {}, 48000, bits)), error)) << bits << ": " << error;
    ASSERT_EQ(r.channels.size(), 1u) << bits;
    // One 16-bit step is 1/32768, about 0.00003, so 1e-4 leaves room for rounding at the coarsest
    // depth.
    for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(r.channels[0][i], x[i], 1e-4) << bits << " bits, " << i;
  }
}

TEST(WavFile, MalformedFilesAreRefusedWithAReason) {
  const std::string good = testsig::wavpcm({0.5, -0.5}, {}, 48000, 16);
  // Overwrites bytes in place without changing the length, so a case differs from the good file
  // only in the patched field.
  auto patched = [&](size_t at, const std::string& with) {
    std::string s = good;
    s.replace(at, with.size(), with);
    return s;
  };
  // The patched offsets are header fields, little-endian: 22 channel count, 24 rate, 32 bytes per
  // frame, 34 bits per sample. The explicit string lengths keep the zero bytes. Cutting two bytes
  // off the end leaves a data chunk that claims more than the file holds, and 36 bytes stop just
  // before the data chunk.
  const struct {
    const char* label;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"empty", "", "not a RIFF"},
      {"truncated header", good.substr(0, 10), "not a RIFF"},
      {"chunk past the end", good.substr(0, good.size() - 2), "past the end"},
      {"no data chunk", good.substr(0, 36), "no data"},
      {"8-bit samples", patched(34, std::string("\x08\x00", 2)), "unsupported"},
      {"zero channels", patched(22, std::string("\x00\x00", 2)), "channel"},
      {"frame size lies", patched(32, std::string("\x07\x00", 2)), "channel"},
      {"zero rate", patched(24, std::string(4, '\0')), "rate"},
  };
  for (const auto& c : cases) {
    WavFile r;
    std::string error;
    EXPECT_FALSE(r.parse(bytesOf(c.bytes), error)) << c.label;
    // Matching the reason shows that the file was refused for the intended fault and not for some
    // earlier one.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.label << ": " << error;
  }
  WavFile r;
  std::string error;
  EXPECT_FALSE(r.read("/nonexistent/x.wav", error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}
