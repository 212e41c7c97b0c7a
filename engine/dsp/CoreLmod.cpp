/*
 * Steps a state machine once per block and crossfades the output between the engine's signal, the
 * delayed dry input and signals derived from them. An owner calls cmmnd first, then stage, the
 * engine and apply, or captr and xfadd on the module path. The counters run down in stage and
 * captr, but after setup the state changes only in cmmnd, so a fade that ends inside a block is
 * noticed on the next step. Holds raised by another thread arrive through fields that lock_
 * guards, with holdmirror_ readable without it.
 */
#include "engine/dsp/CoreLmod.h"

#include <algorithm>

#include "engine/runtime/CoreLock.h"
#include "engine/runtime/NumUtil.h"

namespace {
bool monitormode(int32_t m) noexcept {
  return m == CoreLmod::kDiff || m == CoreLmod::kMid || m == CoreLmod::kSide || m == CoreLmod::kDry;
}
}  // namespace

void CoreLmod::setup(CoreHndl<CorePool> pool, int32_t latency, int32_t fade, int32_t holdfactor, CoreStrg name,
                     int32_t maxblock) {
  pool_ = pool;
  fadelen_ = std::max(fade, 1);
  lastfade_ = fadelen_ - 1;
  channels_ = 2;
  dlyA_ = CoreHndl<CoreDlym>(new CoreDlym(pool_, 2));
  dlyB_ = CoreHndl<CoreDlym>(new CoreDlym(pool_, 2));
  maxblock_ = std::max(maxblock, 1);
  dry_.resze(pool_, maxblock_, 2);
  carry_.resze(pool_, maxblock_, 2);
  fade_.resize(static_cast<uint32_t>(fadelen_));
  fadecrv(fadelen_, fade_.at(0), 1);
  state_ = kIdle;
  active_ = other_ = kNormal;
  fadepos_ = 0;
  fadedir_ = 1;
  prepr(latency);
  holdfactor_ = holdfactor;
  postflag_ = holdfactor > 0 ? 1 : 0;
  postdue_ = 0;
  {
    CoreLock guard(lock_);
    holdflag_ = 0;
    holdmirror_.store(false, std::memory_order_release);
    holdsdone_ = 0;
    holdreqs_ = 0;
    holdcnt_ = 0;
    // Counted in command steps, not samples: a factor of 3 with a 100-sample fade gives 600 calls
    // of cmmnd.
    holdlen_ = holdfactor * fadelen_ * 2;
  }
  mbox_ = CoreHndl<CoreMbox>(new CoreMbox(0));
  if (name.tagged()) name_ = name;
}

void CoreLmod::prepr(int32_t latency) {
  latency = std::max(latency, 0);
  dlyA_->setdl(latency);
  dlyB_->setdl(latency);
  // The fade may start once this count is below zero: latency 100 loads 101, and blocks of 64 take
  // it to 37, then -27.
  waitlen_ = latency + 1;
  waitcnt_ = waitlen_;
}

CoreLmod::Spare CoreLmod::spare(int32_t latency) const {
  Spare s;
  latency = std::max(latency, 0);
  s.a = CoreHndl<CoreDlym>(new CoreDlym(pool_, channels_));
  s.b = CoreHndl<CoreDlym>(new CoreDlym(pool_, channels_));
  s.a->setdl(latency);
  s.b->setdl(latency);
  return s;
}

void CoreLmod::adopt(Spare& s) noexcept {
  if (!s.a.valid() || !s.b.valid()) return;
  // The spare's lines reach at least as far as the current delay.
  const int32_t d = dlyA_.valid() ? dlyA_->delay() : 0;
  if (s.a->largest() < d || s.b->largest() < d) return;
  s.a->setdl(d);
  s.b->setdl(d);
  std::swap(dlyA_, s.a);
  std::swap(dlyB_, s.b);
}

// Runs on the audio thread, so a busy mailbox only marks the post as due. The idle state posts
// nothing of its own, and without that mark a refused last post would stay missing while idle
// lasts.
void CoreLmod::post() noexcept {
  CoreSema& l = mbox_->valueLock();
  if (!l.tryac()) {
    postdue_ = 1;
    return;
  }
  mbox_->raw() = state_;
  l.relse();
  postdue_ = 0;
}

