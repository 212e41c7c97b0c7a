#pragma once
// WavFile: reading and writing whole WAV files for the command-line tools:
// RIFF/WAVE with 16-, 24- and 32-bit integer or 32- and 64-bit float samples
// (plain or extensible format chunk) in, 32-bit float (or 64-bit) out.
// Malformed files give an error text, never a read past the data.
#include <cstdint>
#include <string>
#include <vector>

class WavFile {
 public:
  int32_t rate = 48000;
  // One vector of samples per channel, all of the same length.
  std::vector<std::vector<double>> channels;

  int32_t frames() const noexcept { return channels.empty() ? 0 : static_cast<int32_t>(channels[0].size()); }

  // read: the file at `path`; false with `error` set when it cannot be read.
  bool read(const std::string& path, std::string& error);
  // write: the channels at `rate` as IEEE float samples (64-bit with `dbl`);
  // false with `error` set when the file cannot be written.
  bool write(const std::string& path, std::string& error, bool dbl = false) const;
  // parse: reads a file image already in memory.
  bool parse(const std::vector<uint8_t>& bytes, std::string& error);
};
