#pragma once
// CoreMcur: current-instance record of one program slot: which module
// instance is live for the slot, under a lock. The program registers each of
// its instances in the slot's record; a "basicmaster" chain that swaps a
// prepared copy of a member in registers the copy, so readers of the slot's
// documents follow the swap. An instance clears its registration when it is
// destroyed.
#include <cstdint>

#include "engine/runtime/CoreLock.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

class CoreMins;

class CoreMcur {
 public:
  explicit CoreMcur(CoreStrg nm = CoreStrg("")) : name(nm) {}
  CoreMcur(const CoreMcur&) = delete;
  CoreMcur& operator=(const CoreMcur&) = delete;

  // regst: registers `ins` as the slot's live instance.
  void regst(CoreMins* ins) noexcept {
    CoreLock g(lock);
    current = ins;
  }
  // clear: forgets `ins` when it is the registered one.
  void clear(const CoreMins* ins) noexcept {
    CoreLock g(lock);
    if (current == ins) current = nullptr;
  }
  // live: the registered instance (a snapshot).
  CoreMins* live() noexcept {
    CoreLock g(lock);
    return current;
  }
  // curdoc: the text of document i (0..9) of the registered instance, read
  // under the record's lock; empty when none is registered.
  CoreStrg curdoc(uint32_t i);

  CoreStrg name;
  CoreSema lock;
  CoreMins* current = nullptr;
};
