#include "engine/runtime/CoreSema.h"

#include "engine/platform/RtMark.h"
#include "engine/runtime/LogHook.h"
#include "engine/runtime/ThreadToken.h"

namespace {

constexpr uint64_t word(int32_t count, uint32_t holder) noexcept {
  return (static_cast<uint64_t>(holder) << 32) | static_cast<uint32_t>(count);
}
constexpr int32_t countOf(uint64_t w) noexcept { return static_cast<int32_t>(static_cast<uint32_t>(w)); }
constexpr uint32_t holderOf(uint64_t w) noexcept { return static_cast<uint32_t>(w >> 32); }

}  // namespace

CoreSema::CoreSema(SemaUse use, int32_t count) noexcept
    : state_(word(use == SemaUse::mutex && count > 1 ? 1 : count, 0)), use_(use) {}

bool CoreSema::attempt(uint32_t holder) noexcept {
  // A compare-and-swap from the count seen to one less: one atomic operation
  // when uncontended, and the count never dips below its true value. A mutex
  // records its new holder in the same step.
  uint64_t w = state_.load();
  while (countOf(w) > 0) {
    const uint32_t h = use_ == SemaUse::mutex ? (holder != 0 ? holder : threadToken()) : 0;
    if (state_.compare_exchange_weak(w, word(countOf(w) - 1, h))) return true;
  }
  misses_.fetch_add(1, std::memory_order_relaxed);
  return false;
}

