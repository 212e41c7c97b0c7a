#include "engine/runtime/CoreSema.h"

#include "engine/runtime/LogHook.h"

CoreSema::CoreSema(SemaUse use, int32_t count) noexcept
    : count_(use == SemaUse::mutex && count > 1 ? 1 : count), use_(use) {}

bool CoreSema::attempt() noexcept {
  // A compare-and-swap from the count seen to one less: one atomic operation
  // when uncontended, and the count never dips below its true value.
  int32_t c = count_.load();
  while (c > 0) {
    if (count_.compare_exchange_weak(c, c - 1)) return true;
  }
  return false;
}

void CoreSema::wakeWaiters() noexcept {
  // Sequentially consistent with the waiter's registration and its attempt:
  // either the waiter sees the new count, or this load sees the waiter.
  if (waiters_.load() > 0) event_.set();
}

bool CoreSema::waitTurn() noexcept {
  waiters_.fetch_add(1);
  bool got = attempt();
  if (!got) event_.waitReset(1);
  waiters_.fetch_sub(1);
  return got || attempt();
}

bool CoreSema::tryac() noexcept { return attempt(); }

void CoreSema::acqre() noexcept {
  uint32_t s = spin_.load(std::memory_order_relaxed);
  for (;;) {
    if (attempt()) return;
    if (s != 0) {
      --s;  // spin: no call, no pause
      continue;
    }
    if (waitTurn()) return;
  }
}

void CoreSema::acqtm(int32_t ms, TickFn clock) noexcept {
  const uint32_t start = clock();
  for (;;) {
    if (attempt() || waitTurn()) return;
    // Unsigned difference: stays right across the wrap of the 32-bit tick.
    const int64_t elapsed = static_cast<uint32_t>(clock() - start);
    if (elapsed > ms) break;
  }
  takeOver();
}

void CoreSema::takeOver() noexcept {
  if (use_ == SemaUse::counter) {
    count_.store(0);
  } else {
    // A mutex's count is 0 while it is held; when the holder let go just now,
    // this is an ordinary acquisition and nothing is taken over.
    for (int32_t c = count_.load();;) {
      if (c > 0) {
        if (count_.compare_exchange_weak(c, c - 1)) return;
      } else if (count_.compare_exchange_weak(c, 0)) {
        break;
      }
    }
    takenOver_.fetch_add(1);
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
  if (use_ == SemaUse::counter) {
    count_.fetch_add(1);
  } else {
    int32_t c = count_.load();
    do {
      if (c >= 1) {
        absorb();
        return;
      }
    } while (!count_.compare_exchange_weak(c, c + 1));
  }
  wakeWaiters();
}

void CoreSema::setCount(int32_t n) noexcept {
  if (use_ == SemaUse::mutex && n > 1) n = 1;
  count_.store(n);
  if (n > 0) wakeWaiters();
}
