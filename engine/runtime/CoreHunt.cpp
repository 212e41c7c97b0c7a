#include "engine/runtime/CoreHunt.h"

#include <cmath>

void CoreHunt::init(const CoreVect<double>& brk, CoreVect<double>& grid, CoreVect<int32_t>& stepw, int32_t& start,
                    uint8_t& desc) {
  const uint32_t n = brk.count();
  stepw.resize(n);
  grid.resize(n);
  if (n == 0) {
    start = -1;
    desc = 0;
    return;
  }
  int32_t w = static_cast<int32_t>(n / 2);
  if (w < 1) w = 1;
  int32_t* st = stepw.at(0);
  for (uint32_t i = 0; i < n; ++i) {
    w /= 2;
    if (w < 1) w = 1;
    st[i] = w;
  }
  start = static_cast<int32_t>(std::floor((static_cast<double>(n) - 1.0) * 0.5));
  double* g = grid.at(0);
  if (n == 1) {
    g[0] = 0;  // the only position; 1 / (n - 1) would make it not a number
  } else {
    const double r = 1.0 / static_cast<double>(n - 1);
    for (uint32_t j = 0; j < n; ++j) g[j] = static_cast<double>(j) * r;
  }
  const double* b = brk.at(0);
  desc = b[0] > b[n - 1] ? 1 : 0;
}

double CoreHunt::look(const CoreVect<double>& brk, const CoreVect<double>& values, const CoreVect<int32_t>& stepw,
                      int32_t start, uint8_t desc, uint8_t nearest, double v) {
  const int32_t n = static_cast<int32_t>(brk.count());
  if (n == 0 || desc != 0) return 0;
  if (static_cast<int32_t>(values.count()) < n || static_cast<int32_t>(stepw.count()) < n) return 0;
  const double* b = brk.at(0);
  const double* y = values.at(0);
  const int32_t* st = stepw.at(0);
  const int32_t last = n - 1;

  double u = v;
  if (std::isnan(u) || u < b[0]) u = b[0];
  if (u > b[last]) u = b[last];

  // A start from another table is brought inside this one (below the last
  // breakpoint, so the search can still move).
  const int32_t top = last > 0 ? last - 1 : 0;
  int32_t c = start < 0 ? 0 : (start > top ? top : start);
  for (int32_t k = 0; k < n; ++k) {
    if (c == last) break;
    if (b[c] <= u && u <= b[c + 1]) break;
    c += b[c] <= u ? st[k] : -st[k];
    // Unsorted breakpoints or foreign steps may point past the ends.
    if (c < 0) c = 0;
    if (c > last) c = last;
  }

  if (c == last) {
    // No interval above the last breakpoint: its own value (a lone breakpoint
    // interpolates to 0).
    return nearest != 0 || n > 1 ? y[c] : 0.0;
  }
  if (nearest != 0) return u - b[c] <= b[c + 1] - u ? y[c] : y[c + 1];
  const double span = b[c + 1] - b[c];
  if (span == 0) return 0;
  return y[c] + (y[c + 1] - y[c]) * (u - b[c]) / span;
}
