#pragma once
// CoreKkbt: kick button (a momentary push button) that keeps its own bitmap
// and an alternative one, so its pair can show either on the same button.
#include "engine/editor/gui/PushButton.h"

class CoreKkbt : public tvgui::PushButton {
 public:
  // CoreKkbt: the stock push button with two stacked images of `bitmap`
  // (each half its height); `bitmap` is also the main bitmap.
  CoreKkbt(const tvgui::Rect& size, tvgui::ControlListener* listener, int32_t tag, tvgui::Bitmap* bitmap,
           const tvgui::Point& offset);
  // ~CoreKkbt: forgets the alternative and the main bitmap.
  ~CoreKkbt() override;
  CoreKkbt(const CoreKkbt&) = delete;
  CoreKkbt& operator=(const CoreKkbt&) = delete;

  // setal: set alternative: the bitmap is remembered (the old one
  // forgotten); null removes it.
  void setal(tvgui::Bitmap* bitmap);
  // shwal: show alternative: the background becomes the alternative bitmap,
  // or with false (or without one) the main bitmap.
  void shwal(bool alternative);
  tvgui::Bitmap* mainbm() const { return main_; }
  tvgui::Bitmap* altbm() const { return alt_; }

 private:
  tvgui::Bitmap* main_;
  tvgui::Bitmap* alt_ = nullptr;
};
