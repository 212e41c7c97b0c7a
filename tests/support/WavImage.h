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

// wavimage: a WAV of the channels (equal lengths) at `rate`: 16- or 24-bit
// integer samples (full scale 1.0, values beyond it clipped), or float
// samples for 32 and 64 bits (64 keeps every sample exactly).
inline std::string wavimage(const std::vector<std::vector<double>>& chans, uint32_t rate, int bits) {
  const auto nch = static_cast<uint16_t>(chans.size());
  const auto width = static_cast<uint16_t>(bits / 8);
  const size_t frames = chans.empty() ? 0 : chans[0].size();
  const auto bytes = static_cast<uint32_t>(frames * nch * width);
  std::string b;
  auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
  b += "RIFF";
  u32(36 + bytes);
  b += "WAVEfmt ";
  u32(16);
  u16(bits >= 32 ? 3 : 1);
  u16(nch);
  u32(rate);
  u32(rate * nch * width);
  u16(static_cast<uint16_t>(nch * width));
  u16(static_cast<uint16_t>(bits));
  b += "data";
  u32(bytes);
  auto put = [&](double v) {
    if (bits == 64) {
      b.append(reinterpret_cast<const char*>(&v), 8);
    } else if (bits == 32) {
      const float f = static_cast<float>(v);
      b.append(reinterpret_cast<const char*>(&f), 4);
    } else {
      const double full = bits == 24 ? 8388608.0 : 32768.0;
      const auto q = static_cast<int32_t>(std::lround(std::clamp(v * full, -full, full - 1.0)));
      b.append(reinterpret_cast<const char*>(&q), static_cast<size_t>(width));
    }
  };
  for (size_t i = 0; i < frames; ++i)
    for (const auto& c : chans) put(i < c.size() ? c[i] : 0.0);
  return b;
}

// wavpcm: a WAV of one channel (`right` empty) or two at `rate`, coded as
// wavimage codes them.
inline std::string wavpcm(const std::vector<double>& left, const std::vector<double>& right, uint32_t rate,
                          int bits) {
  return right.empty() ? wavimage({left}, rate, bits) : wavimage({left, right}, rate, bits);
}

// wav16: a mono 48 kHz 16-bit PCM WAV of `samples`.
inline std::string wav16(const std::vector<double>& samples) { return wavimage({samples}, 48000, 16); }

// wavF64: a 48 kHz 64-bit float WAV of the channels (equal lengths), which
// keeps every sample exactly.
inline std::string wavF64(const std::vector<std::vector<double>>& chans) { return wavimage(chans, 48000, 64); }

}  // namespace testsig

// writeWavF64: writes testsig::wavF64(chans) to the file `path`.
inline void writeWavF64(const std::string& path, const std::vector<std::vector<double>>& chans) {
  std::ofstream f(path, std::ios::binary);
  f << testsig::wavF64(chans);
}

// writeWav16: writes testsig::wav16(samples) to the file `path`.
inline void writeWav16(const std::string& path, const std::vector<double>& samples) {
  std::ofstream f(path, std::ios::binary);
  f << testsig::wav16(samples);
}
