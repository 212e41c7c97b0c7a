/*
 * Switches a button's background between two bitmaps, holding a reference on each until it is
 * replaced or the button is destroyed.
 */
#include "engine/editor/CoreKkbt.h"

#include "engine/editor/gui/Bitmap.h"

CoreKkbt::CoreKkbt(const tvgui::Rect& size, tvgui::ControlListener* listener, int32_t tag, tvgui::Bitmap* bitmap,
                   const tvgui::Point& offset)
    : PushButton(size, listener, tag, bitmap != nullptr ? bitmap->getHeight() / 2 : 0.0, bitmap, offset),
      main_(bitmap) {
  if (main_ != nullptr) main_->remember();
}

CoreKkbt::~CoreKkbt() {
  setal(nullptr);
  if (main_ != nullptr) main_->forget();
}

void CoreKkbt::setal(tvgui::Bitmap* bitmap) {
  // Remembering before forgetting keeps the bitmap alive when the one already set is passed again.
  if (bitmap != nullptr) bitmap->remember();
  if (alt_ != nullptr) alt_->forget();
  alt_ = bitmap;
}

void CoreKkbt::shwal(bool alternative) { setBackground(alternative && alt_ != nullptr ? alt_ : main_); }
