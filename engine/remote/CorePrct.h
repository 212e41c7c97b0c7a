#pragma once
// CorePrct: the remote-capable engine instance: an engine instance that can
// also be driven from another process through call channels of its own.
//
// Least form: it builds the instance from its fifteen construction values
// unchanged and owns no call channels yet, until remote instances are built
// in full.
#include "engine/core/CorePrcs.h"
#include "engine/library/LibMake.h"

class CorePrct : public CorePrcs {
 public:
  // CorePrct: the instance of the fifteen values, with the engine's own
  // library makers unless others are given.
  explicit CorePrct(PrcsInit args, PrcsMake make = libmake()) : CorePrcs(std::move(args), std::move(make)) {}
  // ~CorePrct: releases the call channels (none yet), then the instance goes.
  ~CorePrct() override = default;
};
