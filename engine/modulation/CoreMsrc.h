#pragma once
// CoreMsrc: a program's modulation-source registry: a fixed table of 155
// named value slots in a fixed order, through which producers publish one
// double per control step and modulated variables read it. While a program
// loads, the registry can also record which source names were asked for (the
// uses list), so the loader can leave out modules nobody reads.
//
// The slot table never changes after construction, so lookups take no lock;
// the uses list has its own lock. Lookups run while a program is built or
// loaded; the per-block path keeps slot handles instead.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreMsrc {
 public:
  static constexpr int32_t kSlots = 155;
  static constexpr int32_t kOff = 0;  // index of "OFF"
  static constexpr int32_t kOn = 124; // index of "ON"

  // CoreMsrc: builds the 155 slots (value 0, alternative names only for the
  // four LFO rate slots), recording off, an empty uses list.
  CoreMsrc();
  CoreMsrc(const CoreMsrc&) = delete;
  CoreMsrc& operator=(const CoreMsrc&) = delete;

  // find_: the slot whose name equals `name` exactly, "OFF" when none does.
  // The user tag names the asking consumer. While recording, a non-empty
  // name is recorded as used (the six input and output level names not when
  // the tag starts with "PRM"), and "VAC" as well when the tag is "VAC" and
  // the name is neither "ON" nor "OFF".
  CoreHndl<CoreMslt> find_(const CoreStrg& name, const CoreStrg& user);
  // adduse: add use: puts the name into the uses list unless it is there.
  // The user tag is not kept.
  void adduse(const CoreStrg& name, const CoreStrg& user);
  // unusd: unused: true when the name is not in the uses list.
  bool unusd(const CoreStrg& name);
  // known: true when the text is empty or names a slot.
  bool known(const CoreStrg& text) const noexcept;
  // slotn: slot by number: the slot at index i (0..154; not checked).
  CoreHndl<CoreMslt> slotn(int32_t i) const { return slots_[i]; }
  int32_t count() const noexcept { return kSlots; }
  // names: for every slot i, its display name into dnames[i] and its name
  // into names[i]. An array shorter than the slot count is resized to it.
  void names(CoreVect<CoreStrg>& dnames, CoreVect<CoreStrg>& names) const;
  // reset: sets every slot to its load default (+1 "ON", 0 the first twelve
  // function slots, -1 most other producers); the others keep their values.
  void reset() noexcept;
  // recrd: record: sets the recording flag and empties the uses list.
  void recrd(bool flag) noexcept;
  // recording: the recording flag.
  bool recording() const noexcept { return recording_ != 0; }

 private:
  // One use record of the uses list: the source name asked for.
  struct Use {
    CoreStrg name;
  };

  int32_t index(const CoreStrg& name) const noexcept;

  CoreHndl<CoreMslt> slots_[kSlots];
  double loaddef_[kSlots];  // load default per slot; not a number: unchanged
  uint8_t recording_ = 0;
  CoreList<Use> uses_;      // sorted by name, each name at most once
};
