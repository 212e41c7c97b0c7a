/*
 * Paints one value as a frame of a glyph strip by shifting the source point down the background
 * bitmap. Showing attaches the cell before its strip, and release detaches both before giving up
 * the reference.
 */
#include "engine/editor/CoreFont.h"

#include <algorithm>

#include "engine/editor/ViewHold.h"
#include "engine/editor/gui/DrawContext.h"

CoreFont::CoreFont(const tvgui::Rect& size, tvgui::ControlListener* listener, int32_t tag, int32_t frames,
                   double frameHeight, CoreBitm* strip, CoreHndl<CoreFrme> container, bool addNow)
    : StripView(size, listener, tag, frames, frameHeight, strip), container_(std::move(container)), strip_(strip) {
  if (strip_ != nullptr) strip_->remember();
  if (addNow) add();
}

CoreFont::~CoreFont() {
  hidec();
  setBackground(nullptr);
  if (strip_ != nullptr) strip_->forget();
}

void CoreFont::add() {
  if (added_) return;
  added_ = 1;
  viewhold::place(container_.get(), this);
}

void CoreFont::release() {
  hidec();
  if (added_) viewhold::unplace(container_.get(), this);
  added_ = 0;
  container_.reset();
  // Comes last because dropping the reference may destroy the cell, and no member may be touched
  // after that.
  forget();
}

void CoreFont::showc() {
  if (shown_) return;
  add();
  setBackground(strip_);
  shown_ = 1;
}

void CoreFont::hidec() {
  if (!shown_) return;
  setBackground(nullptr);
  shown_ = 0;
}

int32_t CoreFont::glyph(double value, int32_t frames) {
  const int32_t n = std::max(1, frames);
  if (!(value > 0.0)) return 0;  // below 0 or not a number
  // With 10 frames, 0.35 gives 3, while 1.0 gives 10 and is capped at 9. Capping before the cast
  // keeps huge values within int32_t.
  return static_cast<int32_t>(std::min(value * n, static_cast<double>(n - 1)));
}

void CoreFont::draw(tvgui::DrawContext& context) {
  if (!shown_) return;
  if (background_ != nullptr) {
    const tvgui::Point at(backoffset_.x, backoffset_.y + height_ * glyph(getValue(), frames_));
    background_->draw(context, size_, at, 1.0f);
  }
  setDirty(false);
}
