#pragma once
// WavImage: the bytes of a small WAV file made from samples, for tests that
// hand a processor or reader a wave file of their own making, and the file
// itself.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testsig {

// wavpcm: a WAV of one channel (`right` empty) or two at `rate`: 16- or
// 24-bit integer samples (full scale 1.0, values beyond it clipped) or, for
// 32 bits, float samples.
inline std::string wavpcm(const std::vector<double>& left, const std::vector<double>& right, uint32_t rate,
                          int bits) {
  const uint16_t channels = right.empty() ? 1 : 2;
  const uint16_t width = static_cast<uint16_t>(bits / 8);
  const auto bytes = static_cast<uint32_t>(left.size() * channels * width);
  std::string b;
  auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
  b += "RIFF";
  u32(36 + bytes);
  b += "WAVEfmt ";
  u32(16);
  u16(bits == 32 ? 3 : 1);
  u16(channels);
  u32(rate);
  u32(rate * channels * width);
  u16(static_cast<uint16_t>(channels * width));
  u16(static_cast<uint16_t>(bits));
  b += "data";
  u32(bytes);
  auto put = [&](double v) {
    if (bits == 32) {
      const float f = static_cast<float>(v);
      b.append(reinterpret_cast<const char*>(&f), 4);
      return;
    }
    const double full = bits == 24 ? 8388608.0 : 32768.0;
    const auto q = static_cast<int32_t>(std::lround(std::clamp(v * full, -full, full - 1.0)));
    b.append(reinterpret_cast<const char*>(&q), static_cast<size_t>(width));
  };
  for (size_t i = 0; i < left.size(); ++i) {
    put(left[i]);
    if (channels == 2) put(i < right.size() ? right[i] : 0.0);
  }
  return b;
}

// wav16: a mono 48 kHz 16-bit PCM WAV of `samples` (full scale 1.0; values
// beyond it are clipped).
inline std::string wav16(const std::vector<double>& samples) { return wavpcm(samples, {}, 48000, 16); }

}  // namespace testsig

// writeWav16: writes testsig::wav16(samples) to the file `path`.
inline void writeWav16(const std::string& path, const std::vector<double>& samples) {
  std::ofstream f(path, std::ios::binary);
  f << testsig::wav16(samples);
}
