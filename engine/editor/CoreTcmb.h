#pragma once
// CoreTcmb: text control movie bitmap: one digit of a numeric display, the
// glyph frame of its character; a click on it opens the display's text
// entry.
#include "engine/editor/gui/StripView.h"
#include "engine/runtime/CoreHndl.h"

class CoreTcte;

class CoreTcmb : public tvgui::StripView {
 public:
  using tvgui::StripView::StripView;
  ~CoreTcmb() override;

  // sette: set text entry: the entry a click opens (an empty handle: none).
  void sette(const CoreHndl<CoreTcte>& entry);
  CoreTcte* entry() const { return entry_.get(); }

  // onMouseDown: any button shows the text entry and gives it the frame's
  // focus (the digit takes no further events of that click); without an
  // entry in a frame the click is not handled.
  tvgui::MouseResult onMouseDown(tvgui::Point& where, const int32_t& buttons) override;

 private:
  CoreHndl<CoreTcte> entry_;
};
