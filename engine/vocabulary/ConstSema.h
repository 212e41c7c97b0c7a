#pragma once
// ConstSema: the storage of the global lock. Zero until the vocabulary's load
// pass constructs the CoreSema in it; the pass destroys it again at unload, so
// its own destructor does nothing.
#include "engine/runtime/CoreSema.h"

union ConstSema {
  constexpr ConstSema() noexcept : none() {}
  ~ConstSema() {}
  ConstSema(const ConstSema&) = delete;
  ConstSema& operator=(const ConstSema&) = delete;

  char none;
  CoreSema s;
};
