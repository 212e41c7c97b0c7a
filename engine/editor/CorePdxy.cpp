#include "engine/editor/CorePdxy.h"

#include <algorithm>
#include <cmath>

#include "engine/editor/gui/Bitmap.h"
#include "engine/editor/gui/DrawContext.h"

using tvgui::Point;
using tvgui::Rect;

namespace {

// unitPos: a position's share of an axis of `length` pixels from `origin`:
// at most 1, then at least 0 (0 for a position that is not a number and on
// an axis shorter than a pixel).
double unitPos(double at, double origin, double length) {
  if (!(length >= 1.0)) return 0.0;
  double u = (at - origin) / length;
  u = u > 1.0 ? 1.0 : u;
  return u >= 0.0 ? u : 0.0;
}

}  // namespace

CorePdxy::CorePdxy(const Rect& size, const Rect& area, tvgui::ControlListener* listener, int32_t xtag,
                   int32_t ytag, tvgui::Bitmap* handle, CoreHndl<CoreFrme> frame, int32_t maptag, int32_t columns,
                   int32_t rows)
    : View(size),
      handle_(handle),
      x_(new CorePdct(size, listener, xtag)),
      y_(new CorePdct(size, listener, ytag)),
      owner_(frame),
      left_(area.left),
      top_(area.top),
      width_(area.right - area.left),
      height_(area.bottom - area.top),
      columns_(columns),
      rows_(rows) {
  if (maptag >= 0) map_ = new CorePdct(size, listener, maptag);
  if (handle_ != nullptr) handle_->remember();
  setBackground(nullptr);
}

CorePdxy::~CorePdxy() {
  for (CorePdct* a : {map_, x_, y_})
    if (a != nullptr) a->forget();
  if (handle_ != nullptr) handle_->forget();
}

void CorePdxy::attached(tvgui::Frame* frame) {
  View::attached(frame);
  // The axes share the pad's frame, so their listener calls wait in its
  // queue until the event's guarded section ends.
  for (CorePdct* a : {map_, x_, y_})
    if (a != nullptr) a->attached(frame);
}

void CorePdxy::removed() {
  for (CorePdct* a : {map_, x_, y_}) {
    if (a == nullptr) continue;
    if (frame_ != nullptr) frame_->viewRemoved(a);
    a->removed();
  }
  View::removed();
}

void CorePdxy::seten(bool on) {
  if (enabled_ == (on ? 1 : 0)) return;
  enabled_ = on ? 1 : 0;
  setDirty(true);
}

void CorePdxy::draw(tvgui::DrawContext& context) {
  setDirty(false);
  if (enabled_ == 0 || handle_ == nullptr) return;
  const double cx = std::trunc(x_->getValue() * width_) + left_;
  const double cy = std::trunc(y_->getValue() * height_) + top_;
  const double w = handle_->getWidth(), h = handle_->getHeight();
  const Rect r(cx - w / 2, cy - h / 2, cx - w / 2 + w, cy - h / 2 + h);
  handle_->draw(context, r, Point(0, 0), 1.0f);
}

double CorePdxy::mapvl(double x, double y) const {
  const int64_t cells = static_cast<int64_t>(columns_) * rows_;
  if (columns_ < 1 || rows_ < 1 || cells < 2) return 0.0;
  const double col = std::min(std::trunc((columns_ * x * 10 + 0.5) * 0.1), columns_ - 1.0);
  const double row = std::min(std::trunc((rows_ * y * 10 + 0.5) * 0.1), rows_ - 1.0);
  return (row * columns_ + col) / static_cast<double>(cells - 1);
}

void CorePdxy::setps(const Point& where, int32_t buttons) {
  if ((buttons & tvgui::kLButton) == 0 || enabled_ == 0) return;
  const double x = unitPos(where.x, left_, width_);
  const double y = unitPos(where.y, top_, height_);
  x_->setValue(static_cast<float>(x));
  y_->setValue(static_cast<float>(y));
  if (map_ != nullptr) {
    map_->setValue(mapvl(x, y));
    map_->valueChanged();
  }
  x_->valueChanged();
  y_->valueChanged();
}

tvgui::MouseResult CorePdxy::onMouseDown(Point& where, const int32_t& buttons) {
  dragging_ = 1;
  setps(where, buttons & tvgui::kAnyMouseButton);
  // The pad takes the moves and the release of this press.
  return tvgui::kMouseEventHandled;
}

tvgui::MouseResult CorePdxy::onMouseUp(Point&, const int32_t&) {
  dragging_ = 0;
  return tvgui::kMouseEventHandled;
}

tvgui::MouseResult CorePdxy::onMouseMoved(Point& where, const int32_t& buttons) {
  // Off the pad nothing changes; coming back with the left button still
  // held carries on.
  if (!hitTest(where)) return tvgui::kMouseEventHandled;
  // During a drag the buttons held now count, not those of the event.
  const int32_t held = dragging_ != 0 ? (owner_.valid() ? owner_->getCurrentMouseButtons() : 0) : buttons;
  if ((held & tvgui::kAnyMouseButton) == tvgui::kLButton) {
    dragging_ = 1;
    setps(where, tvgui::kLButton);
  } else {
    dragging_ = 0;
  }
  return tvgui::kMouseEventHandled;
}