bool CoreLmod::cmmnd(int32_t m) noexcept {
  // Hold bookkeeping, shared with the settings thread; never waited for here.
  if (holdmirror_.load(std::memory_order_acquire)) {
    if (lock_.tryac()) {
      if (holdflag_ && --holdcnt_ <= 0) {
        ++holdsdone_;
        holdflag_ = 0;
        holdreqs_ = 0;
        holdmirror_.store(false, std::memory_order_release);
      }
      lock_.relse();
    }
    // Read again because the step above may just have ended the hold, and then the caller's m
    // counts at once. If the lock was busy, the hold loses no step but still forces the dry mode.
    if (holdmirror_.load(std::memory_order_acquire)) m = kDry;
  }
  const int32_t from = state_;
  switch (state_) {
    case kIdle:
      if (postdue_ && postflag_) post();
      if (!monitormode(m)) return false;
      waitcnt_ = waitlen_;
      state_ = kWait;
      return true;
    case kWait:
      // A command for the normal output ends the wait: nothing has been faded
      // yet, so going back to idle keeps the output as it is.
      if (!monitormode(m)) {
        state_ = kIdle;
        break;
      }
      if (waitcnt_ < 0) {
        fadecnt_ = fadelen_;
        fadepos_ = 0;
        fadedir_ = 1;
        active_ = m;
        other_ = kNormal;
        state_ = kFadeIn;
      }
      break;
    // A new m is ignored until the fade has run out. The count must pass below zero: with 256
    // samples and blocks of 64 that takes five blocks, by which time the table's last entry has
    // been reached.
    case kFadeIn:
      if (fadecnt_ < 0) state_ = kMonitor;
      break;
    case kMonitor:
      // Read backwards, the falling table moves the weight from active_ to other_. An m that is no
      // monitoring mode, even an unknown number such as 3, fades to the normal output.
      if (m != active_) {
        fadecnt_ = fadelen_;
        fadepos_ = lastfade_;
        fadedir_ = -1;
        other_ = m;
        state_ = kChange;
      }
      break;
    case kChange:
      if (fadecnt_ < 0) {
        // other_ keeps the mode just reached while active_ takes it over, so both sides of the
        // crossfade compute the same mode wherever the fade position stopped.
        if (monitormode(other_)) {
          active_ = other_;
          state_ = kMonitor;
        } else {
          state_ = kIdle;
        }
      }
      break;
    default:
      break;
  }
  if (from != kIdle && postflag_) post();
  return false;
}

bool CoreLmod::needsrun() const noexcept {
  // While monitoring the dry signal alone, the processing may be skipped;
  // the output-based modes (dry minus output, mid, side) still need it.
  if (state_ != kMonitor) return true;
  return active_ == kDiff || active_ == kMid || active_ == kSide;
}

void CoreLmod::countdn(int32_t count) noexcept {
  if (state_ == kWait)
    waitcnt_ -= count;
  else if (state_ == kFadeIn || state_ == kChange)
    fadecnt_ -= count;
}

// Sets the host's earlier output aside and clears it, so that the crossfade weighs the engine's
// signal alone; addbkT puts it back.
template <class T>
void CoreLmod::carryT(T* const* outputs, int32_t count) noexcept {
  for (int16_t c = 0; c < 2; ++c) {
    double* k = carry_.chanl(c);
    T* o = outputs[c];
    for (int32_t i = 0; i < count; ++i) {
      k[i] = static_cast<double>(o[i]);
      o[i] = T(0);
    }
  }
}

bool CoreLmod::stage(void* const* inputs, void* const* outputs, int32_t count, bool replacing, bool dbl,
                     int32_t inchans) noexcept {
  if (state_ == kIdle) return true;
  countdn(count);
  const int32_t n = fit(count);
  const int16_t chans = (inchans != 0 && inchans < 2) ? static_cast<int16_t>(inchans) : int16_t{2};
  if (dbl)
    abufcpyd(2, reinterpret_cast<double* const*>(inputs), n, chans, dry_);
  else
    abufcpyf(2, reinterpret_cast<float* const*>(inputs), n, chans, dry_);
  if (!replacing) {
    if (dbl)
      carryT(reinterpret_cast<double* const*>(outputs), n);
    else
      carryT(reinterpret_cast<float* const*>(outputs), n);
  }
  return needsrun();
}

void CoreLmod::apply(void* const* outputs, int32_t count, bool replacing, bool dbl) noexcept {
  if (state_ == kIdle) return;
  // xfaddT tests no state itself, and during the wait active_, other_ and the fade position still
  // come from setup or an earlier run.
  if (state_ != kWait) {
    if (dbl)
      xfadd(reinterpret_cast<double* const*>(outputs), count);
    else
      xfadd(reinterpret_cast<float* const*>(outputs), count);
  }
  // The carry is added back in the wait state too: stage moved the host's
  // output into it, and nothing else would return it.
  if (!replacing) {
    if (dbl)
      addbk(reinterpret_cast<double* const*>(outputs), count);
    else
      addbk(reinterpret_cast<float* const*>(outputs), count);
  }
}

