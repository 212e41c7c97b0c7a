#pragma once
// KidxFace: the memory-preset key index of an engine instance. Items sit on
// levels with a weight each; a combination picks one item on every level and
// its key sum (a program number) is the sum of the picked weights.
#include <cstdint>

class KidxFace {
 public:
  virtual ~KidxFace() = default;
  // setit: sets item value + 1 to {weight, level} and marks the index built;
  // false (nothing changed) when the item or level is refused.
  virtual bool setit(int32_t value, int32_t weight, int32_t level) = 0;
  // rebld: rebuilds the combination list from the items set so far.
  virtual void rebld() = 0;
  // subst: the key sum of the combination got from the one stored under `sum`
  // by putting `item` at its level; `sum` itself when the sum is unknown or
  // the item cannot take a pick, `item` when the index is not built.
  virtual int64_t subst(int64_t sum, int32_t item) = 0;
  // membr: whether `item` is one of the picks of the combination stored under
  // `sum`; false when the sum is unknown.
  virtual bool membr(int64_t sum, int32_t item) = 0;
  // built: true once any item was set.
  virtual bool built() = 0;
};
