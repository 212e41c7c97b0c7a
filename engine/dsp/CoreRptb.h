#pragma once
// CoreRptb: the rate plan table: 87 fixed plans that convert between common
// sample rates in integer up- and down-sampling stages with small factors.
// Each plan carries the ratio its factors give (to rate / from rate) and a
// shift: the lead of its up-then-down stages in samples of the to rate,
// rounded to the nearest integer (ties to even), which the WAV reader undoes.
// Read-only after construction except for the one-entry lookup cache of
// find_ (written without a lock) and clr0 on a private table.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

// CoreRplan: one plan. With `mulfirst` set the factors alternate x, /, x, ...
// starting with a multiplication; a plan that starts with a division has that
// single factor. Slots beyond `n` hold -1.
struct CoreRplan {
  double from = 0;
  double to = 0;
  int16_t n = 0;
  int32_t shift = 0;
  bool mulfirst = true;
  int32_t factors[6] = {-1, -1, -1, -1, -1, -1};
  double ratio = 1.0;
};

class CoreRptb {
 public:
  static constexpr int32_t kPlans = 87;

  // CoreRptb: the 87 plans; cache empty (last answer -1, last rates -1).
  explicit CoreRptb(CoreHndl<CorePool> pool);
  CoreRptb(const CoreRptb&) = delete;
  CoreRptb& operator=(const CoreRptb&) = delete;

  // find_: the plan nearest to converting a into b: the first plan with the
  // smallest |b - to| + |a - from| that is below |b - a|; -1 when none is.
  // The same pair as the last call gives the cached answer.
  int32_t find_(double a, double b) noexcept;
  // rlist: fills the rate list with the "%i" texts of the plans' to rates,
  // once each, in text order.
  void rlist();
  // clr0: turns plan 0 into the identity plan without stages (ratio 1).
  void clr0() noexcept;

  // plan: plan i, or null outside 0 .. count - 1.
  const CoreRplan* plan(int32_t i) const noexcept {
    return i >= 0 && i < count_ ? plans_.at(static_cast<uint32_t>(i)) : nullptr;
  }
  int32_t count() const noexcept { return count_; }
  CoreList<CoreStrg>& rates() noexcept { return rates_; }

 private:
  int32_t count_ = kPlans;
  int32_t last_ = -1;
  double lastFrom_ = -1.0;
  double lastTo_ = -1.0;
  CoreVect<CoreRplan> plans_;
  CoreHndl<CorePool> pool_;
  CoreList<CoreStrg> rates_;
};
