#pragma once
// CoreDlyl: one channel of delayed doubles. The delay can change while the
// line runs; with a fade length the change is crossfaded: the old delay's
// continuation is copied once into a fade buffer and mixed with the new
// delay's samples through the owner's two weight tables, indexed by the fade
// countdown. All memory comes from the pool at construction; write, read and
// tick are constant time and allocation-free. One processing thread; no lock.
//
// Defined inline: the delayer stage of the modulation library builds these
// lines, and the audio loop benefits from inlined ticks.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/CorePool.h"

class CoreDlyl {
 public:
  // CoreDlyl: a line for delays 0..maxdelay (ring of maxdelay + 1 zeros) and,
  // when fade > 0, a crossfade of `fade` samples weighted by the two tables
  // (each of at least `fade` entries, owned by the caller). Throws CoreAnsx
  // when the pool cannot serve the blocks.
  CoreDlyl(CoreHndl<CorePool> pool, int32_t maxdelay, int32_t fade, const double* oldw, const double* neww)
      : length_(maxdelay + 1), last_(maxdelay), fade_(fade > 0 ? fade : 0), pool_(pool) {
    ring_.allcz(pool_, length_, "CoreDlyl");
    if (fade_ != 0) {
      hist_.allcz(pool_, fade_, "CoreDlyl");
      fcopy_.allcz(pool_, fade_, "CoreDlyl");
      oldw_ = oldw;
      neww_ = neww;
    }
  }
  CoreDlyl(const CoreDlyl&) = delete;
  CoreDlyl& operator=(const CoreDlyl&) = delete;

  // write: store x at the write slot and advance it.
  void write(double x) noexcept {
    ring_.dbl()[wrix_] = x;
    wrix_ = wrix_ >= last_ ? 0 : wrix_ + 1;
  }
  // read_: the next delayed sample (crossfaded while a change runs); true
  // when the read slot, after advancing, meets the write slot.
  bool read_(double& out) noexcept {
    const double* ring = ring_.dbl();
    out = ring[rdix_];
    if (count_ > 0) {
      out = fcopy_.dbl()[count_] * oldw_[count_] + ring[rdix_] * neww_[count_];
      --count_;
    }
    rdix_ = rdix_ >= last_ ? 0 : rdix_ + 1;
    return rdix_ == wrix_;
  }
  // tick_: write x, then read: the sample written `delay` ticks earlier.
  double tick_(double x) noexcept {
    write(x);
    double y;
    read_(y);
    return y;
  }

  // setdl: change the delay to d. A d at or above the length is ignored; a
  // negative d counts as 0. With a fade, the old delay's continuation (or
  // what a running crossfade would still produce) is saved for the crossfade.
  void setdl(int32_t d) noexcept {
    if (d >= length_) return;
    if (d < 0) d = 0;
    const int32_t nread = (wrix_ + length_ - d) % length_;
    if (fade_ != 0 && nread != rdix_) {
      const double* ring = ring_.dbl();
      double* hist = hist_.dbl();
      const double* fcopy = fcopy_.dbl();
      int32_t cur = rdix_;
      int32_t c = count_;
      for (int32_t k = fade_ - 1; k >= 0; --k) {
        if (cur == wrix_) {  // no older samples left
          for (; k >= 0; --k) hist[k] = 0.0;
          break;
        }
        if (c > 0) {
          hist[k] = fcopy[c] * oldw_[c] + ring[cur] * neww_[c];
          --c;
        } else {
          hist[k] = ring[cur];
        }
        cur = cur >= last_ ? 0 : cur + 1;
      }
      double* fc = fcopy_.dbl();
      for (int32_t k = 0; k < fade_; ++k) fc[k] = hist[k];
      count_ = fade_ - 1;
    }
    rdix_ = nread;
  }

  // clear: zero the ring (indexes unchanged).
  void clear() noexcept {
    double* ring = ring_.dbl();
    for (int32_t i = 0; i < length_; ++i) ring[i] = 0.0;
  }

  int32_t length() const noexcept { return length_; }
  int32_t fade() const noexcept { return fade_; }
  int32_t countdown() const noexcept { return count_; }
  // delay: the distance from the read slot to the write slot.
  int32_t delay() const noexcept { return (wrix_ + length_ - rdix_) % length_; }

 private:
  CorePbuf hist_;                  // the old signal continued past a change
  const double* oldw_ = nullptr;   // owner's old-signal weights
  const double* neww_ = nullptr;   // owner's new-signal weights
  int32_t length_;                 // maximum delay + 1
  int32_t last_;                   // maximum delay
  int32_t fade_;                   // crossfade samples, 0 none
  int32_t wrix_ = 0;
  int32_t rdix_ = 0;
  int32_t count_ = -1;             // fade countdown; reads crossfade while > 0
  CoreHndl<CorePool> pool_;
  CorePbuf fcopy_;                 // history in use by the running crossfade
  CorePbuf ring_;
};
