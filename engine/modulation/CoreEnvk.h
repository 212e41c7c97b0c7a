#pragma once
// CoreEnvk: envelope-kind table: the seven fixed ways in which raw values (a
// vector's values, a kernel node's value) become one control value. Each
// kind is an entry (CoreEnve): its code holds a flag (1: the result depends
// only on the first value and the rate, so a caller may skip evaluating while
// those rest), its name the lookup key, its title the long name, and its
// function reads an argument record (CoreEnva). Built once, read-only
// afterwards; the kind functions are pure, lock-free and allocate nothing.
#include <cstdint>

#include "engine/modulation/CoreEnve.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

class CoreEnvk {
 public:
  static constexpr uint32_t kKinds = 7;

  // CoreEnvk: the seven kinds in table order.
  CoreEnvk();
  CoreEnvk(const CoreEnvk&) = delete;
  CoreEnvk& operator=(const CoreEnvk&) = delete;

  // find_: a new reference to the last kind whose key equals `key` exactly
  // (case-sensitive); kind 0 "RSINGLE" when none does.
  CoreHndl<CoreEnve> find_(const CoreStrg& key) const;
  // kind: the kind at index i (0..6; not checked).
  CoreHndl<CoreEnve> kind(uint32_t i) const { return kinds_[i]; }

  uint32_t count = kKinds;

 private:
  CoreHndl<CoreEnve> kinds_[kKinds];
};
