#pragma once
// NodeOps: the kernel operations a kernel node uses on its vectors and
// output buffers: the selected slot's functions of the element's kernel unit
// with the unit's GPU bridge as context, else the double family. Also the
// reads of a node's Controls, which an empty node lacks.
#include <cstdint>

#include "engine/dsp/CoreKmtb.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/runtime/CoreHndl.h"

class CoreKply;

struct NodeOps {
  CoreCudb* ctx = nullptr;
  CoreKalc alloc = nullptr;
  CoreKfre free = nullptr;
  CoreKcpy copy = nullptr;
  CoreKscl scale = nullptr;
  CoreKmix mixer = nullptr;
  // selected: true when the functions are the unit's selected slot's.
  bool selected = false;
};

// nodeops: the operations of a node whose kernel unit is `unit` (may be null).
NodeOps nodeops(const CoreKply* unit) noexcept;

// ctlval: the Control's value, 0 for a node without Controls.
inline double ctlval(const CoreHndl<CoreMvar>& c) noexcept { return c.valid() ? c->value() : 0.0; }
