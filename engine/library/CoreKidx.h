#pragma once
// CoreKidx: the memory-preset key index.
//
// Least form: an index that is never built, so every key sum maps to itself,
// until the index is built in full.
#include "engine/core/KidxFace.h"

class CoreKidx : public KidxFace {
 public:
  int64_t subst(int64_t sum, int32_t) override { return sum; }
};
