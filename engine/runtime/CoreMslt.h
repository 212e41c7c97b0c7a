#pragma once
// CoreMslt: one named value slot of a program's modulation-source registry.
// The module or control that produces a source writes its current output into
// the slot's value; every modulated variable bound to the source reads it.
// Slots live on the heap and are shared by CoreHndl<CoreMslt>; the last handle
// destroys the slot.
//
// The names are set once by the constructor and only read afterwards. The
// value is written by the source's thread and read by the variables' threads,
// so it is an atomic double (a plain 8-byte load or store on the targets we
// build for, lock-free).
#include <atomic>

#include "engine/runtime/CoreStrg.h"

class CoreMslt {
 public:
  CoreStrg name;     // the source's keyword as programs write it ("LFO1")
  CoreStrg altname;  // alternative name shown instead of `name`; mostly empty
  std::atomic<double> value{0.0};  // the source's current output

  // CoreMslt: a slot with both names (each taken only when it is a
  // constructed string, otherwise left empty) and the value 0. The argument
  // strings are consumed.
  CoreMslt(CoreStrg name, CoreStrg altname);
  CoreMslt(const CoreMslt&) = delete;
  CoreMslt& operator=(const CoreMslt&) = delete;

  // dname: display name: `name` when `altname` is empty or "0", otherwise
  // `altname`; a new string.
  CoreStrg dname() const;
};
