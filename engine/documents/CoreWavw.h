#pragma once
// CoreWavw: IEEE-float WAV writer (32- or 64-bit samples, RIFF with a 16-byte
// format chunk and no fact chunk). The file form appends blocks to a file and
// rewrites the 44-byte header before every piece, so the file on disk always
// carries sizes that match the data written before it. The memory form fills
// a pooled buffer of interleaved samples; its caller places the header image
// (size fields set with hdrsz) in front of the bytes.
#include <cstdint>

#include "engine/runtime/CoreFile.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"

class CoreWavw {
 public:
  static constexpr int32_t kHeader = 44;
  static constexpr int32_t kPiece = 1024;

  // CoreWavw: the memory form: a buffer for `frames` frames of `channels`
  // channels at `rate`, 64-bit samples when `dbl` is set.
  CoreWavw(CoreHndl<CorePool> pool, int16_t channels, int32_t rate, int32_t frames, bool dbl);
  // CoreWavw: the file form: one channel of 32-bit samples at `rate`; creates
  // (or replaces) `path` and writes the header. A file that cannot be created
  // leaves a writer without a file (appending does nothing).
  CoreWavw(CoreHndl<CorePool> pool, CoreStrg path, int32_t rate);
  // ~CoreWavw: closes the file and gives the buffer back.
  ~CoreWavw();
  CoreWavw(const CoreWavw&) = delete;
  CoreWavw& operator=(const CoreWavw&) = delete;

  // init: sample width, channels, buffer (frames x channels x width bytes, or
  // channels x 4096 when frames < 1), planned data bytes, header image.
  void init(CoreHndl<CorePool> pool, int16_t channels, int32_t rate, int32_t frames, bool dbl);
  // put: memory form: converts up to n frames into the buffer at the memory
  // position (channel 0 from left, channel 1 from right, further channels 0),
  // stopping at the buffer's end; gives the frames written.
  int32_t put(int32_t n, const double* left, const double* right);
  // wrhdr: write header: sets the size fields from the data bytes and, when a
  // file is open, writes the 44 bytes at its start; gives whether that
  // succeeded (the written-ok flag).
  bool wrhdr();
  // wrblk: write block: appends n frames to the file in pieces of at most
  // 1024 bytes, each after a header rewrite. Stops when a header write fails
  // or the sizes would pass the header's 32-bit fields.
  void wrblk(int32_t n, const double* left, const double* right);
  // hdrsz: sets the header image's size fields for `bytes` data bytes.
  void hdrsz(int64_t bytes) noexcept;

  const unsigned char* header() const noexcept { return hdr_; }
  const unsigned char* buffer() const noexcept { return buf_.bytes(); }
  int64_t bufbytes() const noexcept { return bufbytes_; }
  int64_t databytes() const noexcept { return databytes_; }
  int64_t mempos() const noexcept { return mempos_; }
  bool writtenok() const noexcept { return ok_ != 0; }
  bool hasfile() const noexcept { return file_.fp != nullptr; }

 private:
  // frame: writes one frame at `dst`.
  void frame(unsigned char* dst, const double* left, const double* right, int64_t k) const noexcept;

  int32_t sbytes_ = 4;
  int16_t channels_ = 1;
  int64_t bufbytes_ = 0;
  uint8_t dbl_ = 0;
  CorePbuf buf_;
  CoreFile file_;
  unsigned char hdr_[kHeader] = {};
  CoreStrg path_;
  int64_t databytes_ = 0;
  uint8_t ok_ = 0;
  CoreHndl<CorePool> pool_;
  int64_t mempos_ = 0;
};

// wavdump: writes the n samples of left as a new mono 32-bit float file at
// `rate`; right is not written.
void wavdump(CoreHndl<CorePool> pool, CoreStrg path, int32_t rate, int32_t n, const double* left, const double* right);
