/*
 * Expands a fixed table of rate conversions into plans and finds the one closest to a requested
 * pair of rates. The constructor copies each row into the plan of the same index, which is also
 * the index find_ answers and plan accepts. find_ remembers its last pair and answer, so code that
 * changes a plan has to reset that memory, as clr0 does. rlist works separately, collecting the
 * target rates as sorted text.
 */
#include "engine/dsp/CoreRptb.h"

#include <cmath>
#include <initializer_list>

namespace {
// Plan rows: from, to, shift, then the factors with their sign: a negative
// first factor divides (a plan of one division), otherwise the factors
// alternate multiply and divide.
struct RptbRow {
  // Both rates are in Hz. find_ compares them by distance, so a row can also serve a pair that
  // lies near it.
  double from;
  double to;
  int32_t shift;
  std::initializer_list<int32_t> f;
};

// The plans of one source rate are grouped; plans 49, 57, 63, 70, 72 .. 78
// and 85 hold factors chosen so that every intermediate rate stays at or
// above the lower of the two rates.
const RptbRow kRows[CoreRptb::kPlans] = {
    {44100, 6000, 2, {4, 21, 5, 7}},
    {44100, 8000, 2, {4, 21, 20, 21}},
    {44100, 11025, 0, {-4}},
    {44100, 14000, 1, {4, 9, 5, 7}},
    {44100, 16000, 2, {4, 7, 5, 7, 8, 9}},
    {44100, 18000, 1, {4, 7, 5, 7}},
    {44100, 22050, 0, {-2}},
    {44100, 24000, 2, {4, 7, 20, 21}},
    {44100, 32000, 2, {4, 3, 8, 7, 10, 21}},
    {44100, 48000, 2, {8, 7, 20, 21}},
    {44100, 60000, 2, {10, 7, 20, 21}},
    {44100, 64000, 2, {4, 3, 8, 7, 20, 21}},
    {44100, 70000, 2, {4, 3, 5, 3, 5, 7}},
    {44100, 77000, 2, {10, 9, 11, 7}},
    {44100, 88200, 0, {2}},
    {44100, 96000, 3, {4, 3, 8, 7, 10, 7}},
    {44100, 176400, 0, {4}},
    {44100, 192000, 7, {8, 7, 8, 7, 10, 3}},
    {44100, 352800, 0, {8}},
    {44100, 384000, 12, {8, 7, 10, 7, 16, 3}},
    {96000, 6000, 0, {-16}},
    {96000, 8000, 0, {-12}},
    {96000, 11025, 1, {7, 32, 21, 40}},
    {96000, 14000, 1, {7, 48}},
    {96000, 16000, 0, {-6}},
    {96000, 18000, 1, {3, 16}},
    {96000, 22050, 2, {7, 20, 21, 32}},
    {96000, 24000, 0, {-4}},
    {96000, 32000, 0, {-3}},
    {96000, 44100, 2, {3, 5, 7, 8, 7, 8}},
    {96000, 48000, 0, {-2}},
    {96000, 60000, 1, {5, 8}},
    {96000, 64000, 1, {2, 3}},
    {96000, 70000, 2, {5, 6, 7, 8}},
    {96000, 77000, 2, {7, 8, 11, 12}},
    {96000, 88200, 2, {3, 2, 7, 10, 7, 8}},
    {96000, 176400, 2, {3, 2, 7, 5, 7, 8}},
    {96000, 192000, 0, {2}},
    {96000, 352800, 3, {3, 2, 7, 5, 7, 4}},
    {96000, 384000, 0, {4}},
    {48000, 44100, 2, {3, 2, 7, 10, 7, 8}},
    {176400, 44100, 0, {-4}},
    {176400, 48000, 2, {2, 7, 4, 3, 5, 7}},
    {176400, 60000, 2, {2, 3, 5, 7, 5, 7}},
    {176400, 64000, 2, {4, 7, 5, 7, 8, 9}},
    {176400, 70000, 1, {5, 9, 5, 7}},
    {176400, 77000, 2, {5, 9, 11, 14}},
    {176400, 88200, 0, {-2}},
    {176400, 96000, 2, {4, 7, 4, 3, 5, 7}},
    {176400, 192000, 2, {8, 7, 20, 21}},
    {176400, 352800, 0, {2}},
    {176400, 384000, 3, {4, 3, 8, 7, 10, 7}},
    {192000, 44100, 2, {3, 10, 7, 8, 7, 8}},
    {192000, 88200, 2, {3, 5, 7, 8, 7, 8}},
    {192000, 48000, 0, {-4}},
    {192000, 96000, 0, {-2}},
    {192000, 176400, 3, {3, 5, 7, 4, 7, 8}},
    {192000, 352800, 2, {7, 5, 7, 4, 3, 4}},
    {192000, 384000, 0, {2}},
    {48000, 88200, 5, {3, 5, 7, 4, 7, 4}},
    {48000, 96000, 0, {2}},
    {48000, 176400, 8, {3, 5, 7, 4, 7, 2}},
    {48000, 192000, 0, {4}},
    {48000, 352800, 6, {7, 5, 7, 4, 3}},
    {48000, 384000, 0, {8}},
    {88200, 44100, 1, {2, 3, 3, 4}},
    {88200, 48000, 2, {4, 3, 5, 7, 4, 7}},
    {88200, 96000, 2, {4, 3, 5, 7, 8, 7}},
    {88200, 176400, 0, {2}},
    {88200, 192000, 3, {5, 3, 8, 7, 8, 7}},
    {88200, 352800, 0, {4}},
    {88200, 384000, 3, {10, 3, 8, 7, 8, 7}},
    {352800, 44100, 0, {-8}},
    {352800, 48000, 1, {4, 7, 5, 21}},
    {352800, 88200, 0, {-4}},
    {352800, 96000, 1, {4, 7, 10, 21}},
    {352800, 176400, 0, {-2}},
    {352800, 192000, 1, {8, 7, 10, 21}},
    {352800, 384000, 2, {8, 7, 20, 21}},
    {384000, 44100, 2, {3, 5, 7, 16, 7, 16}},
    {384000, 48000, 0, {-8}},
    {384000, 88200, 2, {3, 10, 7, 8, 7, 8}},
    {384000, 96000, 0, {-4}},
    {384000, 176400, 2, {3, 5, 7, 8, 7, 8}},
    {384000, 192000, 0, {-2}},
    {384000, 352800, 2, {7, 5, 7, 8, 3, 4}},
    {96000, 144000, 0, {3, 2}},
};
}  // namespace

