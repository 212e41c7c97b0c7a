#pragma once
// CorePrct: the class of every engine instance the engine object keeps. Its
// entry points (the audio call and the typed gets and sets) are the engine
// core's own, run on the calling thread with their arguments unchanged. It
// owns no channel: an instance never leaves the process; an engine in
// another process is reached whole through the engine object's remote link,
// and a call on an instance's own entry stays local also while that link is
// connected.
#include "engine/core/CorePrcs.h"
#include "engine/library/LibMake.h"

class CorePrct : public CorePrcs {
 public:
  // CorePrct: the instance of the fifteen values, with the engine's own
  // library makers unless others are given.
  explicit CorePrct(PrcsInit args, PrcsMake make = libmake()) : CorePrcs(std::move(args), std::move(make)) {}
  // ~CorePrct: the instance goes with the engine core.
  ~CorePrct() override = default;
};
