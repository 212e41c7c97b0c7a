#pragma once
// KidxFace: the memory-preset key index of an engine instance: maps a
// combination's key sum and an item to the key sum of the neighbouring
// combination.
#include <cstdint>

class KidxFace {
 public:
  virtual ~KidxFace() = default;
  // subst: the key sum of the combination got from the one stored under `sum`
  // by putting `item` at its level; `sum` itself when the index is not built
  // or the sum is unknown.
  virtual int64_t subst(int64_t sum, int32_t item) = 0;
};
