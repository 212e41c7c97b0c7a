#include "engine/runtime/Pickers.h"

#include <cmath>

#include "engine/runtime/TableUtil.h"

namespace {

// Index of a table entry in the modes other than 0, clamped to the table
// before the conversion; `count` is at least 1.
uint32_t pickIndex(int32_t mode, uint32_t count, double x) {
  if (mode != 1) return 0;
  const double hundredths = (x * 100 * 10 + 0.5) * 0.1;
  if (!(hundredths >= 0)) return 0;  // negative or not a number
  const double last = static_cast<double>(count - 1);
  if (hundredths >= last) return count - 1;
  return static_cast<uint32_t>(hundredths);
}

// Index of the text nearest to position x (0 first, 1 last) in mode 0.
uint32_t nearestText(uint32_t count, double x) {
  if (std::isnan(x) || x < 0) return 0;
  const uint32_t b = count - 1;
  const double p = static_cast<double>(b) * x;
  const double whole = std::floor(p);
  if (!(whole < b)) return b;
  const auto i = static_cast<uint32_t>(whole);
  return p - whole < 0.5 ? i : i + 1;
}

}  // namespace

double tabpick(int32_t mode, const CoreVect<double>& table, double x) {
  const uint32_t n = table.count();
  if (n == 0) return 0;
  if (mode == 0) return tabnear(table, x);
  return *table.at(pickIndex(mode, n, x));
}

CoreStrg tabpicks(int32_t mode, const CoreVect<CoreStrg>& table, double x) {
  const uint32_t n = table.count();
  if (n == 0) return CoreStrg();
  const uint32_t i = mode == 0 ? nearestText(n, x) : pickIndex(mode, n, x);
  const CoreStrg& text = *table.at(i);
  return text.tagged() ? text : CoreStrg();
}

namespace pickers_detail {

uint16_t low16(double v) noexcept {
  if (std::isnan(v)) return 0;
  int32_t whole;
  if (v >= 2147483647.0) {
    whole = INT32_MAX;
  } else if (v <= -2147483648.0) {
    whole = INT32_MIN;
  } else {
    whole = static_cast<int32_t>(v);
  }
  return static_cast<uint16_t>(static_cast<uint32_t>(whole) & 0xFFFFu);
}

}  // namespace pickers_detail
