/*
 * Gives the scope views their common ground: geometry, layers, the draw lock, clipped copying and
 * the reading of feeds. The constructor fixes the inner area and prepares the level curve; a
 * derived view then makes its layers and calls adopt() last. A draw belongs between enter() and
 * leave(), which hold drawlock_ across it, the same lock the destructor takes before dropping the
 * layers. paint() and backdrop() leave their layer open for more drawing, so the caller must end
 * it, while mkclear() and foreground() end theirs themselves.
 */
#include "engine/editor/CoreScfm.h"

#include <algorithm>
#include <cmath>

#include "engine/editor/CoreSvrs.h"
#include "engine/editor/gui/Bitmap.h"
#include "engine/modulation/CoreXybf.h"
#include "engine/runtime/CoreHunt.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/ListUtil.h"

using tvgui::Point;
using tvgui::Rect;

namespace {

// whole: trunc(v) as an int32, 0 for a value that is not finite, limits kept.
int32_t whole(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483647.0, 2147483647.0));
}

// The limits are symmetric, so a result can be negated without overflow.
int32_t narrow(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -2147483647, 2147483647)); }

}  // namespace

CoreScfm::CoreScfm(CoreStrg name, const Rect& size, tvgui::ViewContainer* parent, const CoreStrg& slope,
                   int32_t marginx, int32_t marginy, bool frames)
    : View(size), name_(name), parent_(parent), mx_(marginx), my_(marginy), frames_(frames), pool_(new CorePool()) {
  x0_ = narrow(int64_t{whole(size.left)} + mx_);
  y0_ = narrow(int64_t{whole(size.top)} + my_);
  // Worked out in 64 bits so that the doubled margin cannot overflow. A width of 200 with a margin
  // of 4 leaves 192; margins wider than the view give a negative size, for which mklayer() makes
  // no layer.
  w_ = narrow(int64_t{whole(size.right - size.left)} - 2 * int64_t{mx_});
  h_ = narrow(int64_t{whole(size.bottom - size.top)} - 2 * int64_t{my_});
  numlist(slope, slope_);
  // Reads slope_, so it has to follow numlist().
  CoreHunt::init(slope_, grid_, stepw_, start_, desc_);
}

CoreScfm::~CoreScfm() {
  {
    CoreLock guard(drawlock_);
    // view_ only borrows the layers that layers_ owns, so the borrowed pointers go first.
    view_.clear();
    layers_.clear();
    // The parent dropped its reference before this runs; a parent still
    // listing the view only forgets the pointer.
    if (parent_ != nullptr) parent_->removeView(this, false);
    closing_ = true;
  }
}

void CoreScfm::adopt() {
  remember();
  if (parent_ != nullptr) parent_->addView(this);
}

double CoreScfm::level(double db) const {
  const double p = CoreHunt::look(slope_, grid_, stepw_, start_, desc_, 0, db);
  return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
}

// The floor joins the formula without a jump, as 20 * log10(1e-50) is -1000.
double CoreScfm::decibel(double v) { return v >= 1e-50 ? 20.0 * std::log10(v) : -1000.0; }

tvgui::OffscreenContext* CoreScfm::mklayer(int32_t w, int32_t h) {
  if (w < 1 || h < 1) return nullptr;
  // The raw pointer handed out stays valid as layers_ grows, because the vector moves the
  // unique_ptrs and not the contexts.
  layers_.emplace_back(tvgui::createOffscreenContext(Point(w, h), 1.0));
  return layers_.back().get();
}

tvgui::OffscreenContext* CoreScfm::mkclear(int32_t w, int32_t h) {
  tvgui::OffscreenContext* l = mklayer(w, h);
  if (l == nullptr) return nullptr;
  l->beginDraw();
  l->clearRect(Rect(0, 0, w, h));
  l->endDraw();
  return l;
}

bool CoreScfm::enter(tvgui::DrawContext& context) {
  drawlock_.acqre();
  // Tested only once the lock is held, since the destructor sets closing_ under the same lock. On
  // true the lock stays held, so the caller must reach leave().
  if (closing_) {
    drawlock_.relse();
    return false;
  }
  if (frames_) {
    const Rect& r = getViewSize();
    context.setDrawMode(tvgui::kAntiAliasing);
    context.setFrameColor(kWhite);
    context.setLineWidth(2.0);
    context.drawLine({r.left, r.top}, {r.right, r.top});
    context.drawLine({r.right, r.top}, {r.right, r.bottom});
    context.drawLine({r.left, r.bottom}, {r.right, r.bottom});
    context.drawLine({r.left, r.bottom}, {r.left, r.top});
  }
  return true;
}

void CoreScfm::leave() {
  setDirty(false);
  drawlock_.relse();
}

