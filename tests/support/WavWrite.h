#pragma once
// writeWav16: writes a mono 48 kHz 16-bit PCM WAV file of `samples` (full
// scale 1.0, clamped), for tests that hand processors a filter kernel file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

inline void writeWav16(const std::string& path, const std::vector<double>& samples) {
  const int frames = static_cast<int>(samples.size());
  std::string b;
  auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
  b += "RIFF";
  u32(static_cast<uint32_t>(36 + frames * 2));
  b += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(48000);
  u32(96000);
  u16(2);
  u16(16);
  b += "data";
  u32(static_cast<uint32_t>(frames * 2));
  for (double v : samples)
    u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(v * 32768.0, -32768.0, 32767.0)))));
  std::ofstream f(path, std::ios::binary);
  f << b;
}