void CoreSema::wakeWaiters() noexcept {
  // Sequentially consistent with the waiter's registration and its attempt:
  // either the waiter sees the new count, or this load sees the waiter.
  if (waiters_.load() <= 0) return;
  // A real-time thread never signals: the signal takes the event's mutex,
  // which a waiter holds as it goes to sleep and wakes, and makes a system
  // call. The waiter's own poll step finds the unit within 1 ms.
  if (plat::rtmarked()) {
    quiet_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  event_.set();
}

void CoreSema::checkOrder(const void* caller) noexcept {
  if constexpr (lockcheck::kOn)
    if (use_ == SemaUse::mutex) lockcheck::taking(this, rank_, caller);
}

void CoreSema::recordHold(lockcheck::Hold hold, const void* caller) noexcept {
  if constexpr (lockcheck::kOn)
    if (use_ == SemaUse::mutex) lockcheck::took(this, rank_, hold, caller);
}

bool CoreSema::still(const void* lock, lockcheck::Hold hold) noexcept {
  const uint32_t h = static_cast<const CoreSema*>(lock)->holder();
  return hold == lockcheck::Hold::shared ? h == kShared : h == threadToken();
}

bool CoreSema::waitTurn(uint32_t holder) noexcept {
  polls_.fetch_add(1, std::memory_order_relaxed);
  waiters_.fetch_add(1);
  bool got = attempt(holder);
  if (!got) event_.waitReset(1);
  waiters_.fetch_sub(1);
  return got || attempt(holder);
}

bool CoreSema::tryac() noexcept {
  if (!attempt()) return false;
  if constexpr (lockcheck::kOn) recordHold(lockcheck::Hold::own, __builtin_return_address(0));
  return true;
}

void CoreSema::acqre() noexcept {
  if constexpr (lockcheck::kOn) checkOrder(__builtin_return_address(0));
  uint32_t s = spin_.load(std::memory_order_relaxed);
  for (;;) {
    if (attempt()) break;
    if (s != 0) {
      --s;  // spin: no call, no pause
      continue;
    }
    if (waitTurn()) break;
  }
  if constexpr (lockcheck::kOn) recordHold(lockcheck::Hold::own, __builtin_return_address(0));
}

void CoreSema::acqsh() noexcept {
  if constexpr (lockcheck::kOn) checkOrder(__builtin_return_address(0));
  for (;;)
    if (attempt(kShared) || waitTurn(kShared)) break;
  if constexpr (lockcheck::kOn) recordHold(lockcheck::Hold::shared, __builtin_return_address(0));
}

bool CoreSema::trysh() noexcept {
  if (!attempt(kShared)) return false;
  if constexpr (lockcheck::kOn) recordHold(lockcheck::Hold::shared, __builtin_return_address(0));
  return true;
}

CoreSema::Entry CoreSema::tryjn() noexcept {
  // One reading of the state per step: free is taken, a shared hold is
  // joined (the count goes below 0 by one per joined thread); a step repeats
  // only when the state changed under it.
  uint64_t w = state_.load();
  for (;;) {
    if (countOf(w) > 0) {
      const uint32_t h = use_ == SemaUse::mutex ? threadToken() : 0;
      if (state_.compare_exchange_weak(w, word(countOf(w) - 1, h))) {
        if constexpr (lockcheck::kOn) recordHold(lockcheck::Hold::own, __builtin_return_address(0));
        return Entry::own;
      }
    } else if (use_ == SemaUse::mutex && holderOf(w) == kShared) {
      if (state_.compare_exchange_weak(w, word(countOf(w) - 1, kShared))) {
        if constexpr (lockcheck::kOn) recordHold(lockcheck::Hold::shared, __builtin_return_address(0));
        return Entry::joined;
      }
    } else {
      misses_.fetch_add(1, std::memory_order_relaxed);
      return Entry::none;
    }
  }
}

void CoreSema::unshare() noexcept {
  if constexpr (lockcheck::kOn) lockcheck::gave(this);
  uint64_t w = state_.load();
  while (countOf(w) < 0 && holderOf(w) == kShared)
    if (state_.compare_exchange_weak(w, word(countOf(w) + 1, kShared))) return;
}

bool CoreSema::relsh() noexcept {
  uint64_t w = word(0, kShared);
  if (state_.compare_exchange_strong(w, word(1, 0))) {
    if constexpr (lockcheck::kOn) lockcheck::gave(this);
    wakeWaiters();
    return true;
  }
  // A sharer inside, or the hold was taken over (nothing to give back).
  if (holderOf(w) == kShared) return false;
  if constexpr (lockcheck::kOn) lockcheck::gave(this);
  return true;
}

bool CoreSema::acqwt(int32_t ms) noexcept {
  // With no poll step allowed this is one attempt, left out of the order.
  if constexpr (lockcheck::kOn)
    if (ms > 0) checkOrder(__builtin_return_address(0));
  bool got = attempt();
  // Each poll step ends at the next release (the waiter is registered, so
  // the release signals the event) or after 1 ms.
  for (int32_t i = 0; i < ms && !got; ++i) got = waitTurn();
  if constexpr (lockcheck::kOn)
    if (got) recordHold(lockcheck::Hold::own, __builtin_return_address(0));
  return got;
}

void CoreSema::acqtm(int32_t ms, TickFn clock) noexcept {
  if constexpr (lockcheck::kOn) checkOrder(__builtin_return_address(0));
  const uint32_t start = clock();
  bool got = false;
  for (;;) {
    if (attempt() || waitTurn()) {
      got = true;
      break;
    }
    // Unsigned difference: stays right across the wrap of the 32-bit tick.
    const int64_t elapsed = static_cast<uint32_t>(clock() - start);
    if (elapsed > ms) break;
  }
  if (!got) takeOver();
  if constexpr (lockcheck::kOn) recordHold(lockcheck::Hold::own, __builtin_return_address(0));
}

int CoreSema::markStale(uint32_t token) noexcept {
  for (int i = 0; i < kStaleSlots; ++i) {
    uint32_t empty = 0;
    if (stale_[i].compare_exchange_strong(empty, token)) return i;
  }
  return -1;
}

bool CoreSema::dropStale(uint32_t token) noexcept {
  for (std::atomic<uint32_t>& slot : stale_) {
    uint32_t t = token;
    if (slot.compare_exchange_strong(t, 0)) return true;
  }
  return false;
}

void CoreSema::takeOver() noexcept {
  if (use_ == SemaUse::counter) {
    state_.store(word(0, 0));
  } else {
    const uint32_t me = threadToken();
    for (uint64_t w = state_.load();;) {
      // A mutex's count is 0 while it is held; when the holder let go just
      // now, this is an ordinary acquisition and nothing is taken over.
      if (countOf(w) > 0) {
        if (state_.compare_exchange_weak(w, word(countOf(w) - 1, me))) return;
        continue;
      }
      // The holder is marked stale before the lock changes hands, so that a
      // release of the old holder that sees the new holder also sees the mark.
      // A shared hold never releases a lock it lost (relsh and unshare look
      // at the holder first): nothing to mark.
      const uint32_t old = holderOf(w);
      const bool shared = old == kShared;
      const int slot = old != 0 && !shared ? markStale(old) : -1;
      if (state_.compare_exchange_strong(w, word(0, me))) {
        if (slot < 0 && !shared) takenOver_.fetch_add(1);  // holder unknown: absorb the next surplus instead
        break;
      }
      if (slot >= 0) {
        uint32_t t = old;
        stale_[slot].compare_exchange_strong(t, 0);  // the lock changed meanwhile: look again
      }
    }
  }
  timeouts_.fetch_add(1, std::memory_order_relaxed);
  logHook("CoreSema lock taken over after its timed wait ran out");
}

void CoreSema::absorb() noexcept {
  for (int32_t t = takenOver_.load(); t > 0;) {
    if (takenOver_.compare_exchange_weak(t, t - 1)) return;  // the expected late release
  }
  logHook("CoreSema surplus release of a free lock ignored");
}

void CoreSema::relse() noexcept {
  if constexpr (lockcheck::kOn)
    if (use_ == SemaUse::mutex) lockcheck::gave(this);
  if (use_ == SemaUse::counter) {
    uint64_t w = state_.load();
    while (!state_.compare_exchange_weak(w, word(countOf(w) + 1, 0))) {
    }
  } else {
    const uint32_t me = threadToken();
    uint64_t w = state_.load();
    for (;;) {
      const bool held = countOf(w) <= 0;
      // The holder's own release comes first: a thread that took the lock
      // over from itself frees it once and is absorbed once.
      if (!(held && holderOf(w) == me) && dropStale(me)) {
        logHook("CoreSema late release of a holder that lost the lock to a timed wait ignored");
        return;
      }
      if (!held) {
        absorb();
        return;
      }
      if (state_.compare_exchange_weak(w, word(countOf(w) + 1, 0))) break;
    }
  }
  wakeWaiters();
}

void CoreSema::setCount(int32_t n) noexcept {
  if (use_ == SemaUse::mutex && n > 1) n = 1;
  state_.store(word(n, 0));
  if (n > 0) wakeWaiters();
}
