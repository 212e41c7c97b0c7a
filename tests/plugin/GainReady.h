#pragma once
// gainReady: the state AudioRig::open leaves an instance in, then a
// gain-only program with gains 0.5 and 0.25 (what the engine-object and
// effect block tests run bit for bit against each other).
#include <gtest/gtest.h>

#include "engine/core/CorePrcs.h"
#include "engine/core/PrcsCodes.h"
#include "tests/core/PrcsHooks.h"
#include "tests/core/ProgInstall.h"

inline void gainReady(CorePrcs& p) {
  ASSERT_FALSE(p.failed());
  p.setbb(prcscode::bln::kBypassProcessing, false, nullptr);
  p.program()->smooth = -1;
  for (int c : {8, 9}) p.program()->controls[c]->setrw(0.5, true, true, false);
  PrcsHooks::gainonly(p, 0.5, 0.25);
  instblk(p, 1);
}
