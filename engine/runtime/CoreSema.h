#pragma once
// CoreSema: the engine's counting lock, an atomic count of free units and a
// manual-reset event that waiters poll in 1 ms steps.
//
// A lock is made for one of two uses, fixed at construction:
// - mutex (the default): count 1 = free, 0 = held. The lock records which
//   thread took it. Any thread may release it, not only the one that took it,
//   so a lock can be handed between threads. A release never raises the count
//   above 1: a surplus release is absorbed and reported. When a timed
//   acquisition takes a held lock over, the holder it took it from is marked
//   stale: that holder's late release is absorbed and reported whenever it
//   comes, also while the taker (or a later holder) still holds the lock, so
//   it never frees a lock that is no longer its own. A stale holder is known
//   by its thread: a lock taken over while it was being handed to another
//   thread for release cannot tell that release from the new holder's.
// - counter: a counting semaphore with any number of units (reader slots, job
//   and done counters). Releases are never clamped, and owners may set the
//   count directly (for example to 1 - n before a batch of n jobs).
//
// Taking a free unit is one atomic operation; giving one back is one atomic
// operation, followed by an event signal only while some thread waits. A
// release wakes waiters at once, except on a real-time thread (plat::rtmark),
// which never signals: its waiters find the unit at their next poll step;
// the 1 ms poll bounds the cost of a lost or left-out wake-up. No CoreSema is
// re-entrant.
#include <atomic>
#include <cstdint>

#include "engine/platform/Clock.h"
#include "engine/platform/Event.h"
#include "engine/runtime/LockCheck.h"

// SemaUse: how a CoreSema is used, which decides whether releases are clamped.
enum class SemaUse : uint8_t { mutex, counter };

class CoreSema {
 public:
  // Clock read by acqtm: a 32-bit wrapping millisecond tick.
  using TickFn = uint32_t (*)();

  // CoreSema: a free mutex (count 1).
  CoreSema() noexcept : CoreSema(SemaUse::mutex, 1) {}
  // CoreSema(use, count): a lock of the given use with `count` free units (a
  // mutex is given at most 1).
  CoreSema(SemaUse use, int32_t count) noexcept;
  // CoreSema(rank): a free mutex with its place in the lock order.
  explicit CoreSema(LockRank rank) noexcept : CoreSema(SemaUse::mutex, 1) { rank_ = rank; }
  ~CoreSema() {
    if constexpr (lockcheck::kOn) lockcheck::gone(this);
  }
  CoreSema(const CoreSema&) = delete;
  CoreSema& operator=(const CoreSema&) = delete;

  // tryac: takes one unit without waiting; true when a unit was taken.
  bool tryac() noexcept;
  // acqre: takes one unit, spinning the spin count first and then waiting in
  // 1 ms polls of the event for as long as it takes.
  void acqre() noexcept;
  // acqtm: takes one unit, or when `ms` milliseconds pass takes the lock over:
  // the caller then holds it as if it had been given a unit, the time-out
  // counter goes up by one and the take-over is reported through the log hook.
  // `clock` lets tests drive the time.
  void acqtm(int32_t ms, TickFn clock = &plat::tickMs) noexcept;
  // acqwt: takes one unit when one is free now or is won within `ms` poll
  // steps (each ends at a release, which wakes the waiter at once, or after
  // 1 ms); false otherwise. Never takes a lock over.
  bool acqwt(int32_t ms) noexcept;
  // relse: gives one unit back and wakes the waiters.
  void relse() noexcept;

  // Shared hold of a mutex: a holder that only reads what the lock guards
  // against the lock's other holders can let a thread in beside it that
  // changes nothing it reads. acqsh takes the mutex as acqre does, with
  // kShared as its holder. tryjn is one attempt that takes the lock when it
  // is free and joins it when a shared hold has it (never a wait; a miss
  // counted only when neither); unshare lets a joined thread out. relsh ends
  // the hold by one atomic step: false while a joined thread is inside (the
  // holder tries again), true once the lock is free; so tryjn, which reads
  // the state once per step, always finds the shared hold or the free lock.
  // A shared hold taken over by a timed wait is gone: relsh answers true and
  // unshare gives nothing back.
  static constexpr uint32_t kShared = 0x80000000u;  // never a thread token
  enum class Entry : uint8_t { none, own, joined };
  void acqsh() noexcept;
  // trysh: one attempt at a shared hold (never a wait): true when the lock
  // was free and is now held shared.
  bool trysh() noexcept;
  Entry tryjn() noexcept;
  void unshare() noexcept;
  bool relsh() noexcept;

