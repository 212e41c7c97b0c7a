/*
 * Parses a WAV header down to the first data byte, then streams frames from there as doubles.
 * Opening picks the container parser, checks the layout that later divisions and buffer sizes rely
 * on, and chooses a rate plan; reading decodes whole frames piece by piece and passes them through
 * the converter if a plan is in use. The target rate, preset and residual settings must be in
 * place before opening, because the plan is chosen there. Nothing seeks during reading, so the
 * item's position and the count of frames left advance together.
 */
#include "engine/dsp/CoreWavr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/NumUtil.h"

namespace {
// Wave64 identifiers in their stored (binary GUID) form.
const unsigned char kW64Riff[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                    0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
const unsigned char kW64Wave[16] = {'w', 'a', 'v', 'e', 0xF3, 0xAC, 0xD3, 0x11,
                                    0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const unsigned char kW64Fmt[16] = {'f', 'm', 't', ' ', 0xF3, 0xAC, 0xD3, 0x11,
                                   0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const unsigned char kW64Data[16] = {'d', 'a', 't', 'a', 0xF3, 0xAC, 0xD3, 0x11,
                                    0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagExtensible = 0xFFFE;

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t le64(const unsigned char* p) { return le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32); }

[[noreturn]] void fail() { throw CoreAnsx(CoreStrg("")); }
}  // namespace

CoreWavr::CoreWavr(CoreHndl<CorePool> pool, CoreHndl<CoreFsys> fsys) : fsys_(fsys), pool_(pool) {
  buf_.allcb(pool_, kPiece, CoreStrg(""));
}

CoreWavr::~CoreWavr() { close(); }

bool CoreWavr::rd(void* dest, int32_t n) { return fsys_->read(item_, dest, n, false) == 1; }

// The converter and its table stay attached, so a reader can open another file at the same target
// rate; read() refuses to work once the two flags are cleared.
void CoreWavr::close() noexcept {
  if (open_ != 0 && fsys_.valid()) fsys_->close(item_, true);
  open_ = 0;
  found_ = 0;
}

void CoreWavr::attach(bool settings) {
  table_ = CoreHndl<CoreRptb>(new CoreRptb(pool_));
  conv_ = CoreHndl<CoreSrcv>(new CoreSrcv(pool_, table_));
  if (settings) {
    conv_->klimit = filt1;
    conv_->wexp = filt2;
    conv_->cutoff = filt3;
  }
}

void CoreWavr::setrt(int32_t rate, bool plain) {
  if (rate >= 1) {
    // A further positive rate keeps the attached pair and the plain flag stored with it; only the
    // target changes.
    if (converting_ == 0) {
      attach(true);
      converting_ = 1;
      plain_ = plain ? 1 : 0;
    }
  } else {
    conv_.reset();
    table_.reset();
    converting_ = 0;
  }
  target_ = rate;
  // An owner's preset has to be written after this call, or it is lost and open() looks the plan
  // up by rate.
  ppreset = -1;
  shift_ = 0;
}

// Expects the 12-byte RIFF header to be consumed already. The format chunk has to come before the
// data chunk, since the first loop skips everything else; on success the item stands at the first
// sample.
bool CoreWavr::riff() {
  unsigned char* h = hdr_;
  // Format chunk: every other chunk before it is skipped with its pad byte.
  uint32_t size = 0;
  for (;;) {
    if (!rd(h, 8)) return false;
    size = le32(h + 4);
    if (std::memcmp(h, "fmt ", 4) == 0) break;
    if (fsys_->skip_(item_, int64_t{size} + (size & 1)) != 0) return false;
  }
  if (size < 16 || !rd(h + 8, 16)) return false;
  int64_t used = 16;
  tag_ = le16(h + 8);
  channels_ = static_cast<int16_t>(le16(h + 10));
  // The clamp keeps a rate above the signed range from turning negative in the cast.
  filerate_ = static_cast<int32_t>(std::min<uint32_t>(le32(h + 12), INT32_MAX));
  bits_ = static_cast<int16_t>(le16(h + 22));
  if (tag_ == kTagExtensible && size >= 40) {
    // The sub-format's first two bytes are the coding's format tag.
    unsigned char ext[24];
    if (!rd(ext, 24)) return false;
    used += 24;
    tag_ = le16(ext + 8);
  }
  // Steps over whatever the format chunk holds beyond the bytes read, plus its pad byte: a size of
  // 18 leaves 2 bytes, a size of 40 in extensible form leaves none.
  const int64_t rest = int64_t{size} - used + (size & 1);
  if (rest > 0 && fsys_->skip_(item_, rest) != 0) return false;
  for (;;) {
    if (!rd(h, 8)) return false;
    size = le32(h + 4);
    if (std::memcmp(h, "data", 4) == 0) break;
    if (fsys_->skip_(item_, int64_t{size} + (size & 1)) != 0) return false;
  }
  if (size > static_cast<uint32_t>(INT32_MAX)) return false;
  databytes_ = static_cast<int32_t>(size);
  return true;
}

bool CoreWavr::wave64() {
  unsigned char* h = hdr_;
  // The RIFF test has already consumed 12 bytes, so this parser starts again from the beginning.
  if (fsys_->seek(item_, 0, 0, false) != 0 || !rd(h, 40)) return false;
  if (std::memcmp(h, kW64Riff, 16) != 0 || std::memcmp(h + 24, kW64Wave, 16) != 0) return false;
  // walk: reads chunk headers until `id`; its body size in `body`. Chunk
  // sizes count the 24-byte header; chunks start at multiples of 8.
  auto walk = [&](const unsigned char* id, int64_t& body) {
    for (;;) {
      if (!rd(h, 24)) return false;
      const uint64_t size = le64(h + 16);
      // A size below 24 would give a negative body, and the upper bound keeps the cast and the
      // rounding below from overflowing.
      if (size < 24 || size > (uint64_t{1} << 62)) return false;
      body = static_cast<int64_t>(size) - 24;
      if (std::memcmp(h, id, 16) == 0) return true;
      // A chunk of size 30 occupies 32 bytes, so 8 bytes follow its header although the body has
      // only 6.
      const int64_t skip = ((static_cast<int64_t>(size) + 7) & ~int64_t{7}) - 24;
      if (skip > 0 && fsys_->skip_(item_, skip) != 0) return false;
    }
  };
  int64_t body = 0;
  if (!walk(kW64Fmt, body) || body < 16 || !rd(h, 16)) return false;
  int64_t used = 16;
  tag_ = le16(h);
  channels_ = static_cast<int16_t>(le16(h + 2));
  filerate_ = static_cast<int32_t>(std::min<uint32_t>(le32(h + 4), INT32_MAX));
  bits_ = static_cast<int16_t>(le16(h + 14));
  if (tag_ == kTagExtensible && body >= 40) {
    unsigned char ext[24];
    if (!rd(ext, 24)) return false;
    used += 24;
    tag_ = le16(ext + 8);
  }
  const int64_t rest = ((body + 24 + 7) & ~int64_t{7}) - 24 - used;
  if (rest > 0 && fsys_->skip_(item_, rest) != 0) return false;
  if (!walk(kW64Data, body) || body > INT32_MAX) return false;
  databytes_ = static_cast<int32_t>(body);
  return true;
}

bool CoreWavr::header() {
  unsigned char* h = hdr_;
  bool ok = false;
  if (rd(h, 12) && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0) {
    ok = riff();
  } else {
    ok = wave64();
  }
  if (!ok) return false;
  // Layout checks: a frame must fit the read buffer, the samples must have a
  // coding, and the data must lie inside the item.
  sbytes_ = bits_ / 8;
  // Channel counts above 32767 became negative in the parsers' casts and fail here too. Passing
  // this test makes the frame size at least 1, which open() needs for its divisions.
  if (channels_ < 1 || bits_ < 8 || (sbytes_ > 4 && sbytes_ != 8)) return false;
  align_ = sbytes_ * channels_;
  if (align_ > kPiece) return false;
  const int64_t at = fsys_->tell(item_, false);
  if (at < 0 || at + databytes_ > size_) return false;
  return true;
}

// Without `thrw`, a file whose header is refused stays open with no data found, so read() gives 0
// until close() or the next open(). An empty data chunk is refused only at the very end, after the
// plan is set up.
double CoreWavr::open(CoreStrg path, bool thrw) {
  close();
  found_ = 0;
  double result = 0;
  uint8_t existed = 0;
  item_ = fsys_->regit(existed, path, false, false, false, false);
  if (item_ >= 0 && whole_ != 0 && !fsys_->inmem(item_)) fsys_->loadi(item_, true, CoreStrg("0"));
  databytes_ = -1;
  if (item_ < 0 || !fsys_->open(item_, CoreStrg("rb"), false)) {
    if (thrw) fail();
    return 0;
  }
  open_ = 1;
  uint8_t* bytes = nullptr;
  size_ = fsys_->datap(item_, bytes);
  if (size_ <= 0) size_ = INT64_MAX;  // a disk item: reads past its end fail
  if (!header()) {
    databytes_ = -1;
    if (thrw) fail();
    return 0;
  }
  found_ = 1;
  frames_ = databytes_ / align_;
  // Rounds the buffer down to whole frames, so none is split between two reads: 6-byte frames give
  // 1020 bytes, or 170 frames.
  piece_ = kPiece - (kPiece % align_);

  if (converting_ != 0 || rmode != -1) {
    // A preset wins over the lookup by file rate and target rate.
    if (converting_ != 0) pindex_ = ppreset != -1 ? ppreset : table_->find_(filerate_, target_);
    else pindex_ = -1;
    if (rmode != -1 && pindex_ == -1) {
      // A residual ratio without a plan: the identity plan 0 of a table of
      // the reader's own, followed by the converter's residual step.
      attach(false);
      converting_ = 1;
      plain_ = 1;
      table_->clr0();
      ppreset = 0;
      pindex_ = 0;
    }
    if (rmode != -1) {
      conv_->rmode = rmode;
      conv_->ruf = rnum;
      conv_->rdf = rden;
    }
    const CoreRplan* plan = table_.valid() ? table_->plan(pindex_) : nullptr;
    // With no usable plan the index stays -1, which makes read() deliver the file's own frames
    // unconverted even though a converter is attached.
    if (plan == nullptr) {
      pindex_ = -1;
      ratio_ = 1.0;
      gain_ = 1.0;
      outrate_ = filerate_;
    } else {
      gain_ = 1.0 / plan->ratio;
      result = gain_;
      ratio_ = plan->ratio * speed;
      // A preset plan does not define the output rate, so the file's rate is reported instead.
      outrate_ = ppreset < 0 ? static_cast<int32_t>(plan->to) : filerate_;
      shift_ = plan->shift;
    }
  } else {
    outrate_ = filerate_;
  }
  if (thrw && databytes_ <= 0) fail();
  return result;
}

double CoreWavr::sample(const unsigned char* p) const noexcept {
  switch (sbytes_) {
    case 4: {
      // Any other tag on a 4-byte sample is taken as float. The integer divisor maps the largest
      // positive value to exactly 1.0.
      if (tag_ == kTagPcm) return static_cast<int32_t>(le32(p)) / 2147483647.0;
      const uint32_t u = le32(p);
      // A zero exponent field means zero or a denormal; both become 0.0.
      if ((u & 0x7F800000u) == 0) return 0.0;
      float f;
      std::memcpy(&f, &u, 4);
      return f;
    }
    case 8: {
      const uint64_t u = le64(p);
      double d;
      std::memcpy(&d, &u, 8);
      return d;
    }
    default:
      return smpunp(p, 0, sbytes_);
  }
}

int32_t CoreWavr::read(int32_t n, double* left, double* right) {
  if (open_ == 0 || found_ == 0 || n <= 0) return 0;
  int64_t frames = n;
  // Takes enough input for n output frames: n = 512 needs 256 frames at ratio 2 but 1024 at ratio
  // 0.5, which is why the arrays may have to hold more than n.
  if (converting_ != 0 && ratio_ > 0) frames = static_cast<int64_t>(std::ceil(n / ratio_));
  frames = std::min(frames, frames_);
  if (frames <= 0) return 0;
  const int32_t per = piece_ / align_;
  unsigned char* b = buf_.bytes();
  for (int64_t done = 0; done < frames;) {
    const int32_t k = static_cast<int32_t>(std::min<int64_t>(per, frames - done));
    if (!rd(b, k * align_)) fail();
    for (int32_t f = 0; f < k; ++f) {
      const unsigned char* p = b + f * align_;
      left[done + f] = sample(p);
      // Channels after the second are read with the frame but not delivered.
      if (channels_ > 1) right[done + f] = sample(p + sbytes_);
    }
    done += k;
  }
  frames_ -= frames;
  const int32_t taken = static_cast<int32_t>(frames);
  if (converting_ == 0 || pindex_ == -1) return taken;
  int32_t outn = 0;
  for (int c = 0; c < (channels_ > 1 ? 2 : 1); ++c) {
    double* x = c == 0 ? left : right;
    double rate = target_;
    double* y = conv_->convt(x, taken, outn, filerate_, rate, pindex_);
    // The converter's count is capped at n, so rounding the input up cannot deliver more than was
    // asked for.
    outn = std::min(outn, n);
    const double g = plain_ != 0 ? 1.0 : gain_;
    for (int32_t k = 0; k < outn; ++k) x[k] = y[k] * g;
  }
  return outn;
}
