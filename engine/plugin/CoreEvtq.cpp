/*
 * Keeps events in a fixed ring of records under one lock: push() writes behind the newest and,
 * when full, moves the head past the oldest. take() and drop() both filter through remove(), whose
 * caller must hold the lock.
 */
#include "engine/plugin/CoreEvtq.h"

#include <atomic>

#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"

CoreEvtq::CoreEvtq() : recs_(static_cast<std::size_t>(kCapacity)) {}

void CoreEvtq::push(const EvtqRec& rec) noexcept {
  bool first = false;
  {
    CoreLock g(lock_);
    if (size_ == kCapacity) {
      // Full: the oldest record makes room.
      head_ = (head_ + 1) % kCapacity;
      --size_;
      // True for the first loss of this queue only.
      first = dropped_++ == 0;
    }
    at(size_) = rec;
    ++size_;
  }
  // Logged once per process, outside the lock; the log line may allocate,
  // so an audio-path producer pays for it at most once.
  static std::atomic<bool> told{false};
  if (first && !told.exchange(true)) {
    try {
      logmsg("CoreEvtq full: the oldest events are dropped", 7, 3);
    } catch (...) {
    }
  }
}

template <class Keep>
int32_t CoreEvtq::remove(Keep keep) noexcept {
  int32_t w = 0;
  for (int32_t r = 0; r < size_; ++r) {
    if (!keep(at(r))) continue;
    // w never passes r, so no unread record is overwritten: removing places 1 and 3 of five moves
    // 2 to 1 and 4 to 2.
    if (w != r) at(w) = at(r);
    ++w;
  }
  const int32_t gone = size_ - w;
  size_ = w;
  return gone;
}

bool CoreEvtq::take(int16_t kind, EvtqRec& out, bool all, int32_t sub) noexcept {
  CoreLock g(lock_);
  bool done = false;
  const int32_t gone = remove([&](const EvtqRec& r) {
    if (done || r.kind != kind || (sub >= 0 && r.sub != sub)) return true;
    out = r;
    if (!all) done = true;
    return false;
  });
  return gone > 0;
}

void CoreEvtq::drop(int16_t kind) noexcept {
  CoreLock g(lock_);
  remove([&](const EvtqRec& r) { return r.kind != kind; });
}

std::vector<EvtqRec> CoreEvtq::drain() {
  std::vector<EvtqRec> out;
  // Reserved before locking, so producers do not wait for the allocation.
  out.reserve(static_cast<std::size_t>(kCapacity));
  CoreLock g(lock_);
  for (int32_t i = 0; i < size_; ++i) out.push_back(at(i));
  size_ = 0;
  head_ = 0;
  return out;
}

int32_t CoreEvtq::count() noexcept {
  CoreLock g(lock_);
  return size_;
}

int64_t CoreEvtq::dropped() noexcept {
  CoreLock g(lock_);
  return dropped_;
}
