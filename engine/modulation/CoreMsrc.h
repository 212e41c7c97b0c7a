#pragma once
// Stand-in: the slot table and its lookups; the full class belongs to the modulation subsystem.
//
// CoreMsrc: a program's modulation-source registry: a fixed table of 155
// named value slots in a fixed order, through which producers publish one
// double per control step and modulated variables read it. The table never
// changes after construction, so lookups take no lock. Lookups run while a
// program is built; the per-block path keeps slot handles instead.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/runtime/CoreStrg.h"

class CoreMsrc {
 public:
  static constexpr int32_t kSlots = 155;
  static constexpr int32_t kOff = 0;  // index of "OFF"
  static constexpr int32_t kOn = 124; // index of "ON"

  // CoreMsrc: builds the 155 slots, each at value 0.
  CoreMsrc();
  CoreMsrc(const CoreMsrc&) = delete;
  CoreMsrc& operator=(const CoreMsrc&) = delete;

  // find_: the slot whose name equals `name` exactly, "OFF" when none does.
  // The user tag names the asking consumer.
  CoreHndl<CoreMslt> find_(const CoreStrg& name, const CoreStrg& user) const;
  // known: true when the text is empty or names a slot.
  bool known(const CoreStrg& text) const noexcept;
  // slotn: the slot at index i (0..154; not checked).
  CoreHndl<CoreMslt> slotn(int32_t i) const { return slots_[i]; }
  int32_t count() const noexcept { return kSlots; }

 private:
  int32_t index(const CoreStrg& name) const noexcept;
  CoreHndl<CoreMslt> slots_[kSlots];
};