CoreRptb::CoreRptb(CoreHndl<CorePool> pool) : plans_(kPlans), pool_(pool) {
  for (int32_t i = 0; i < kPlans; ++i) {
    const RptbRow& r = kRows[i];
    CoreRplan& p = *plans_.at(static_cast<uint32_t>(i));
    p.from = r.from;
    p.to = r.to;
    p.shift = r.shift;
    p.n = static_cast<int16_t>(r.f.size());
    int32_t k = 0;
    // Only the sign of the first factor carries meaning, and mulfirst keeps it, so the plan stores
    // plain magnitudes. A row may hold at most six factors, the size of the plan's array; unused
    // slots keep their -1.
    for (int32_t v : r.f) p.factors[k++] = v < 0 ? -v : v;
    p.mulfirst = *r.f.begin() > 0;
    // One rounding: the products of the multiplying and dividing factors.
    int64_t num = 1, den = 1;
    // Even positions multiply and odd ones divide: {8, 7, 20, 21} gives 160 / 147, which is 48000
    // / 44100. Without mulfirst everything goes to the divisor, so {-4} gives 1 / 4.
    for (int32_t j = 0; j < p.n; ++j) {
      const bool mul = p.mulfirst && (j % 2 == 0);
      (mul ? num : den) *= p.factors[j];
    }
    p.ratio = static_cast<double>(num) / static_cast<double>(den);
  }
}

int32_t CoreRptb::find_(double a, double b) noexcept {
  if (a == lastFrom_ && b == lastTo_) return last_;
  lastFrom_ = a;
  lastTo_ = b;
  int32_t best = -1;
  // The search starts from the error of not converting at all, so a plan has to beat that. For
  // 45000 to 48000 the start is 3000, and the 44100 to 48000 plan wins with 900 + 0. Equal rates
  // start at 0, which no plan can beat, so the answer is -1.
  double d = std::fabs(b - a);
  for (int32_t i = 0; i < count_; ++i) {
    const CoreRplan& p = *plans_.at(static_cast<uint32_t>(i));
    const double e = std::fabs(b - p.to) + std::fabs(a - p.from);
    // The strict comparison keeps the earliest plan on a tie.
    if (d > e) {
      best = i;
      d = e;
    }
  }
  last_ = best;
  return best;
}

void CoreRptb::rlist() {
  // Distinct to rates in CoreStrg text order ("11025" before "6000").
  CoreStrg texts[kPlans];
  // n counts the sorted texts gathered so far. It cannot pass kPlans, since each plan adds at most
  // one.
  int32_t n = 0;
  for (int32_t i = 0; i < count_; ++i) {
    const CoreStrg t(static_cast<int>(plans_.at(static_cast<uint32_t>(i))->to));
    int32_t at = 0;
    while (at < n && texts[at] < t) ++at;
    if (at < n && texts[at] == t) continue;
    // Moving from the top down keeps each text from being overwritten before it is copied. With
    // "6000" and "8000" held, "11025" finds place 0, both move up one, and n becomes 3.
    for (int32_t j = n; j > at; --j) texts[j] = texts[j - 1];
    texts[at] = t;
    ++n;
  }
  // Emptying the list first lets rlist be called again without doubling its entries.
  rates_.delall();
  for (int32_t i = 0; i < n; ++i) *rates_.addnw() = texts[i];
}

void CoreRptb::clr0() noexcept {
  CoreRplan& p = *plans_.at(0);
  // The default plan has n = 0, ratio 1 and both rates 0. find_ then cannot pick it, because its
  // error |a| + |b| is never below the starting |b - a|.
  p = CoreRplan{};
  p.factors[0] = 0;
  // The cache may hold an answer that named the old plan 0.
  last_ = -1;
  lastFrom_ = -1.0;
  lastTo_ = -1.0;
}
