/*
 * Turns MIDI events into slot outputs, at once or when their frame comes due. Once addev or prcev
 * holds the lock, it clears the changed flags, moves the inbox through takeLocked, handles its own
 * event or frames, and returns a copy of the outputs. Slots, outputs and queue are shared under
 * that lock; the inbox hands over events through two counters that run freely and are reduced to
 * an index only on access.
 */
#include "engine/core/CoreMidi.h"

#include "engine/runtime/CoreLock.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/Logger.h"

void CoreMidi::learn(int32_t n, int32_t status, int32_t ctrl) {
  if (n < 1 || n > kSlots) return;
  CoreLock g(lock_);
  midislot& s = slots_[n - 1];
  if (ctrl < 0) {
    s.learn = s.learn ? 0 : 1;
    return;
  }
  s.learn = 0;
  s.status = status;
  s.ctrl = ctrl < 127 ? ctrl : 127;
}

std::optional<midislot> CoreMidi::slot(int32_t n) const {
  if (n < 1 || n > kSlots) return std::nullopt;
  CoreLock g(lock_);
  return slots_[n - 1];
}

int32_t CoreMidi::queued() const {
  return count_.load(std::memory_order_acquire);
}

void CoreMidi::clearOutsLocked() noexcept {
  for (midiout& o : outs_) o.changed = 0;
}

void CoreMidi::applyLocked(int32_t chan, int32_t status, int32_t ctrl, int32_t value) noexcept {
  changed_.store(1, std::memory_order_relaxed);
  for (int32_t i = 0; i < kSlots; ++i) {
    midislot& s = slots_[i];
    // Learning precedes the match test, so the event that teaches a slot also drives its output in
    // the same call. Every slot in learn mode takes that one event.
    if (s.learn != 0) {
      s.learn = 0;
      s.status = status;
      s.ctrl = ctrl;
    }
    if (ctrl == s.ctrl && status == s.status) {
      s.chan = chan + 1;
      s.value = value;
      outs_[i].changed = 1;
      outs_[i].value = static_cast<float>(value * (1.0 / 127.0));
    }
  }
}

void CoreMidi::lrnev(int32_t chan, int32_t status, int32_t ctrl, int32_t value) {
  CoreLock g(lock_);
  applyLocked(chan, status, ctrl, value);
}

bool CoreMidi::takeLocked(const midievnt& e) noexcept {
  const int32_t n = count_.load(std::memory_order_relaxed);
  if (e.remain > 0 && n < kQueue) {
    queue_[n] = e;
    count_.store(n + 1, std::memory_order_release);
    return false;
  }
  applyLocked(e.chan, e.status, e.ctrl, e.value);
  // An event still waiting here can only have met a full queue; a due one answers false.
  return e.remain > 0;
}

bool CoreMidi::drainLocked() noexcept {
  bool full = false;
  const uint32_t head = inHead_.load(std::memory_order_acquire);
  uint32_t tail = inTail_.load(std::memory_order_relaxed);
  // takeLocked stands first in the expression, so it still runs for each event after full has
  // become true.
  for (; tail != head; ++tail) full = takeLocked(inbox_[tail % kQueue]) || full;
  inTail_.store(tail, std::memory_order_release);
  return full;
}

CoreMidi::Outs CoreMidi::addev(int32_t offset, int32_t chan, int32_t status, int32_t ctrl, int32_t value) {
  const midievnt e{offset, chan, status, ctrl, value};
  if (!lock_.tryac()) {
    // A control thread holds the table: the event waits in the inbox for the
    // next `addev` or `prcev` that holds the lock. The inbox has one writer
    // at a time: an event call racing another one on a second thread drops
    // its event.
    if (!inGate_.tryac()) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return Outs{};
    }
    const uint32_t head = inHead_.load(std::memory_order_relaxed);
    // Unsigned subtraction gives the fill even after the head wraps: head 2 and tail 4294967290
    // give 8.
    if (head - inTail_.load(std::memory_order_acquire) < static_cast<uint32_t>(kQueue)) {
      inbox_[head % kQueue] = e;
      inHead_.store(head + 1, std::memory_order_release);
    } else {
      dropped_.fetch_add(1, std::memory_order_relaxed);
    }
    inGate_.relse();
    return Outs{};
  }
  bool full = false;
  Outs out;
  {
    // The guard takes over the lock from tryac and ends with this scope, so the logging below runs
    // without it.
    CoreLock g(&lock_, 0, CoreLock::adopted);
    clearOutsLocked();
    full = drainLocked();
    full = takeLocked(e) || full;
    out = outs_;
  }
  if (full) logerr(LogLine("MIDI event queue full; event applied at once"), 2);
  return out;
}

CoreMidi::Outs CoreMidi::addwd(int32_t offset, int32_t word) {
  // For example, 0x7F07B000 gives channel 0, status 176, controller 7 and value 127.
  const uint32_t w = static_cast<uint32_t>(word);
  return addev(offset, static_cast<int32_t>(w & 0x0f), static_cast<int32_t>((w >> 8) & 0xff),
               static_cast<int32_t>((w >> 16) & 0xff), static_cast<int32_t>((w >> 24) & 0xff));
}

void CoreMidi::advanceLocked(int64_t frames, bool all) noexcept {
  // Compacts in place: kept never passes i, so no unread event is overwritten. With 64 frames, an
  // event at 100 stays with 36, while one at 64 has 0 left and is applied.
  int32_t kept = 0;
  const int32_t n = count_.load(std::memory_order_relaxed);
  for (int32_t i = 0; i < n; ++i) {
    midievnt e = queue_[i];
    const int64_t left = int64_t{e.remain} - frames;
    if (!all && left >= 1) {
      // Bounded by the event's own remaining frames, which fit.
      e.remain = static_cast<int32_t>(left);
      queue_[kept++] = e;
    } else {
      applyLocked(e.chan, e.status, e.ctrl, e.value);
    }
  }
  count_.store(kept, std::memory_order_release);
}

CoreMidi::Outs CoreMidi::prcev(int32_t frames) noexcept {
  // An empty queue has nothing to advance, and carried frames belong to no
  // event (one queued later counts from its own block).
  if (count_.load(std::memory_order_acquire) == 0 &&
      inHead_.load(std::memory_order_acquire) == inTail_.load(std::memory_order_relaxed)) {
    carry_.store(0, std::memory_order_relaxed);
    carryAll_.store(false, std::memory_order_relaxed);
    return Outs{};
  }
  if (!lock_.tryac()) {
    carry_.fetch_add(frames, std::memory_order_relaxed);
    if (frames < 0) carryAll_.store(true, std::memory_order_relaxed);
    return Outs{};
  }
  // After a busy call of 64 frames, the next 64 advance the queue by 128. The flag is needed
  // because a sum can hide a negative request: -1 and 64 make 63.
  const int64_t total = carry_.exchange(0, std::memory_order_relaxed) + frames;
  const bool all = carryAll_.exchange(false, std::memory_order_relaxed) || frames < 0;
  clearOutsLocked();
  drainLocked();
  advanceLocked(total, all);
  const Outs out = outs_;
  lock_.relse();
  return out;
}
