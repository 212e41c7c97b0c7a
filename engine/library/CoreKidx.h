#pragma once
// CoreKidx: the memory-preset key index of an engine instance.
//
// Items (numbered from 0) each have a weight and a level (-1: on no level).
// A combination picks exactly one item on every level from 0 to the highest
// level; its sum is the sum of the picked weights, its key that sum as a
// fixed-width number text (numkey), so that keys sort like the sums for sums
// from 0 to below 10^9. The rebuild lists every combination sorted by key,
// equal keys in enumeration order (level 0 slowest, the highest level
// fastest, each level's items in number order). The list is valid after the
// last rebuild; later item sets leave it alone.
//
// Limits: items, levels and the number of combinations (the product of the
// item counts of the levels) are bounded; an item set that would pass a bound,
// or names a negative item, is refused, logged, and changes nothing.
//
// Threads: one lock covers item sets, the rebuild and every lookup; lookups
// read copies of what they need.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/KidxFace.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

// kidxitem: one item; -1 fields until it is set.
struct kidxitem {
  int32_t number = -1;
  int32_t weight = -1;
  int32_t level = -1;
};

// kidxrec: one combination: its key (`name`, the list's sort key), its sum
// and the item picked on each level, in level order.
struct kidxrec {
  CoreStrg name;
  int64_t sum = 0;
  std::vector<uint32_t> picks;
};

class CoreKidx : public KidxFace {
 public:
  static constexpr int32_t kMaxItems = 65536;     // item numbers 0 .. kMaxItems - 1
  static constexpr int32_t kMaxLevel = 63;        // levels 0 .. kMaxLevel
  static constexpr int64_t kMaxRecords = 262144;  // combinations a rebuild may make

  CoreKidx() = default;
  CoreKidx(const CoreKidx&) = delete;
  CoreKidx& operator=(const CoreKidx&) = delete;

  // setit: marks the index built, grows the items to at least value + 2,
  // raises the highest level to `level` and sets item value + 1 to {value + 1,
  // weight, level}; item 0 is never set this way. Refused (false, logged,
  // nothing changed): a negative value, an item number or level beyond the
  // limits, or a set after which the combinations would pass their limit.
  bool setit(int32_t value, int32_t weight, int32_t level) override;
  // resze: grows the items to at least `n` (new items {-1, -1, -1}); never
  // shrinks; refused beyond the item limit.
  void resze(int32_t n);
  // clear: deletes every item (the count becomes 0).
  void clear();
  // rebld: rebuilds the combination list. A level from 0 to the highest
  // without items gives an empty list. On an allocation failure (thrown) the
  // list is left as it was.
  void rebld() override;
  // subst: `item` when the index was never built; `sum` when no combination
  // has this sum, the item is past the items or its level is negative or above
  // the highest; otherwise the sum of the combination stored under `sum` with
  // `item` picked on its level.
  int64_t subst(int64_t sum, int32_t item) override;
  // membr: whether `item` is a pick of the combination stored under `sum`.
  bool membr(int64_t sum, int32_t item) override;
  bool built() override;

  // Read-outs (copies): the item count, the highest level, item n (none out
  // of range) and the combination list in its order.
  int32_t count();
  int32_t highest();
  std::optional<kidxitem> item(int32_t n);
  std::vector<kidxrec> combos();

 private:
  // findLocked: the combination stored under `sum`, or null. Lock held.
  const kidxrec* findLocked(int64_t sum);
  // sumwtLocked: the sum of the weights of `picks`; none when a pick is past
  // the items. Lock held.
  std::optional<int64_t> sumwtLocked(const std::vector<uint32_t>& picks) const;
  // records: the number of combinations for the given item counts per level
  // up to `high`, capped just past kMaxRecords.
  static int64_t records(const std::vector<int32_t>& perLevel, int32_t high);
  void resizeLocked(int32_t n);

  CoreSema lock_;
  std::vector<kidxitem> items_;
  std::vector<int32_t> perLevel_ = std::vector<int32_t>(kMaxLevel + 1, 0);  // items on each level
  CoreList<kidxrec> combos_;
  bool built_ = false;
  int32_t highest_ = 0;
};
