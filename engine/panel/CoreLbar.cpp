/*
 * Turns a level into a string of bar characters.
 */
#include "engine/panel/CoreLbar.h"

#include <string>

CoreStrg CoreLbar::text_(double x) const {
  if (!(x > 0.0) || steps < 1 || total < 1) return CoreStrg("");
  if (x > 1.0) x = 1.0;
  const auto a = static_cast<int32_t>(total * x);
  const int32_t count = a / steps;
  const int32_t rem = a % steps;
  std::string s(static_cast<std::size_t>(count), static_cast<char>(full & 0xFF));
  // With 6 steps a cell, 9 filled steps give one 20 and then 20 + 6 - 3 = 23.
  if (rem != 0) s.push_back(static_cast<char>((full + steps - rem) & 0xFF));
  return CoreStrg(s.c_str());
}
