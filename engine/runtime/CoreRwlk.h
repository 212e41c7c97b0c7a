#pragma once
// CoreRwlk: readers-writer lock made of two counting locks: N reader slots and
// a writer gate. A reader takes one slot (passing through the gate first while
// a writer is active); a writer takes the gate, raises the writer flag and
// then takes every slot, so that no reader is inside and none can enter.
//
// The lock keeps one record per reader slot of the thread that holds it and
// how deep that thread's reads nest. Reads nest: a thread that already holds a
// read slot of this lock and reads again only counts the nesting and takes no
// second slot, so a writer that is waiting for the outer slot cannot deadlock
// the inner read. rdlck and rdunl of one read must run on the same thread: a
// rdunl on a thread that holds no read of this lock is reported through the
// log hook and refused (the reading thread keeps its slot), so a writer never
// gets in beside a reader that still counts itself inside.
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/runtime/CoreSema.h"
#include "engine/runtime/LockCheck.h"

class CoreRwlk {
 public:
  static constexpr int32_t kDefaultSlots = 16;

  // CoreRwlk: `slots` reader slots (at least 1), all free; gate free.
  explicit CoreRwlk(int32_t slots = kDefaultSlots);
  ~CoreRwlk() {
    if constexpr (lockcheck::kOn) lockcheck::gone(this);
  }
  CoreRwlk(const CoreRwlk&) = delete;
  CoreRwlk& operator=(const CoreRwlk&) = delete;

  // wrlck: writer entry: gate, writer flag, then every reader slot.
  void wrlck() noexcept;
  // wrunl: writer exit: every slot back, flag cleared, gate back.
  void wrunl() noexcept;
  // rdlck: reader entry: waits out an active writer, then takes one slot.
  void rdlck() noexcept;
  // rdtry: bounded reader entry for the audio thread: never waits for the
  // gate and never sleeps; tries for a free slot at most `tries` times and
  // gives up while a writer is active. True when the read was taken (rdunl
  // ends it as any other read).
  bool rdtry(int32_t tries) noexcept;
  // rdunl: reader exit: gives the slot back when the outermost read of the
  // calling thread ends; refused on a thread that holds no read.
  void rdunl() noexcept;

  int32_t slots() const noexcept { return n_; }
  // freeSlots: reader slots free now (a snapshot).
  int32_t freeSlots() const noexcept { return slots_.count(); }
  bool writerActive() const noexcept { return writer_.load(); }
  // rank / setRank: the lock's place in the lock order (LockRank.h), for
  // readers and the writer alike. Set before the lock is shared.
  LockRank rank() const noexcept { return rank_; }
  void setRank(LockRank rank) noexcept { rank_ = rank; }
  // still: `lock` (a CoreRwlk) still has the calling thread's read or writer
  // side (the lock-order check's test of its records).
  static bool still(const void* lock, lockcheck::Hold hold) noexcept;

 private:
  // Reader: the thread holding one reader slot (0 = none) and its nesting.
  // Only that thread touches the depth.
  struct Reader {
    std::atomic<uint32_t> thread{0};
    int32_t depth = 0;
  };
  Reader* readerOf(uint32_t token) const noexcept;

  CoreSema slots_;  // reader slots, N units
  CoreSema gate_;   // writer gate
  std::atomic<bool> writer_{false};
  const int32_t n_;
  LockRank rank_ = LockRank{};
  std::unique_ptr<Reader[]> readers_;  // N records, one per slot a reader can hold
};
