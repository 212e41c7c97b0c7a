#include "engine/editor/colorrgb.h"

#include <cmath>

#include "engine/runtime/CoreVect.h"
#include "engine/runtime/ListUtil.h"

namespace {

// byte: the low 8 bits of trunc(v), computed in double so that any finite
// value has a defined result.
uint8_t byte(double v) {
  if (!std::isfinite(v)) return 0;
  double m = std::fmod(std::trunc(v), 256.0);
  if (m < 0) m += 256.0;
  return static_cast<uint8_t>(m);
}

}  // namespace

tvgui::Color colorrgb(const CoreStrg& text) {
  CoreVect<double> n;
  numlist(text, n);
  tvgui::Color c{0, 0, 0, 255};
  if (n.count() >= 3) {
    c.red = byte(*n.at(0)), c.green = byte(*n.at(1)), c.blue = byte(*n.at(2));
    if (n.count() == 4) c.alpha = byte(*n.at(3));
  }
  return c;
}
