#pragma once
// CorePdct: pad control: an invisible control that only holds one axis of
// an XY pad (a value in 0..1 and a tag). It is never placed in a
// container; the pad tells the listener of its changes.
#include "engine/editor/gui/Control.h"

class CorePdct : public tvgui::Control {
 public:
  CorePdct(const tvgui::Rect& size, tvgui::ControlListener* listener, int32_t tag)
      : Control(size, listener, tag, nullptr) {}
  // draw: nothing.
  void draw(tvgui::DrawContext& /*context*/) override { setDirty(false); }
};