  // count: free units now (a snapshot).
  int32_t count() const noexcept { return static_cast<int32_t>(static_cast<uint32_t>(state_.load())); }
  // holder: the thread token of the mutex's holder, kShared for a shared
  // hold (a snapshot; 0 when free or unknown, always 0 for a counter).
  uint32_t holder() const noexcept { return static_cast<uint32_t>(state_.load() >> 32); }
  // setCount: stores the count directly (counter use, before a batch starts).
  void setCount(int32_t n) noexcept;
  // waiting: threads waiting for a unit now (a snapshot).
  int32_t waiting() const noexcept { return waiters_.load(); }
  // timeouts: how many timed acquisitions ran out and took the lock over.
  int32_t timeouts() const noexcept { return timeouts_.load(std::memory_order_relaxed); }
  // misses: attempts that found no free unit; polls: poll steps begun (each
  // a wait of up to 1 ms). Both are counted only off the uncontended path,
  // so a test can prove that a caller made one attempt and never waited.
  int64_t misses() const noexcept { return misses_.load(std::memory_order_relaxed); }
  int64_t polls() const noexcept { return polls_.load(std::memory_order_relaxed); }
  // quiet: releases on a real-time thread that found a waiter and left it to
  // its poll step instead of signalling.
  int64_t quiet() const noexcept { return quiet_.load(std::memory_order_relaxed); }
  // setSpin: failed attempts acqre makes before it starts to wait; read as
  // unsigned, so all ones spins practically for ever without waiting.
  void setSpin(uint32_t n) noexcept { spin_.store(n, std::memory_order_relaxed); }
  uint32_t spin() const noexcept { return spin_.load(std::memory_order_relaxed); }
  SemaUse use() const noexcept { return use_; }
  // rank / setRank: the mutex's place in the lock order (LockRank.h; a
  // counter is never ranked). Set before the lock is shared.
  LockRank rank() const noexcept { return use_ == SemaUse::mutex ? rank_ : LockRank{}; }
  void setRank(LockRank rank) noexcept { rank_ = rank; }
  // still: `lock` (a CoreSema) is still held by the calling thread as `hold`
  // (the lock-order check's test of its records).
  static bool still(const void* lock, lockcheck::Hold hold) noexcept;

 private:
  // attempt: one try at taking a unit (no waiting), recording `holder` (a
  // mutex; the calling thread's token when 0).
  bool attempt(uint32_t holder = 0) noexcept;
  // waitTurn: one poll step: registers as a waiter, tries once more and,
  // failing, waits up to 1 ms on the event (resetting it when signalled).
  // True when the step took a unit.
  bool waitTurn(uint32_t holder = 0) noexcept;
  // takeOver: the end of a timed acquisition that ran out.
  void takeOver() noexcept;
  // absorb: a mutex release that found the lock already free.
  void absorb() noexcept;
  // markStale / dropStale: record and consume the thread token of a holder
  // whose lock was taken over; markStale gives the slot used, or -1 when all
  // are in use.
  int markStale(uint32_t token) noexcept;
  bool dropStale(uint32_t token) noexcept;
  void wakeWaiters() noexcept;
  // Rank bookkeeping of the checking builds (nothing in the others):
  // checkOrder before a waiting acquisition, recordHold once a unit was
  // taken.
  void checkOrder(const void* caller) noexcept;
  void recordHold(lockcheck::Hold hold, const void* caller) noexcept;

  // The count and the holder share one word so that an acquisition, a release
  // and a take-over change both at once: the low half is the count, the high
  // half the thread token of the mutex's holder (0 when free or unknown; a
  // counter keeps 0 there).
  static constexpr int kStaleSlots = 8;
  std::atomic<uint64_t> state_;
  std::atomic<int32_t> waiters_{0};    // threads inside a poll step
  std::atomic<int32_t> timeouts_{0};   // time-out counter
  std::atomic<int64_t> misses_{0};     // attempts that found no free unit
  std::atomic<int64_t> polls_{0};      // poll steps begun
  std::atomic<int64_t> quiet_{0};      // waiters left to their poll by a real-time release
  std::atomic<int32_t> takenOver_{0};  // take-overs of an unknown holder, late release still to come
  std::atomic<uint32_t> stale_[kStaleSlots] = {};  // holders taken over, late release still to come
  std::atomic<uint32_t> spin_{0};
  const SemaUse use_;
  LockRank rank_ = LockRank{};
  plat::Event event_;
};
