#pragma once
// CoreMreg: processor registry: the 38 named processor definitions in their
// fixed order. Built once per program; module instances bind one entry by
// exact, case-sensitive name (the last match wins, entry 0 when none does).
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreMreg {
 public:
  static constexpr int32_t kCount = 38;

  // CoreMreg: builds the 38 definitions in table order.
  CoreMreg();
  CoreMreg(const CoreMreg&) = delete;
  CoreMreg& operator=(const CoreMreg&) = delete;

  // clear: releases every definition handle and sets count to 0.
  void clear() noexcept;
  // find: the index of the last definition named exactly `name`; 0 when none.
  int32_t find(const CoreStrg& name) const noexcept;
  // def: a new handle on definition i (an empty handle outside the table).
  CoreHndl<CoreMdef> def(int32_t i) const;
  // built: the definition of the built processor named `name`, with its own
  // callbacks; an empty handle for a processor that is not built.
  static CoreHndl<CoreMdef> built(const char* name);

  int32_t count = 0;
  CoreVect<CoreHndl<CoreMdef>> defs;
};
