#pragma once
// GuiTypes: the small value types of the editor's GUI layer: points,
// rectangles, colours, the frame transform, mouse buttons and modifiers,
// key codes and the results of the mouse handlers.
#include <algorithm>
#include <cstdint>

namespace tvgui {

struct Point {
  double x = 0.0;
  double y = 0.0;
  Point() = default;
  Point(double px, double py) : x(px), y(py) {}
  Point& offset(double dx, double dy) {
    x += dx;
    y += dy;
    return *this;
  }
  bool operator==(const Point&) const = default;
};

// Rect: left, top, right, bottom; a point on the left or top edge is
// inside, one on the right or bottom edge is not.
struct Rect {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;
  Rect() = default;
  Rect(double l, double t, double r, double b) : left(l), top(t), right(r), bottom(b) {}
  Rect(const Point& origin, double w, double h) : left(origin.x), top(origin.y), right(origin.x + w), bottom(origin.y + h) {}
  double getWidth() const { return right - left; }
  double getHeight() const { return bottom - top; }
  Point getTopLeft() const { return {left, top}; }
  bool isEmpty() const { return right <= left || bottom <= top; }
  bool pointInside(const Point& p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  Rect& offset(double dx, double dy) {
    left += dx, right += dx, top += dy, bottom += dy;
    return *this;
  }
  // bound: the intersection with `r` (empty when they do not meet).
  Rect& bound(const Rect& r) {
    left = std::max(left, r.left), top = std::max(top, r.top);
    right = std::max(left, std::min(right, r.right)), bottom = std::max(top, std::min(bottom, r.bottom));
    return *this;
  }
  // unite: the smallest rectangle holding both (an empty one adds nothing).
  Rect& unite(const Rect& r) {
    if (r.isEmpty()) return *this;
    if (isEmpty()) return *this = r;
    left = std::min(left, r.left), top = std::min(top, r.top);
    right = std::max(right, r.right), bottom = std::max(bottom, r.bottom);
    return *this;
  }
  bool rectOverlap(const Rect& r) const { return !Rect(*this).bound(r).isEmpty(); }
  bool operator==(const Rect&) const = default;
};

// Color: 8-bit red, green, blue and alpha.
struct Color {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 255;
  bool operator==(const Color&) const = default;
};

// Transform: x' = m11 x + m12 y + dx, y' = m21 x + m22 y + dy.
struct Transform {
  double m11 = 1.0, m12 = 0.0, m21 = 0.0, m22 = 1.0, dx = 0.0, dy = 0.0;
  Point transform(const Point& p) const { return {m11 * p.x + m12 * p.y + dx, m21 * p.x + m22 * p.y + dy}; }
  // inverse: the inverse transform (identity when this one is singular).
  Transform inverse() const {
    const double det = m11 * m22 - m12 * m21;
    if (det == 0.0) return {};
    Transform t;
    t.m11 = m22 / det, t.m12 = -m12 / det, t.m21 = -m21 / det, t.m22 = m11 / det;
    t.dx = -(t.m11 * dx + t.m12 * dy), t.dy = -(t.m21 * dx + t.m22 * dy);
    return t;
  }
};

// Mouse buttons and modifier keys, one bit each.
enum MouseButton : int32_t {
  kLButton = 1 << 1,
  kMButton = 1 << 2,
  kRButton = 1 << 3,
  kShift = 1 << 4,
  kControl = 1 << 5,
  kAlt = 1 << 6,
  kApple = 1 << 7,
  kButton4 = 1 << 8,
  kButton5 = 1 << 9,
  kDoubleClick = 1 << 10,
};
constexpr int32_t kAnyMouseButton = kLButton | kMButton | kRButton | kButton4 | kButton5;

// Results of the mouse handlers.
enum MouseResult : int32_t {
  kMouseEventNotImplemented = 0,
  kMouseEventHandled,
  kMouseEventNotHandled,
  kMouseDownEventHandledButDontNeedMovedOrUpEvents,
};

// Wheel axes.
enum WheelAxis : int32_t { kMouseWheelAxisX = 0, kMouseWheelAxisY };

// Virtual key codes of the keys the text editor handles; a printable key has
// virt 0 and its character.
enum VirtualKey : int32_t {
  VKEY_NONE = 0,
  VKEY_BACK,
  VKEY_DELETE,
  VKEY_LEFT,
  VKEY_RIGHT,
  VKEY_HOME,
  VKEY_END,
  VKEY_RETURN,
  VKEY_ESCAPE,
  VKEY_TAB,
  VKEY_UP,
  VKEY_DOWN,
};

// VstKeyCode: one key press: its character (0 for a virtual key), its
// virtual key and the modifiers held.
struct VstKeyCode {
  int32_t character = 0;
  int32_t virt = VKEY_NONE;
  int32_t modifier = 0;
};

}  // namespace tvgui
