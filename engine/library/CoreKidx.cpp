/*
 * Keeps weighted items on levels and a sorted list of their combinations, so that a sum can be
 * traced back to items that make it. setit and resze fill the items, rebld turns them into
 * records, and subst and membr search those records by sum. Records hold item numbers, not
 * weights, so subst adds up the weights as they stand at the call.
 */
#include "engine/library/CoreKidx.h"

#include <algorithm>
#include <memory>

#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/NumParse.h"

// The bound is checked after each factor: counts 2, 3 and 4 give 24. As n is at most 262144 before
// a multiplication and a count at most 65536, the product fits in 64 bits.
int64_t CoreKidx::records(const std::vector<int32_t>& perLevel, int32_t high) {
  int64_t n = 1;
  for (int32_t l = 0; l <= high; ++l) {
    n *= perLevel[static_cast<std::size_t>(l)];
    if (n == 0) return 0;
    if (n > kMaxRecords) return kMaxRecords + 1;
  }
  return n;
}

bool CoreKidx::setit(int32_t value, int32_t weight, int32_t level) {
  bool ok = false;
  {
    CoreLock g(lock_);
    if (value >= 0 && value <= kMaxItems - 2 && level <= kMaxLevel) {
      // Item numbers lie one above the value: value 4 sets item 5 and needs six items, hence the
      // growth to value + 2 and the limit of kMaxItems - 2.
      const int32_t n = value + 1;
      // The new counts are tried on a copy, so a refused set leaves perLevel_ alone. An item set
      // again is first taken off its old level, or it would be counted twice.
      std::vector<int32_t> after = perLevel_;
      if (n < static_cast<int32_t>(items_.size()) && items_[static_cast<std::size_t>(n)].level >= 0) {
        --after[static_cast<std::size_t>(items_[static_cast<std::size_t>(n)].level)];
      }
      if (level >= 0) ++after[static_cast<std::size_t>(level)];
      const int32_t high = std::max(highest_, level);
      if (records(after, high) <= kMaxRecords) {
        // Growing the items can throw, so it comes before the members below are changed.
        resizeLocked(value + 2);
        built_ = true;
        highest_ = high;
        items_[static_cast<std::size_t>(n)] = kidxitem{n, weight, level};
        perLevel_.swap(after);
        ok = true;
      }
    }
  }
  if (!ok) {
    logerr(CoreStrg("key index: item ") + CoreStrg(static_cast<int>(value)) + CoreStrg(" on level ") +
               CoreStrg(static_cast<int>(level)) + CoreStrg(" refused"),
           2);
  }
  return ok;
}

// A request above kMaxItems grows the items to kMaxItems. New items have level -1, so the counts
// in perLevel_ still hold.
void CoreKidx::resizeLocked(int32_t n) {
  if (n > kMaxItems) n = kMaxItems;
  if (n > static_cast<int32_t>(items_.size())) items_.resize(static_cast<std::size_t>(n));
}

void CoreKidx::resze(int32_t n) {
  CoreLock g(lock_);
  resizeLocked(n);
}

// The combination list, built_ and highest_ stay as they are. A later rebld therefore gives an
// empty list until each level up to the old highest has items again.
void CoreKidx::clear() {
  CoreLock g(lock_);
  items_.clear();
  items_.shrink_to_fit();
  std::fill(perLevel_.begin(), perLevel_.end(), 0);
}

