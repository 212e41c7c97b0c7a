#include "engine/editor/CoreKkbt.h"

#include "engine/editor/gui/CBitmap.h"

CoreKkbt::CoreKkbt(const tvgui::CRect& size, tvgui::IControlListener* listener, int32_t tag, tvgui::CBitmap* bitmap,
                   const tvgui::CPoint& offset)
    : CKickButton(size, listener, tag, bitmap != nullptr ? bitmap->getHeight() / 2 : 0.0, bitmap, offset),
      main_(bitmap) {
  if (main_ != nullptr) main_->remember();
}

CoreKkbt::~CoreKkbt() {
  setal(nullptr);
  if (main_ != nullptr) main_->forget();
}

void CoreKkbt::setal(tvgui::CBitmap* bitmap) {
  if (bitmap != nullptr) bitmap->remember();
  if (alt_ != nullptr) alt_->forget();
  alt_ = bitmap;
}

void CoreKkbt::shwal(bool alternative) { setBackground(alternative && alt_ != nullptr ? alt_ : main_); }
