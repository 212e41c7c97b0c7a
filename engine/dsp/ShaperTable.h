#pragma once
// ShaperTable: a table of named saturation curves as the clipper curve
// engine reads it: it picks one shaper by name. The processor blocks
// implement it (the shaper registry).
#include "engine/dsp/CoreShpp.h"
#include "engine/runtime/CoreStrg.h"

class ShaperTable {
 public:
  // Shaper: one picked shaper; a missing function is null.
  struct Shaper {
    CoreStrg name;
    ShprInit init = nullptr;
    ShprXfer xfer = nullptr;
  };

  ShaperTable() = default;
  ShaperTable(const ShaperTable&) = delete;
  ShaperTable& operator=(const ShaperTable&) = delete;
  virtual ~ShaperTable() = default;

  // pick: the last entry named `name`, the first entry when none is; false,
  // with `out` untouched, when the table has no entries or that entry is
  // empty.
  virtual bool pick(const CoreStrg& name, Shaper& out) const = 0;
};
