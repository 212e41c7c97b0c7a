/*
 * Coordinates readers and writers through unit counts; the reader records serve nesting and
 * release, not exclusion. rdlck and rdtry claim a record after winning a slot, and readerOf finds
 * it again for nested reads, rdunl and still. A thread inside a read must not call wrlck, which
 * would wait for the slot that thread holds itself.
 */
#include "engine/runtime/CoreRwlk.h"

#include "engine/runtime/LogHook.h"
#include "engine/runtime/ThreadToken.h"

// slots_ is declared before n_ and so initialised first; it must clamp the argument itself, while
// readers_ can rely on n_.
CoreRwlk::CoreRwlk(int32_t slots)
    : slots_(SemaUse::counter, slots < 1 ? 1 : slots),
      n_(slots < 1 ? 1 : slots),
      readers_(new Reader[static_cast<std::size_t>(n_)]) {}

CoreRwlk::Reader* CoreRwlk::readerOf(uint32_t token) const noexcept {
  for (int32_t i = 0; i < n_; ++i)
    if (readers_[i].thread.load() == token) return &readers_[i];
  return nullptr;
}

bool CoreRwlk::still(const void* lock, lockcheck::Hold hold) noexcept {
  const auto* l = static_cast<const CoreRwlk*>(lock);
  if (hold == lockcheck::Hold::read) return l->readerOf(threadToken()) != nullptr;
  return l->writer_.load() && l->gate_.holder() == threadToken();
}

void CoreRwlk::wrlck() noexcept {
  if constexpr (lockcheck::kOn) lockcheck::taking(this, rank_, __builtin_return_address(0));
  // The gate comes first: two writers collecting 16 slots side by side could each hold 8 and wait
  // forever.
  gate_.acqre();
  writer_.store(true);
  for (int32_t i = 0; i < n_; ++i) slots_.acqre();
  if constexpr (lockcheck::kOn) lockcheck::took(this, rank_, lockcheck::Hold::write, __builtin_return_address(0));
}

void CoreRwlk::wrunl() noexcept {
  if constexpr (lockcheck::kOn) lockcheck::gave(this);
  for (int32_t i = 0; i < n_; ++i) slots_.relse();
  // The flag drops before the gate opens; otherwise the next writer could raise it and have this
  // store clear it.
  writer_.store(false);
  gate_.relse();
}

void CoreRwlk::rdlck() noexcept {
  const uint32_t me = threadToken();
  if (Reader* r = readerOf(me)) {
    ++r->depth;  // nested read: this thread's slot already keeps writers out
    return;
  }
  if constexpr (lockcheck::kOn) lockcheck::taking(this, rank_, __builtin_return_address(0));
  // The flag only diverts newcomers. A reader that saw it clear just before a writer raised it is
  // still held back by the slot count.
  if (writer_.load()) {
    gate_.acqre();  // waits until the writer has left
    gate_.relse();
  }
  slots_.acqre();
  // A record is cleared before its slot is given back, so while this thread
  // holds a slot at most N - 1 records belong to others: one is free.
  for (int32_t i = 0; i < n_; ++i) {
    uint32_t empty = 0;
    if (readers_[i].thread.compare_exchange_strong(empty, me)) {
      readers_[i].depth = 1;
      if constexpr (lockcheck::kOn)
        lockcheck::took(this, rank_, lockcheck::Hold::read, __builtin_return_address(0));
      return;
    }
  }
  logHook("CoreRwlk reader record table full; read taken without a record");
}

bool CoreRwlk::rdtry(int32_t tries) noexcept {
  const uint32_t me = threadToken();
  if (Reader* r = readerOf(me)) {
    ++r->depth;
    return true;
  }
  bool got = false;
  for (int32_t i = 0; i < tries && !got; ++i) {
    // The flag is read again before each try, so a writer arriving midway ends the attempt early.
    if (writer_.load()) return false;
    got = slots_.tryac();
  }
  if (!got) return false;
  for (int32_t i = 0; i < n_; ++i) {
    uint32_t empty = 0;
    if (readers_[i].thread.compare_exchange_strong(empty, me)) {
      readers_[i].depth = 1;
      if constexpr (lockcheck::kOn)
        lockcheck::took(this, rank_, lockcheck::Hold::read, __builtin_return_address(0));
      return true;
    }
  }
  logHook("CoreRwlk reader record table full; read taken without a record");
  return true;
}

void CoreRwlk::rdunl() noexcept {
  Reader* r = readerOf(threadToken());
  if (r == nullptr) {
    logHook("CoreRwlk read released on a thread that holds no read of this lock; refused");
    return;
  }
  // With two nested reads the first call leaves depth 1 and keeps the slot; the second reaches 0
  // and frees it.
  if (--r->depth > 0) return;
  if constexpr (lockcheck::kOn) lockcheck::gave(this);
  r->thread.store(0);
  slots_.relse();
}
