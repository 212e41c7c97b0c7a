#include "engine/editor/CoreFrme.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/editor/gui/Control.h"
#include "engine/editor/gui/PopupMenu.h"
#include "engine/plugin/CorePmsg.h"
#include "engine/runtime/CoreLock.h"
#include "engine/vocabulary/Vocabulary.h"

using tvgui::Point;
using tvgui::Rect;

namespace {

// lastResult: a zone control's last popup result (-1 for a control that is
// not a menu: it never keeps a choice).
int32_t lastResult(tvgui::Control* c) {
  auto* m = dynamic_cast<tvgui::PopupMenu*>(c);
  return m != nullptr ? m->getLastResult() : -1;
}

}  // namespace

CoreFrme::CoreFrme(const Rect& size, void* parent, CorePpwr* plugin, bool wheelOff)
    : Frame(size), drawuse(&drawlk_), wheeloff_(wheelOff ? 1 : 0), plugin_(plugin) {
  parent_ = parent;
  CoreLock g(zonelk_);
  adzon(zonename(-1));
}

CoreFrme::~CoreFrme() {
  // The stock teardown first: no view may call a zone's control afterwards.
  close();
  removeAll(true);
  setBackground(nullptr);
  clzon();
}

CoreStrg CoreFrme::zonename(int32_t row) { return row < 0 ? CoreStrg(kwMENU) : CoreStrg(kwMENU) + CoreStrg(static_cast<int>(row)); }

CoreFzon* CoreFrme::adzon(const CoreStrg& name) { return zones_.insnm(name); }

void CoreFrme::clzon() {
  CoreLock g(zonelk_);
  zones_.delall();
}

CoreFzon* CoreFrme::zone(int32_t row) {
  CoreLock g(zonelk_);
  return zones_.findn(zonename(row));
}

