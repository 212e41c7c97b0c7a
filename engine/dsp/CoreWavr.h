#pragma once
// CoreWavr: WAV reader. Reads a RIFF/WAVE or Wave64 file that is an item of a
// file-system manager (on disk or inside a loaded container): 8-, 16- and
// 24-bit integer, 32-bit integer or float, and 64-bit float samples. Delivers
// the first two channels as doubles and can convert them to a target rate
// through a rate plan table and a block converter.
//
// Files that cannot be read safely read as files without data: a format
// chunk shorter than 16 bytes, no channels, samples narrower than 8 bits or of
// 5 to 7 bytes, a frame (block align) above 1024 bytes, chunk sizes that
// run past the end of the file or a data chunk of 2^31 bytes or more. Nothing
// is logged; one thread at a time. It lives with the DSP module, whose rate
// converter it uses; the file-system manager below it is a documents item.
#include <cstdint>

#include "engine/documents/CoreFsys.h"
#include "engine/dsp/CoreRptb.h"
#include "engine/dsp/CoreSrcv.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"

class CoreWavr {
 public:
  // Size of the read buffer; a frame may not be larger.
  static constexpr int32_t kPiece = 1024;

  // CoreWavr: a reader on `fsys` whose buffers come from `pool`.
  CoreWavr(CoreHndl<CorePool> pool, CoreHndl<CoreFsys> fsys);
  // ~CoreWavr: closes the item and releases converter, table and buffer.
  ~CoreWavr();
  CoreWavr(const CoreWavr&) = delete;
  CoreWavr& operator=(const CoreWavr&) = delete;

  // open: opens `path` and reads its header. Gives the gain (1 / the plan's
  // ratio) when a plan is in use, else 0. With `thrw` set, a file that does
  // not open or has no (or an empty) data chunk throws CoreAnsx with the empty
  // text; otherwise test isopen(), found(), databytes() and outrate().
  double open(CoreStrg path, bool thrw);
  // read: up to n frames, channel 0 into left and channel 1 into right (right
  // untouched for a mono file), converted to the output rate when converting.
  // Both arrays must hold max(n, the frames taken from the file). Gives the
  // frames delivered. A failed read throws CoreAnsx.
  int32_t read(int32_t n, double* left, double* right);
  // setrt: set rate: with a rate of 1 or more attaches a plan table and a
  // converter (when none is attached) and stores the plain-copy flag; below 1
  // detaches both. Always stores the target, clears the plan preset (-1) and
  // the shift.
  void setrt(int32_t rate, bool plain);
  // close: closes the item when open; clears open and data found.
  void close() noexcept;

  bool isopen() const noexcept { return open_ != 0; }
  bool found() const noexcept { return found_ != 0; }
  int32_t databytes() const noexcept { return databytes_; }
  int64_t framesleft() const noexcept { return frames_; }
  int32_t filerate() const noexcept { return filerate_; }
  int32_t outrate() const noexcept { return outrate_; }
  int16_t channels() const noexcept { return channels_; }
  int16_t bits() const noexcept { return bits_; }
  int32_t shift() const noexcept { return shift_; }
  double ratio() const noexcept { return ratio_; }
  double gain() const noexcept { return gain_; }
  int32_t planindex() const noexcept { return pindex_; }
  bool converting() const noexcept { return converting_ != 0; }

  // Converter settings handed over when a converter is attached or a
  // residual ratio is used; owners write them before open.
  int32_t filt1 = -1;     // kernel length limit
  int32_t filt2 = -1;     // window exponent
  int32_t filt3 = -1;     // cutoff percent
  int32_t ppreset = -1;   // plan entry to use; -1 = look it up
  int32_t rnum = 1;       // residual ratio numerator
  int32_t rden = 1;       // residual ratio denominator
  double speed = 1.0;     // rnum / rden, multiplied into the ratio
  int32_t rmode = -1;     // residual mode handed to the converter; -1 none

 private:
  // header: walks the chunks; true with the format and data fields set.
  bool header();
  bool riff();
  bool wave64();
  bool rd(void* dest, int32_t n);
  // attach: a new plan table and converter with the filter settings.
  void attach(bool settings);
  // sample: one sample of the file's coding as a double.
  double sample(const unsigned char* p) const noexcept;

  int32_t databytes_ = -1;
  int32_t piece_ = 0;
  int64_t frames_ = 0;
  int32_t filerate_ = 0;
  int32_t outrate_ = 0;
  int16_t channels_ = 0;
  int32_t sbytes_ = 0;
  int32_t align_ = 0;
  int32_t item_ = -1;
  int32_t target_ = 0;
  int32_t pindex_ = -1;
  int32_t shift_ = 0;
  int16_t bits_ = 0;
  uint16_t tag_ = 0;  // format tag (the sub-format's for extensible files)
  double ratio_ = 1.0;
  double gain_ = 1.0;
  uint8_t converting_ = 0;
  uint8_t open_ = 0;
  uint8_t found_ = 0;
  uint8_t whole_ = 1;
  uint8_t plain_ = 0;
  int64_t size_ = 0;  // bytes of the item
  CorePbuf buf_;
  CoreHndl<CoreFsys> fsys_;
  CoreHndl<CoreRptb> table_;
  CoreHndl<CoreSrcv> conv_;
  CoreHndl<CorePool> pool_;
  unsigned char hdr_[40] = {};
};