void CoreKidx::rebld() {
  CoreLock g(lock_);
  // The items of each level, in number order.
  std::vector<std::vector<uint32_t>> levels(static_cast<std::size_t>(highest_) + 1);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const int32_t l = items_[i].level;
    if (l >= 0 && l <= highest_) levels[static_cast<std::size_t>(l)].push_back(static_cast<uint32_t>(i));
  }
  std::size_t total = 1;
  for (const auto& lv : levels) total *= lv.size();  // bounded by the item sets

  // Every combination in enumeration order: level 0 slowest, the highest
  // level fastest.
  std::vector<std::unique_ptr<kidxrec>> recs;
  recs.reserve(total);
  std::vector<std::size_t> at(levels.size(), 0);
  std::vector<uint32_t> picks(levels.size());
  while (total > 0) {
    int64_t sum = 0;
    for (std::size_t l = 0; l < levels.size(); ++l) {
      picks[l] = levels[l][at[l]];
      sum += items_[picks[l]].weight;
    }
    auto r = std::make_unique<kidxrec>();
    r->name = numkey(static_cast<double>(sum), 0);
    r->sum = sum;
    r->picks = picks;
    recs.push_back(std::move(r));
    // Steps the picks like an odometer, last level first. With level sizes 2 and 3, position (0,
    // 2) wraps its last digit and becomes (1, 0); after (1, 2) both digits wrap, l reaches 0 and
    // the loop ends.
    std::size_t l = levels.size();
    while (l > 0 && ++at[l - 1] == levels[l - 1].size()) at[--l] = 0;
    if (l == 0) break;
  }
  // Sorted by key in the order lookups search; equal keys keep their order.
  std::stable_sort(recs.begin(), recs.end(), [](const auto& a, const auto& b) {
    return listcmp::bincmp(a->name, b->name) < 0;
  });

  // Room first (a failure keeps the old list), then the old records go.
  CoreLock lg(combos_.lock);
  const int32_t old = combos_.array.count();
  const int32_t n = static_cast<int32_t>(recs.size());
  combos_.array.resize(std::max(old, n));
  for (int32_t i = 0; i < old; ++i) delete combos_.array[i];
  combos_.array.resize(n);
  // The list takes over the records as raw pointers; the next rebuild deletes them.
  for (std::size_t i = 0; i < recs.size(); ++i) combos_.array[static_cast<int32_t>(i)] = recs[i].release();
}

const kidxrec* CoreKidx::findLocked(int64_t sum) {
  int32_t c = -1;
  const int32_t p = combos_.bsrch(numkey(static_cast<double>(sum), 0), c);
  // An exact hit shows as c equal to 0, with p counted from 1, so position 1 is element 0.
  // Starting c at -1 makes an untouched c count as a miss.
  if (c != 0 || p < 1) return nullptr;
  return combos_.at(p - 1);
}

std::optional<int64_t> CoreKidx::sumwtLocked(const std::vector<uint32_t>& picks) const {
  int64_t s = 0;
  for (uint32_t k : picks) {
    // Picks date from the last rebuild, and clear may have removed their items since.
    if (k >= items_.size()) return std::nullopt;
    s += items_[k].weight;
  }
  return s;
}

int64_t CoreKidx::subst(int64_t sum, int32_t item) {
  CoreLock g(lock_);
  if (!built_) return item;
  const kidxrec* r = findLocked(sum);
  if (r == nullptr || item < 0 || item >= static_cast<int32_t>(items_.size())) return sum;
  const int32_t l = items_[static_cast<std::size_t>(item)].level;
  // highest_ may have risen since the last rebuild, leaving the record with fewer picks than there
  // are levels now.
  if (l < 0 || l > highest_ || l >= static_cast<int32_t>(r->picks.size())) return sum;
  // Works on a copy, so the stored record keeps its picks. With weights 1 and 10 picked for sum
  // 11, putting an item of weight 20 on the second level gives 21.
  std::vector<uint32_t> picks = r->picks;
  picks[static_cast<std::size_t>(l)] = static_cast<uint32_t>(item);
  return sumwtLocked(picks).value_or(sum);
}

bool CoreKidx::membr(int64_t sum, int32_t item) {
  CoreLock g(lock_);
  const kidxrec* r = findLocked(sum);
  // A negative item must be turned away before the cast, which would make -1 the number
  // 4294967295.
  if (r == nullptr || item < 0) return false;
  return std::find(r->picks.begin(), r->picks.end(), static_cast<uint32_t>(item)) != r->picks.end();
}

bool CoreKidx::built() {
  CoreLock g(lock_);
  return built_;
}

int32_t CoreKidx::count() {
  CoreLock g(lock_);
  return static_cast<int32_t>(items_.size());
}

int32_t CoreKidx::highest() {
  CoreLock g(lock_);
  return highest_;
}

std::optional<kidxitem> CoreKidx::item(int32_t n) {
  CoreLock g(lock_);
  if (n < 0 || n >= static_cast<int32_t>(items_.size())) return std::nullopt;
  return items_[static_cast<std::size_t>(n)];
}

std::vector<kidxrec> CoreKidx::combos() {
  CoreLock g(lock_);
  // Takes the two locks in the same order as rebld; the reverse order could deadlock with it.
  CoreLock lg(combos_.lock);
  std::vector<kidxrec> out;
  out.reserve(static_cast<std::size_t>(combos_.array.count()));
  for (int32_t i = 0; i < combos_.array.count(); ++i) out.push_back(*combos_.array[i]);
  return out;
}
