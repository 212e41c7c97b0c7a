/*
 * Writes floating-point samples as WAV data, either to an open file or into a memory buffer. Both
 * constructors go through init, which sizes the buffer and builds the header image; hdrsz fills in
 * its size fields later. In the file form wrblk reuses the start of buf_ for each piece and
 * databytes_ grows, while in the memory form put fills buf_ onward from mempos_.
 */
#include "engine/documents/CoreWavw.h"

#include <algorithm>
#include <cstring>

#include "engine/runtime/PathUtil.h"

namespace {
void put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
// Low byte first, as RIFF wants on any machine: 44100 (0xAC44) becomes 44 AC 00 00.
void put32(unsigned char* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}
// Largest data size the header's 32-bit size field (data + 36) can carry.
constexpr int64_t kMaxData = int64_t{UINT32_MAX} - 36;
}  // namespace

CoreWavw::CoreWavw(CoreHndl<CorePool> pool, int16_t channels, int32_t rate, int32_t frames, bool dbl) {
  init(pool, channels, rate, frames, dbl);
  mempos_ = 0;
}

CoreWavw::CoreWavw(CoreHndl<CorePool> pool, CoreStrg path, int32_t rate) {
  init(pool, 1, rate, 0, false);
  path_ = path;
  FILE* f = fopenp(path, "wb");
  if (f != nullptr) {
    file_.setfp(f, path);
    // Written at once, so a file that gets no blocks still has a header, with sizes 36 and 0.
    wrhdr();
  }
}

CoreWavw::~CoreWavw() { file_.close(); }

void CoreWavw::init(CoreHndl<CorePool> pool, int16_t channels, int32_t rate, int32_t frames, bool dbl) {
  pool_ = pool;
  dbl_ = dbl ? 1 : 0;
  sbytes_ = dbl ? 8 : 4;
  channels_ = std::max<int16_t>(channels, 1);
  const int64_t fb = int64_t{channels_} * sbytes_;
  bufbytes_ = frames < 1 ? int64_t{channels_} * 4096 : frames * fb;
  databytes_ = frames < 1 ? 0 : frames * fb;
  // The pool refuses blocks beyond 32 bits with CoreAnsx.
  buf_.allcb(pool_, static_cast<int32_t>(std::min<int64_t>(bufbytes_, int64_t{INT32_MAX})), CoreStrg(""));
  // Kept equal to the size asked of the pool, so the room put works out stays inside the block.
  if (bufbytes_ > INT32_MAX) bufbytes_ = INT32_MAX;
  std::memset(hdr_, 0, sizeof hdr_);
  std::memcpy(hdr_, "RIFF", 4);
  std::memcpy(hdr_ + 8, "WAVEfmt ", 8);
  put32(hdr_ + 16, 16);
  put16(hdr_ + 20, 3);
  put16(hdr_ + 22, static_cast<uint32_t>(channels_));
  put32(hdr_ + 24, static_cast<uint32_t>(rate));
  // Bytes per second: mono 32-bit samples at 44100 give 44100 x 4 = 176400.
  put32(hdr_ + 28, static_cast<uint32_t>(int64_t{rate} * fb));
  put16(hdr_ + 32, static_cast<uint32_t>(fb));
  put16(hdr_ + 34, static_cast<uint32_t>(sbytes_ * 8));
  std::memcpy(hdr_ + 36, "data", 4);
}

void CoreWavw::hdrsz(int64_t bytes) noexcept {
  bytes = std::clamp<int64_t>(bytes, 0, kMaxData);
  // The RIFF size leaves out its own first 8 bytes, so 1000 data bytes give 44 - 8 + 1000 = 1036
  // here.
  put32(hdr_ + 4, static_cast<uint32_t>(bytes + 36));
  put32(hdr_ + 40, static_cast<uint32_t>(bytes));
}

bool CoreWavw::wrhdr() {
  hdrsz(databytes_);
  if (file_.fp != nullptr) {
    ok_ = std::fseek(file_.fp, 0, SEEK_SET) == 0 && std::fwrite(hdr_, kHeader, 1, file_.fp) == 1 ? 1 : 0;
  }
  return ok_ != 0;
}

void CoreWavw::frame(unsigned char* dst, const double* left, const double* right, int64_t k) const noexcept {
  for (int16_t c = 0; c < channels_; ++c) {
    const double v = c == 0 ? left[k] : (c == 1 && right != nullptr ? right[k] : 0.0);
    if (dbl_ != 0) {
      std::memcpy(dst + c * 8, &v, 8);
    } else {
      const float f = static_cast<float>(v);
      std::memcpy(dst + c * 4, &f, 4);
    }
  }
}

int32_t CoreWavw::put(int32_t n, const double* left, const double* right) {
  const int64_t fb = int64_t{channels_} * sbytes_;
  if (n <= 0 || buf_.bytes() == nullptr) return 0;
  // Rounds down to whole frames: with 8-byte frames and 20 bytes left, a put of 5 frames writes 2.
  const int64_t room = (bufbytes_ - mempos_) / fb;
  const int64_t k = std::min<int64_t>(n, std::max<int64_t>(room, 0));
  for (int64_t f = 0; f < k; ++f) frame(buf_.bytes() + mempos_ + f * fb, left, right, f);
  mempos_ += k * fb;
  return static_cast<int32_t>(k);
}

void CoreWavw::wrblk(int32_t n, const double* left, const double* right) {
  if (file_.fp == nullptr || n <= 0) return;
  const int64_t fb = int64_t{channels_} * sbytes_;
  // Whole frames per piece; at least one, which the buffer always holds.
  const int64_t per = std::max<int64_t>(kPiece / fb, 1);
  // Mono 32-bit samples go 256 to a piece, so 600 frames are written as 256, 256 and 88.
  for (int64_t done = 0; done < n;) {
    const int64_t k = std::min<int64_t>(per, n - done);
    const int64_t bytes = k * fb;
    if (databytes_ + bytes > kMaxData) {
      ok_ = 0;
      return;
    }
    for (int64_t f = 0; f < k; ++f) frame(buf_.bytes() + f * fb, left, right, done + f);
    // Counted before wrhdr, which takes the header sizes from databytes_.
    databytes_ += bytes;
    if (!wrhdr()) return;
    // wrhdr leaves the file position just after the header; without this seek the piece would
    // overwrite the first samples.
    if (std::fseek(file_.fp, 0, SEEK_END) != 0 ||
        std::fwrite(buf_.bytes(), static_cast<size_t>(bytes), 1, file_.fp) != 1) {
      ok_ = 0;
      return;
    }
    done += k;
  }
  std::fflush(file_.fp);
}

void wavdump(CoreHndl<CorePool> pool, CoreStrg path, int32_t rate, int32_t n, const double* left,
             const double* /*right*/) {
  // The writer closes the file when it goes out of scope; if the file could not be created, wrblk
  // returns at once.
  CoreWavw w(pool, path, rate);
  w.wrblk(n, left, nullptr);
}
