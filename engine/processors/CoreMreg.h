#pragma once
// CoreMreg: processor registry: the 38 named processor definitions in their
// fixed order. Built once per program; module instances bind one entry by
// exact, case-sensitive name (the last match wins, entry 0 when none does).
// Every entry is a built processor with its own callbacks.
//
// Deliberate departures of the registry and the module instances (CoreMins)
// from the bare callback contract, which processors are written against:
// - A failed init (negative latency, or an exception while preparing) is
//   followed by exactly one release, which frees whatever init built before
//   it failed; no other callback runs until the instance is prepared again.
// - A frame count init leaves below 1 counts as 1, so a processor that
//   leaves it out still runs one frame per call.
// - A failed preparation logs one line naming the instance, the processor
//   and the reason ("<instance>: processor <name> not prepared (<why>)").
// - The update and pre-update callbacks carry extra arguments (an amount and
//   a changed flag; a value): processors must not rely on them, as update
//   recomputes from all 32 parameters.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreMreg {
 public:
  static constexpr int32_t kCount = 38;

  // CoreMreg: builds the 38 definitions in table order, each the built
  // processor's own.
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
  // callbacks; an empty handle for a name no processor has.
  static CoreHndl<CoreMdef> built(const char* name);

  int32_t count = 0;
  CoreVect<CoreHndl<CoreMdef>> defs;
};
