#pragma once
// CorePdct: pad control: an invisible control that only holds one axis of
// an XY pad (a value in 0..1 and a tag). It is never placed in a
// container; the pad tells the listener of its changes.
#include "engine/editor/gui/CControl.h"

class CorePdct : public tvgui::CControl {
 public:
  CorePdct(const tvgui::CRect& size, tvgui::IControlListener* listener, int32_t tag)
      : CControl(size, listener, tag, nullptr) {}
  // draw: nothing.
  void draw(tvgui::CDrawContext& /*context*/) override { setDirty(false); }
};
