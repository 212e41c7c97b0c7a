#pragma once
// CoreClnk: one control link of a program ("CON1" .. "CON32"). At every
// control step a bound link moves one value in one of four directions:
// - bus to slot (no source text): the first sample of a bus slot becomes the
//   value of a modulation-source slot;
// - slot to bus (source text, plain): the link's modulated variable is written
//   as the single sample of a bus slot;
// - source to control (source text, mix): the variable, normalised to 0..1,
//   sets one of the program's numbered controls;
// - source to selector (source text, true bypass): the variable, normalised,
//   picks a whole number 0..10 stored in a value of the program.
// Binding and releasing run while the program loads, never concurrently with
// the control step. The bus slots are shared with other engine instances;
// every slot access holds that slot's lock.
#include <cstdint>

#include "engine/dsp/CoreBusx.h"
#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/program/CtlTable.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreClnk {
 public:
  // What a link with a source text does at each control step.
  static constexpr int32_t kPlain = 0;   // slot to bus
  static constexpr int32_t kMix = 1;     // source to control
  static constexpr int32_t kBypass = 2;  // source to selector

  // CoreClnk (make link): a disabled, plain link named `name` with a new
  // modulated variable ("<name>_A", range -1..1) on `registry`, sharing the
  // bus table and pointing at the program's control table (may be null).
  CoreClnk(CoreStrg name, CoreHndl<CoreMsrc> registry, CoreHndl<CoreBusx> bus, CtlTable* ctls);
  // Teardown: an enabled link clears the bus slot it used.
  ~CoreClnk();
  CoreClnk(const CoreClnk&) = delete;
  CoreClnk& operator=(const CoreClnk&) = delete;

  // bindsrc (bind source): binds the link from its program section: `sync`
  // the bus slot index (bus modes) or 1-based control number (mix); `a` the
  // source text ("0" for none); `b` the source slot written from the bus when
  // there is no source text; `mix` and `bypass` pick the mode (mix wins);
  // `target` the program value written in source-to-selector mode. The link
  // is enabled when it has a bus table. A mix link whose control number lies
  // outside the control table is logged and does nothing at its steps.
  void bindsrc(int16_t sync, const CoreStrg& a, const CoreStrg& b, bool mix, bool bypass, int32_t* target);
  // busrel (bus release): an enabled link clears its bus slot; the link is
  // disabled.
  void busrel() noexcept;
  // ctllnkup (control link update): the control step; nothing unless enabled.
  // Runs on the audio path: the bus slot's lock is tried once, and a slot
  // held by another thread leaves this step out (the source keeps its last
  // value, the slot its last sample). Never allocates: a slot-to-bus link's
  // buffer is made when it is bound.
  void ctllnkup();

  bool enabled() const noexcept { return enabled_ != 0; }
  bool hasa() const noexcept { return hasa_ != 0; }
  int32_t mode() const noexcept { return mode_; }
  int16_t index() const noexcept { return index_; }
  const CoreStrg& name() const noexcept { return name_; }
  const CoreHndl<CoreMvar>& var() const noexcept { return var_; }
  const CoreHndl<CoreMslt>& slot() const noexcept { return slot_; }

 private:
  uint8_t enabled_ = 0;
  int32_t* target_ = nullptr;
  int16_t index_ = 0;
  CoreStrg name_;
  CoreHndl<CoreMvar> var_;
  CoreHndl<CoreMslt> slot_;
  CoreHndl<CoreMsrc> srcs_;
  CoreHndl<CoreBusx> bus_;
  CtlTable* ctls_;
  uint8_t hasa_ = 0;
  int32_t mode_ = kPlain;
  CoreVect<double> steps_;  // 0, 1, ..., 10: the selector's choices
};
