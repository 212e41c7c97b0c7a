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

// wav16: a mono 48 kHz 16-bit PCM WAV of `samples` (full scale 1.0; values
// beyond it are clipped).
inline std::string wav16(const std::vector<double>& samples) {
  const auto bytes = static_cast<uint32_t>(samples.size() * 2);
  std::string b;
  auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
  b += "RIFF";
  u32(36 + bytes);
  b += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(48000);
  u32(96000);
  u16(2);
  u16(16);
  b += "data";
  u32(bytes);
  for (double v : samples)
    u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(v * 32768.0, -32768.0, 32767.0)))));
  return b;
}

// wavF64: a 48 kHz 64-bit float WAV of the channels (equal lengths), which
// keeps every sample exactly.
inline std::string wavF64(const std::vector<std::vector<double>>& chans) {
  const auto nch = static_cast<uint16_t>(chans.size());
  const size_t frames = chans.empty() ? 0 : chans[0].size();
  const auto bytes = static_cast<uint32_t>(frames * nch * 8);
  std::string b;
  auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
  b += "RIFF";
  u32(36 + bytes);
  b += "WAVEfmt ";
  u32(16);
  u16(3);
  u16(nch);
  u32(48000);
  u32(48000u * 8u * nch);
  u16(static_cast<uint16_t>(8 * nch));
  u16(64);
  b += "data";
  u32(bytes);
  for (size_t i = 0; i < frames; ++i)
    for (const auto& c : chans) b.append(reinterpret_cast<const char*>(&c[i]), 8);
  return b;
}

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