void CoreFrme::take(CoreSema& s) {
  // Polled, never waited on: a busy refresh delays the caller in 1 ms steps.
  while (!s.tryac()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CoreFrme::lockViews() { take(*drawuse); }

void CoreFrme::unlockViews() { drawuse->relse(); }

void CoreFrme::drawRect(tvgui::DrawContext& context, const Rect& update) {
  take(*drawuse);
  Frame::drawRect(context, update);
  drawuse->relse();
}

void CoreFrme::send(const void* rec, int32_t id, int32_t size) {
  if (plugin_ != nullptr) CorePmsg::send(plugin_, id, rec, size);
}

void CoreFrme::setzn(int32_t row, tvgui::Control* control, int16_t x, int16_t y, int16_t w, int16_t h, bool cellMode) {
  const CoreStrg name = zonename(row);
  int32_t l = 0, t = 0;
  {
    CoreLock g(zonelk_);
    CoreFzon* z = zones_.findn(name);
    if (z == nullptr) z = adzon(name);
    z->control = control;
    if (control == nullptr) {
      z->ready = 0;
      return;
    }
    z->ready = 1;
    z->cellmode = cellMode ? 1 : 0;
    int32_t r, b;
    if (cellMode) {
      l = x * cellw + dleft, r = (x + w) * cellw + dleft;
      t = y * cellh + dtop, b = (y + h) * cellh + dtop;
    } else {
      l = x, r = x + w, t = y, b = y + h;
    }
    z->left = l, z->top = t, z->right = r, z->bottom = b;
  }
  // The control sits at the zone's corner, where its menu opens. It is a
  // view of the frame: moved under the draw lock (the zone lock is not held
  // with it), as the menu code calls this from the link worker.
  take(*drawuse);
  control->setViewSize(Rect(l, t, l, t), true);
  drawuse->relse();
}

void CoreFrme::enzon(int32_t row, bool enabled) {
  const CoreStrg name = zonename(row);
  CoreLock g(zonelk_);
  if (CoreFzon* z = zones_.findn(name)) z->enabled = enabled ? 1 : 0;
}

void CoreFrme::fire(tvgui::Control* control) {
  CoreLock m(menulk_);
  Point origin(0, 0);
  control->onMouseDown(origin, tvgui::kLButton);
}

bool CoreFrme::hitzn(const Point& where) {
  leftheld = 1;
  bool hit = false;
  const double x = where.x, y = where.y;
  // Pixel zones: every ready, bound and enabled zone under the pointer
  // fires, in name order; the zone lock is let go while a control runs.
  zonelk_.acqre();
  for (int32_t i = 0; i < zones_.count(); ++i) {
    CoreFzon* z = zones_.at(i);
    if (z == nullptr || !z->ready || z->control == nullptr || !z->enabled || z->cellmode || !z->inside(x, y)) continue;
    z->ready = 0;
    tvgui::Control* c = z->control;
    zonelk_.relse();
    fire(c);
    zonelk_.acqre();
    z->ready = 1;
    hit = true;
  }
  zonelk_.relse();

  // The display.
  if (dclicks && dleft <= x && x < dright && dtop <= y && y < dbottom) {
    // A cell size below 1 counts as 1: the column is divided by it.
    const int32_t col = (static_cast<int32_t>(x) - dleft) / std::max(1, cellw);
    const int32_t row = (static_cast<int32_t>(y) - dtop) / std::max(1, cellh);
    mspos();
    zonelk_.acqre();
    for (int32_t i = 0; i < zones_.count(); ++i) {
      CoreFzon* z = zones_.at(i);
      if (z == nullptr) continue;
      if (z->ready && z->control != nullptr && z->cellmode) {
        if (!z->inside(x, y)) continue;
        z->ready = 0;
        tvgui::Control* c = z->control;
        zonelk_.relse();
        fire(c);
        zonelk_.acqre();
        hit = true;
        // A menu that made a choice stays unarmed until it is set again.
        if (lastResult(c) == -1) z->ready = 1;
      } else if (z->control != nullptr && lastResult(z->control) == -1) {
        z->ready = 1;
      }
    }
    zonelk_.relse();
    if (!hit) {
      tracking = 1;
      const EvtqRec ev = CoreEvrc::click(col, row, lastx, lasty);
      send(&ev, CorePmsg::kEvent, CorePmsg::kEventSize);
    }
  }

  // The hot area.
  if (!hit && hleft <= x && x < hright && htop <= y && y < hbottom) {
    const EvtqRec ev = CoreEvrc::hot(CoreEvrc::kFromHotArea);
    send(&ev, CorePmsg::kEvent, CorePmsg::kEventSize);
  }
  return hit;
}

void CoreFrme::mspos() {
  Point p(0, 0);
  Point at;
  if (getPlatformFrame() != nullptr && getCurrentMouseLocation(at)) p = getTransform().transform(at);
  if (!leftheld) tracking = 0;
  // Truncated toward zero; a position outside the 32-bit range reads as 0.
  const auto trunc32 = [](double v) {
    return std::isfinite(v) && std::fabs(v) < 2147483648.0 ? static_cast<int32_t>(v) : 0;
  };
  lastx = trunc32(p.x);
  lasty = trunc32(p.y);
  CorePmrc rec;
  rec.x = lastx;
  rec.y = lasty;
  rec.left = leftheld;
  send(&rec, CorePmsg::kMouse, CorePmsg::kMouseSize);
}

tvgui::MouseResult CoreFrme::onMouseDown(Point& where, const int32_t& buttons) {
  hitzn(where);
  return Frame::onMouseDown(where, buttons);
}

bool CoreFrme::whlzn(const Point&, int32_t, double distance) {
  if (wheeloff_) return false;
  const EvtqRec ev = CoreEvrc::wheel(CorePmsg::steps(distance));
  send(&ev, CorePmsg::kEvent, CorePmsg::kEventSize);
  return false;
}

bool CoreFrme::onWheel(const Point& where, const tvgui::WheelAxis& axis, const float& distance,
                       const int32_t& buttons) {
  if (!wheeloff_) whlzn(where, axis, distance);
  return Frame::onWheel(where, axis, distance, buttons);
}

bool CoreFrme::onWheel(const Point& where, const float& distance, const int32_t&) {
  if (!wheeloff_) whlzn(where, 0, distance);
  return false;
}

void CoreFrme::idle() {
  if (tracking) {
    const int32_t b = getPlatformFrame() != nullptr ? getCurrentMouseButtons() : 0;
    // Modifier keys do not matter; a second mouse button ends the drag.
    leftheld = (b & tvgui::kAnyMouseButton) == tvgui::kLButton ? 1 : 0;
    mspos();
  }
  Frame::idle();
}
