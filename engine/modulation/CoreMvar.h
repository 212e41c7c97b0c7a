#pragma once
// CoreMvar: a modulated variable: an input of a module or stage that follows
// a source slot of the registry, or holds a constant when its source text
// names no slot. Its value maps the bipolar source (-1..+1) linearly onto
// the current range. No lock: binding and reading are kept apart by callers;
// value() makes no allocation and no lookup.
#include <cstdint>

#include "engine/dsp/ModInput.h"
#include "engine/modulation/CoreMsrc.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/runtime/CoreStrg.h"

class CoreMvar : public ModInput {
 public:
  // CoreMvar: texts, declared bounds and registry; bound to "OFF" with a zero
  // range, so the value is the declared lower bound until the first setsr.
  CoreMvar(CoreStrg name, CoreStrg label, CoreStrg unit, double lo, double hi, CoreHndl<CoreMsrc> registry,
           CoreStrg owner);
  CoreMvar(const CoreMvar&) = delete;
  CoreMvar& operator=(const CoreMvar&) = delete;

  // setsr: set source: bind to the slot the text names (the empty text binds
  // "OFF"), or read a text that names no slot as a constant (strtod rules in
  // the C locale); range = max - min, 0 when that is zero or denormal.
  void setsr(const CoreStrg& source, double min, double max) override;
  // value: ((constant or slot value) + 1) / 2 x range + min; zero or
  // denormal results give 0.
  double value() noexcept override;
  // peek: the same value without recording it in `last`: for readers on
  // other threads (a state read) beside the blocks that call value().
  double peek() const noexcept;
  // text_: the source text as the program writer stores it: a constant as
  // "%10.10f" (C-locale number text), otherwise a copy of the source text.
  CoreStrg text_() const;

  CoreStrg name, label, unit, source, owner;
  double last = 0.0;      // latest value()
  double constant = 0.0;  // the source text read as a number
  double lo, hi;          // declared bounds
  double min, max, range;
  uint8_t isconst = 0;    // the source text is neither empty nor a slot name
  uint8_t modulated = 0;  // bound to a slot other than "OFF"
  CoreHndl<CoreMslt> slot;
  CoreHndl<CoreMsrc> registry;
};
