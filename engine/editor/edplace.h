#pragma once
// edplace: the editor's small placement routines: integer points and
// rectangles as the skin gives them, set, offset and made from corners, and
// their conversion to the GUI layer's double point and rectangle.
#include <algorithm>
#include <cstdint>

#include "engine/editor/gui/GuiTypes.h"

// EdPoint / EdRect: an integer point; an integer rectangle (left, top,
// right, bottom).
struct EdPoint {
  int32_t x = 0, y = 0;
};
struct EdRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// ptset / ptoff: point set; point offset.
inline void ptset(EdPoint& p, int32_t x, int32_t y) { p.x = x, p.y = y; }
inline void ptoff(EdPoint& p, int32_t dx, int32_t dy) { p.x += dx, p.y += dy; }
// rcset: rectangle set.
inline void rcset(EdRect& r, int32_t l, int32_t t, int32_t rt, int32_t b) { r.left = l, r.top = t, r.right = rt, r.bottom = b; }
// rccrn: rectangle from corners: the smaller coordinates left and top.
inline EdRect rccrn(const EdPoint& a, const EdPoint& b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}
// rchof: horizontal offset of a rectangle.
inline void rchof(EdRect& r, int32_t dx) { r.left += dx, r.right += dx; }
// todbl: the GUI layer's point or rectangle.
inline tvgui::Point todbl(const EdPoint& p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }
inline tvgui::Rect todbl(const EdRect& r) {
  return {static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(r.right),
          static_cast<double>(r.bottom)};
}
