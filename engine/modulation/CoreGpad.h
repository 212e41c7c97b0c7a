#pragma once
// CoreGpad: a program's gain-pad stage, its modulated stereo output gain. Each
// entry scales the signal between 1 (its source at -1) and its factor (source
// at +1); once per control step evalu() multiplies the entries' contributions
// into one factor and writes the left and right channel gains, with the mute
// gains applied, into two one-element cells whose addresses stay fixed for
// the life of the stage, so the per-block DSP can keep them.
//
// Entries are added while no control step runs (a program load builds a
// fresh stage); the list's lock guards adding and clearing. Evaluation takes
// no lock and allocates nothing.
#include <cstdint>

#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreGpad {
 public:
  // Entry: one gain-pad entry: the gain reached at source +1, the source text
  // as given and the variable that follows it over 0..1.
  struct Entry {
    double factor = 1.0;
    CoreStrg source;
    CoreHndl<CoreMvar> var;
  };

  // CoreGpad: no entries, both cells allocated, both gains 1.
  explicit CoreGpad(CoreHndl<CoreMsrc> registry);
  CoreGpad(const CoreGpad&) = delete;
  CoreGpad& operator=(const CoreGpad&) = delete;

  // mute_: each set flag forces its gain(s) to 0: mute both, left, right.
  // Nothing sets a gain back to 1.
  void mute_(bool mute, bool left, bool right) noexcept;
  // addpd: append an entry of linear gain `factor` following `source`
  // ("Gainpad Control", owner "VEC", range 0..1; a text naming no slot is a
  // constant). Allocates.
  void addpd(double factor, CoreStrg source);
  // clrpd: destroy every entry.
  void clrpd() noexcept { entries.delall(); }
  // evalu: one control step: left/right cell = product over the entries of
  // 1 - (1 - factor) x value, times the left/right gain.
  void evalu() noexcept;

  // lcell, rcell: the fixed addresses of the left and right channel gain.
  const double* lcell() const noexcept { return left.at(0); }
  const double* rcell() const noexcept { return right.at(0); }

  CoreHndl<CoreMsrc> registry;
  CoreList<Entry> entries;  // in the order added
  CoreVect<double> left;    // one element: left channel gain of this step
  CoreVect<double> right;   // one element: right channel gain of this step
  double lgain = 1.0;       // 0 when the left channel is muted
  double rgain = 1.0;       // 0 when the right channel is muted
};
