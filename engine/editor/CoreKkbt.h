#pragma once
// CoreKkbt: kick button (a momentary push button) that keeps its own bitmap
// and an alternative one, so its pair can show either on the same button.
#include "engine/editor/gui/CKickButton.h"

class CoreKkbt : public tvgui::CKickButton {
 public:
  // CoreKkbt: the stock push button with two stacked images of `bitmap`
  // (each half its height); `bitmap` is also the main bitmap.
  CoreKkbt(const tvgui::CRect& size, tvgui::IControlListener* listener, int32_t tag, tvgui::CBitmap* bitmap,
           const tvgui::CPoint& offset);
  // ~CoreKkbt: forgets the alternative and the main bitmap.
  ~CoreKkbt() override;
  CoreKkbt(const CoreKkbt&) = delete;
  CoreKkbt& operator=(const CoreKkbt&) = delete;

  // setal: set alternative: the bitmap is remembered (the old one
  // forgotten); null removes it.
  void setal(tvgui::CBitmap* bitmap);
  // shwal: show alternative: the background becomes the alternative bitmap,
  // or with false (or without one) the main bitmap.
  void shwal(bool alternative);
  tvgui::CBitmap* mainbm() const { return main_; }
  tvgui::CBitmap* altbm() const { return alt_; }

 private:
  tvgui::CBitmap* main_;
  tvgui::CBitmap* alt_ = nullptr;
};