bool CoreLmod::captr(const double* left, const double* right, int32_t count) noexcept {
  if (state_ == kIdle) return true;
  countdn(count);
  const int32_t n = fit(count);
  double* const src[2] = {const_cast<double*>(left), const_cast<double*>(right)};
  abufcpyd(2, src, n, 2, dry_);
  return needsrun();
}

// Each output becomes d parts of other_ plus 1 - d parts of active_, with d from the fade table. A
// delay line ticks only for a mode that uses the dry input.
template <class T>
void CoreLmod::xfaddT(T* const* outputs, int32_t count) noexcept {
  // Samples past the captured part (a block longer than announced) read a
  // silent dry signal, so fade and delay timing still advance per sample.
  const int32_t n = fit(count);
  const double* fade = fade_.at(0);
  const double* dry[2] = {dry_.chanl(0), dry_.chanl(1)};
  CoreDlym& A = *dlyA_;
  CoreDlym& B = *dlyB_;
  for (int32_t i = 0; i < count; ++i) {
    const double d = fade[fadepos_];
    // Moves once per sample for both channels; the clamp keeps the index inside the table when
    // blocks run on past the fade.
    fadepos_ = std::clamp(fadepos_ + fadedir_, 0, lastfade_);
    // Both channels are read before either is written, since mid and side need the pair: 0.8 and
    // 0.2 give mid 0.5 and side 0.3, sent out as 0.3 left and -0.3 right.
    const double l = static_cast<double>(outputs[0][i]);
    const double r = static_cast<double>(outputs[1][i]);
    const double mid = (l + r) / 2.0;
    const double side = (l - r) / 2.0;
    for (int32_t j = 0; j < 2; ++j) {
      const double out = j == 0 ? l : r;
      const double pm = j == 0 ? side : -side;
      const double x = i < n ? dry[j][i] : 0.0;
      double from;
      switch (active_) {
        case kDiff: from = A.tick_(j, x) - out; break;
        case kMid: from = mid; break;
        case kSide: from = pm; break;
        default: from = A.tick_(j, x); break;
      }
      double to;
      switch (other_) {
        case kDiff: to = B.tick_(j, x) - out; break;
        case kMid: to = mid; break;
        case kSide: to = pm; break;
        case kDry: to = B.tick_(j, x); break;
        default: to = out; break;
      }
      outputs[j][i] = static_cast<T>(d * to + (1.0 - d) * from);
    }
  }
}

void CoreLmod::xfadd(double* const* outputs, int32_t count) noexcept { xfaddT(outputs, count); }
void CoreLmod::xfadd(float* const* outputs, int32_t count) noexcept { xfaddT(outputs, count); }

// Adds back only the fitted samples, as carryT moved no more; stage and apply therefore need the
// same count and replacing flag within a block.
template <class T>
void CoreLmod::addbkT(T* const* outputs, int32_t count) noexcept {
  const int32_t n = fit(count);
  for (int16_t c = 0; c < 2; ++c) {
    const double* k = carry_.chanl(c);
    T* o = outputs[c];
    for (int32_t i = 0; i < n; ++i) o[i] = static_cast<T>(o[i] + k[i]);
  }
}

void CoreLmod::addbk(double* const* outputs, int32_t count) noexcept { addbkT(outputs, count); }
void CoreLmod::addbk(float* const* outputs, int32_t count) noexcept { addbkT(outputs, count); }

// A further request joins the running hold and restarts its full count. The ticket is the number
// of holds that have run out so far.
int32_t CoreLmod::hldrq() noexcept {
  CoreLock guard(lock_);
  holdflag_ = 1;
  holdmirror_.store(true, std::memory_order_release);
  holdcnt_ = holdlen_;
  ++holdreqs_;
  return holdsdone_;
}

void CoreLmod::hldrl(int32_t ticket) noexcept {
  CoreLock guard(lock_);
  // A hold that ran out raised holdsdone_, so its late tickets no longer match and cannot end a
  // newer hold.
  if (!holdflag_ || ticket != holdsdone_) return;
  if (--holdreqs_ <= 0) {
    holdreqs_ = 0;
    holdflag_ = 0;
    holdmirror_.store(false, std::memory_order_release);
  }
}

int32_t CoreLmod::holdsdone() noexcept {
  CoreLock guard(lock_);
  return holdsdone_;
}
