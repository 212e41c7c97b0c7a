/*
 * Converts between WAV bytes and one vector of doubles per channel. Reading loads the whole file
 * into memory, then walks its chunks until the first data chunk, which needs a format chunk before
 * it. The rate and channels are replaced only after every check has passed, so a failed parse
 * leaves the object as it was. Writing builds the complete image in memory before it opens the
 * target, so a rejected layout leaves an existing file untouched.
 */
#include "tools/wavfile/WavFile.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace {

constexpr uint16_t kPcm = 1;
constexpr uint16_t kFloat = 3;
constexpr uint16_t kExtensible = 0xFFFE;
constexpr int32_t kMaxChannels = 64;

// The top byte is widened to unsigned before its shift, since a value of 0x80 or more would
// otherwise reach the sign bit of an int.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// One sample of `bytes` bytes in the given format, as a double in -1..1.
double sample(const uint8_t* p, uint16_t format, int32_t bytes) {
  // Float samples are passed on as stored, neither scaled nor clamped; only the integer formats
  // below are divided by their full scale.
  if (format == kFloat) {
    if (bytes == 4) {
      float f;
      uint32_t u = le32(p);
      std::memcpy(&f, &u, 4);
      return f;
    }
    uint64_t u = le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
  }
  if (bytes == 2) return static_cast<int16_t>(le16(p)) / 32768.0;
  if (bytes == 3) {
    int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    // Sign-extends the 24-bit value by hand: bytes 00 00 80 give 0x800000, which becomes -8388608
    // and so -1.0.
    if (v & 0x800000) v -= 0x1000000;
    return v / 8388608.0;
  }
  return static_cast<int32_t>(le32(p)) / 2147483648.0;
}

}  // namespace

bool WavFile::read(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open '" + path + "'";
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!parse(bytes, error)) {
    error = "'" + path + "': " + error;
    return false;
  }
  return true;
}

bool WavFile::parse(const std::vector<uint8_t>& bytes, std::string& error) {
  const size_t n = bytes.size();
  const uint8_t* b = bytes.data();
  if (n < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) {
    error = "not a RIFF/WAVE file";
    return false;
  }
  bool haveFormat = false;
  uint16_t format = 0, chans = 0, bits = 0, align = 0;
  uint32_t srate = 0;
  size_t at = 12;
  while (at + 8 <= n) {
    const uint32_t size = le32(b + at + 4);
    const size_t body = at + 8;
    // Comparing with the bytes left, rather than adding size to body, cannot overflow; the loop
    // condition guarantees that body is at most n.
    if (size > n - body) {
      error = "a chunk runs past the end of the file";
      return false;
    }
    if (std::memcmp(b + at, "fmt ", 4) == 0) {
      if (size < 16) {
        error = "format chunk too short";
        return false;
      }
      format = le16(b + body);
      chans = le16(b + body + 2);
      srate = le32(b + body + 4);
      align = le16(b + body + 12);
      bits = le16(b + body + 14);
      if (format == kExtensible) {
        if (size < 26) {
          error = "extensible format chunk too short";
          return false;
        }
        // An extensible chunk keeps the real format tag in the first two bytes of its sub-format
        // field, at offset 24, hence the minimum of 26 bytes.
        format = le16(b + body + 24);
      }
      haveFormat = true;
    } else if (std::memcmp(b + at, "data", 4) == 0) {
      if (!haveFormat) {
        error = "data before the format chunk";
        return false;
      }
      const int32_t width = bits / 8;
      const bool ok = (format == kPcm && (bits == 16 || bits == 24 || bits == 32)) ||
                      (format == kFloat && (bits == 32 || bits == 64));
      if (!ok || bits % 8 != 0) {
        error = "unsupported sample format " + std::to_string(format) + "/" + std::to_string(bits) + " bits";
        return false;
      }
      // Six 24-bit channels need an align of 18. This equality also keeps align above zero for the
      // division below and each sample inside its frame.
      if (chans < 1 || chans > kMaxChannels || align != chans * width) {
        error = "bad channel count or frame size";
        return false;
      }
      if (srate < 1 || srate > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        error = "bad sample rate";
        return false;
      }
      // Rounds down, so an incomplete last frame is dropped: 10 bytes with an align of 4 give 2
      // frames.
      const size_t frames = size / align;
      rate = static_cast<int32_t>(srate);
      channels.assign(chans, std::vector<double>(frames));
      for (size_t f = 0; f < frames; ++f)
        for (uint16_t c = 0; c < chans; ++c)
          channels[c][f] = sample(b + body + f * align + static_cast<size_t>(c) * width, format, width);
      return true;
    }
    // Chunks start at even offsets, so an odd size is followed by a pad byte: a size of 5 advances
    // 6 bytes past body.
    at = body + size + (size & 1);
  }
  error = "no data chunk";
  return false;
}

bool WavFile::write(const std::string& path, std::string& error, bool dbl) const {
  const uint16_t chans = static_cast<uint16_t>(channels.size());
  if (chans < 1 || chans > kMaxChannels) {
    error = "nothing to write";
    return false;
  }
  for (const auto& c : channels)
    if (c.size() != channels[0].size()) {
      error = "channels of different lengths";
      return false;
    }
  const uint16_t width = dbl ? 8 : 4;
  const uint64_t data = static_cast<uint64_t>(frames()) * chans * width;
  // The RIFF size field holds 36 plus the data size and must fit in 32 bits. For 1000 stereo
  // 32-bit frames, data is 8000, the field 8036 and the file 8044 bytes.
  if (data > 0xFFFFFFFFull - 36) {
    error = "too long for a WAV file";
    return false;
  }
  std::vector<uint8_t> out;
  out.reserve(44 + data);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put32(out, static_cast<uint32_t>(36 + data));
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(out, 16);
  put16(out, kFloat);
  put16(out, chans);
  put32(out, static_cast<uint32_t>(rate));
  put32(out, static_cast<uint32_t>(rate) * chans * width);
  put16(out, static_cast<uint16_t>(chans * width));
  put16(out, static_cast<uint16_t>(width * 8));
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put32(out, static_cast<uint32_t>(data));
  for (int32_t f = 0; f < frames(); ++f)
    for (uint16_t c = 0; c < chans; ++c) {
      const double v = channels[c][static_cast<size_t>(f)];
      uint8_t bytes[8];
      if (dbl) {
        std::memcpy(bytes, &v, 8);
      } else {
        const float x = static_cast<float>(v);
        std::memcpy(bytes, &x, 4);
      }
      out.insert(out.end(), bytes, bytes + width);
    }
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  // Closing flushes buffered bytes, so the check comes afterwards to catch late write failures
  // too.
  o.close();
  if (!o) {
    error = "cannot write '" + path + "'";
    return false;
  }
  return true;
}
