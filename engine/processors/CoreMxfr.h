#pragma once
// CoreMxfr: one transform of a "basicmaster" chain: a master parameter picks
// either a number from a table, written into one constant of a chain member,
// or a document name from a list, whose file replaces one of the member's
// documents. The record keeps what it wrote last so that only a changed pick
// writes again.
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/runtime/CoreStrg.h"

class CoreMxfr {
 public:
  static constexpr int32_t kNumber = 0, kDocument = 1;

  // pickn: the number picked for control value v. Mode 0: the nearest entry
  // at v * (n - 1) (a fraction of 0.5 or more rounds up; a negative or NaN
  // value takes the first entry); mode 1: entry trunc(100 v + 0.05) clamped
  // to the table; other modes: the first entry. An empty table picks 0.
  double pickn(double v) const noexcept {
    const int32_t n = static_cast<int32_t>(table.size());
    if (n == 0) return 0.0;
    int64_t k = 0;
    if (mode == 0) {
      k = nearest(v, n);
    } else if (mode == 1) {
      const double x = std::trunc((v * 100.0 * 10.0 + 0.5) * 0.1);
      k = x >= static_cast<double>(n - 1) ? n - 1 : (x > 0.0 ? static_cast<int64_t>(x) : 0);
    }
    return table[static_cast<size_t>(k)];
  }

  // pickd: the index of the document picked for v (the nearest name at
  // v * (n - 1), a negative value counting as 0); -1 for an empty list.
  int32_t pickd(double v) const noexcept {
    const int32_t n = static_cast<int32_t>(docs.size());
    if (n == 0) return -1;
    return static_cast<int32_t>(nearest(v, n));
  }

  int32_t kind = kNumber;
  std::vector<double> table;   // number table (kind 0)
  std::vector<CoreStrg> docs;  // document names (kind 1)
  int32_t target = -1;         // chain position, 0-based
  int32_t slot = -1;           // constant or document index, 0-based
  int32_t mode = 0;            // pick mode (kind 0)
  double value = 0.0;          // control value
  double last = 10000000.0;    // number written last
  CoreStrg current{"NULL"};    // document loaded last
  bool usable = false;         // target and slot lie inside the chain member

 private:
  // nearest: position v * (n - 1) rounded half up, clamped to 0 .. n - 1.
  static int64_t nearest(double v, int32_t n) noexcept {
    if (!(v > 0.0)) return 0;
    const double p = v * static_cast<double>(n - 1);
    if (p >= static_cast<double>(n - 1)) return n - 1;
    const double f = std::floor(p);
    return static_cast<int64_t>(f) + (p - f >= 0.5 ? 1 : 0);
  }
};
