/*
 * Reads and rescales tables of doubles. tab2rp and tabnear scale a fraction by the count minus one
 * and split it into a whole index and a remainder; tabuni gets its index from the distance to the
 * first breakpoint instead. normself and normby differ in whose smallest and largest entries they
 * hand to normRange, which rewrites the table in place.
 */
#include "engine/runtime/TableUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/runtime/NumUtil.h"

namespace {

const double* data(const CoreVect<double>& t) { return t.count() > 0 ? t.at(0) : nullptr; }

double rowAt(const CoreVect<double>& row, double b) { return tablerp(data(row), static_cast<int>(row.count()), b); }

// Maps the entries onto 0..1 over [lo, hi]; products that are not numbers
// (equal lo and hi) and negative ones become 0.
void normRange(CoreVect<double>& table, double lo, double hi) {
  // Both callers have ruled out an empty table. With entries 2, 4 and 6, r is 0.25 and they become
  // 0, 0.5 and 1.
  const double r = 1.0 / (hi - lo);
  double* e = table.at(0);
  for (uint32_t i = 0; i < table.count(); ++i) {
    const double v = (e[i] - lo) * r;
    e[i] = v > 0 ? v : 0.0;
  }
}

}  // namespace

double tab2rp(const CoreVect<CoreVect<double>>& rows, double a, double b) {
  const uint32_t n = rows.count();
  if (n == 0 || std::isnan(a) || std::isnan(b)) return 0;
  const double t = std::max(a, 0.0) * static_cast<double>(n - 1);
  const double fi = std::floor(t);
  // Position 1 lands on the last row and must return here, as row i + 1 would not exist.
  if (fi >= static_cast<double>(n - 1)) return rowAt(*rows.at(n - 1), b);
  const uint32_t i = static_cast<uint32_t>(fi);
  const double r0 = rowAt(*rows.at(i), b);
  const double r1 = rowAt(*rows.at(i + 1), b);
  return r0 + (r1 - r0) * (t - fi);
}

double tabnear(const CoreVect<double>& table, double p) {
  const uint32_t n = table.count();
  if (n == 0) return 0;
  const double* e = table.at(0);
  if (std::isnan(p)) return e[0];
  const double t = std::max(p, 0.0) * static_cast<double>(n - 1);
  const double fi = std::floor(t);
  if (fi >= static_cast<double>(n - 1)) return e[n - 1];
  const uint32_t i = static_cast<uint32_t>(fi);
  // With five entries, p = 0.625 gives t = 2.5, which takes e[3].
  return t - fi < 0.5 ? e[i] : e[i + 1];
}

double tabuni(const CoreVect<double>& x, double q, const CoreVect<double>& y, const CoreVect<double>& s, double v) {
  const uint32_t ny = y.count();
  if (ny == 0) return 0;
  const double* yv = y.at(0);
  const uint32_t nx = x.count();
  if (nx == 0 || std::isnan(v)) return yv[0];
  const double* xv = x.at(0);
  if (v <= xv[0]) return yv[0];
  if (v >= xv[nx - 1]) return yv[ny - 1];
  // The interval index, kept inside all three tables whatever q says.
  const uint32_t m = std::min({nx, ny, s.count()});
  if (m == 0) return yv[0];
  const double fi = std::floor((v - xv[0]) * q);
  uint32_t i = 0;
  // Comparing as doubles before the cast keeps the conversion in range; a negative or NaN fi
  // leaves i at 0.
  if (fi >= static_cast<double>(m - 1)) {
    i = m - 1;
  } else if (fi > 0) {
    i = static_cast<uint32_t>(fi);
  }
  return yv[i] + (v - xv[i]) * s.at(0)[i];
}

void normself(CoreVect<double>& table) {
  if (table.count() == 0) return;
  const double* e = table.at(0);
  const auto [lo, hi] = std::minmax_element(e, e + table.count());
  // normRange must get lo and hi by value, because both iterators point into the table it
  // overwrites.
  normRange(table, *lo, *hi);
}

void normby(CoreVect<double>& table, const CoreVect<double>& ref) {
  if (table.count() == 0 || ref.count() == 0) return;
  const double* e = ref.at(0);
  const auto [lo, hi] = std::minmax_element(e, e + ref.count());
  normRange(table, *lo, *hi);
}