void CoreScfm::blit(tvgui::DrawContext& dst, const Rect* bounds, tvgui::OffscreenContext* src, Rect dest, Point offset) {
  if (src == nullptr) return;
  if (!std::isfinite(dest.left) || !std::isfinite(dest.top) || !std::isfinite(dest.right) || !std::isfinite(dest.bottom) ||
      !std::isfinite(offset.x) || !std::isfinite(offset.y))
    return;
  // The source rectangle within the layer.
  if (offset.x < 0) dest.left -= offset.x, offset.x = 0;
  // A negative offset asks for pixels before the layer's edge, so the destination starts later
  // instead: offset -3 with dest.top 0 becomes offset 0 with dest.top 3.
  if (offset.y < 0) dest.top -= offset.y, offset.y = 0;
  // Limits the far edges to the pixels the source still has: a layer 100 wide read from offset 90
  // fills at most 10 columns.
  dest.right = std::min(dest.right, dest.left + (src->getWidth() - offset.x));
  dest.bottom = std::min(dest.bottom, dest.top + (src->getHeight() - offset.y));
  // The destination rectangle within the bounds.
  if (bounds != nullptr) {
    // Cutting a near edge moves the offset by the same amount, so the remaining pixels keep their
    // place: dest.left -5 against a bound of 0 skips 5 source columns. The far edges below are
    // absolute positions and need no such shift.
    if (dest.left < bounds->left) offset.x += bounds->left - dest.left, dest.left = bounds->left;
    if (dest.top < bounds->top) offset.y += bounds->top - dest.top, dest.top = bounds->top;
    dest.right = std::min(dest.right, bounds->right);
    dest.bottom = std::min(dest.bottom, bounds->bottom);
  }
  if (dest.right <= dest.left || dest.bottom <= dest.top) return;
  dst.drawBitmap(*src->getBitmap(), dest, offset, 1.0f);
}

void CoreScfm::blit(tvgui::OffscreenContext* dst, tvgui::OffscreenContext* src, const Rect& dest, const Point& offset) {
  if (dst == nullptr) return;
  const Rect bounds(0, 0, dst->getWidth(), dst->getHeight());
  blit(*dst, &bounds, src, dest, offset);
}

void CoreScfm::strkln(tvgui::DrawContext& c, const tvgui::Path& p, tvgui::Color colour, int32_t size) {
  c.setDrawMode(tvgui::kAntiAliasing);
  c.setLineCap(tvgui::kLineCapRound);
  c.setLineWidth(size);
  c.setFrameColor(colour);
  c.drawGraphicsPath(p, tvgui::kDrawStroked);
}

void CoreScfm::fillcl(tvgui::DrawContext& c, const tvgui::Path& p, tvgui::Color fill, bool gradon,
                      tvgui::Color from, tvgui::Color to, const Point& start, const Point& end) {
  c.setDrawMode(tvgui::kAntiAliasing);
  if (gradon) {
    c.fillLinearGradient(p, tvgui::Gradient(from, to), start, end);
  } else {
    c.setFillColor(fill);
    c.drawGraphicsPath(p, tvgui::kDrawFilled);
  }
}

void CoreScfm::still(tvgui::OffscreenContext* dst, tvgui::Bitmap* bitmap, const Rect& dest) {
  if (dst != nullptr && bitmap != nullptr) bitmap->draw(*dst, dest, Point(0, 0), 1.0f);
}

void CoreScfm::paint(tvgui::OffscreenContext* l, tvgui::Color colour) const {
  if (l == nullptr) return;
  l->beginDraw();
  l->setDrawMode(tvgui::kAliasing);
  l->setFillColor(colour);
  l->drawRect(inner(), tvgui::kDrawFilled);
}

void CoreScfm::backdrop(tvgui::OffscreenContext* comp, bool clear, tvgui::OffscreenContext* background) const {
  if (comp == nullptr) return;
  comp->beginDraw();
  if (clear)
    comp->clearRect(inner());
  else
    blit(comp, background, inner(), Point(0, 0));
}

void CoreScfm::foreground(tvgui::OffscreenContext* fg, tvgui::Bitmap* bitmap, const Point& at, tvgui::Color top,
                          tvgui::Color bottom) const {
  if (fg == nullptr) return;
  fg->beginDraw();
  if (bitmap != nullptr) {
    fg->clearRect(inner());
    bitmap->draw(*fg, Rect(at.x, at.y, at.x + bitmap->getWidth(), at.y + bitmap->getHeight()), Point(0, 0), 1.0f);
  } else {
    CoreSvrs r(w_, h_);
    r.grdnt(top, bottom);
    r.drwrn(*fg, inner(), Point(0, 0));
  }
  fg->endDraw();
}

int32_t CoreScfm::take(CoreSfed2& feed, std::vector<double> series[2], int32_t count[2], int32_t& c) {
  c = 0;
  auto* buf = dynamic_cast<CoreXybf*>(feed.producer.get());
  if (buf == nullptr) return -1;
  const int32_t k = buf->first();
  if (k >= 0) c = buf->take_();
  // A block from another slot is dropped here, though c still reports its count. Only slot k's
  // series and count change below, so the other slot keeps its last block.
  if (c <= 0 || (k != 0 && k != 1)) return -1;
  count[k] = c;
  series[k].assign(buf->output(), buf->output() + c);
  return k;
}
