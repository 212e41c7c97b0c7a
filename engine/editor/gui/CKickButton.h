#pragma once
// CKickButton: value 1 while the left button is held on it (0 when the
// pointer leaves it, 1 again when it returns), 0 at release. The bitmap
// holds two stacked images: up above, down below.
#include "engine/editor/gui/CControl.h"

namespace tvgui {

class CKickButton : public CControl {
 public:
  CKickButton(const CRect& size, IControlListener* listener, int32_t tag, double frameHeight, CBitmap* bitmap,
              const CPoint& offset = CPoint());
  void draw(CDrawContext& context) override;
  CMouseEventResult onMouseDown(CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseMoved(CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, const int32_t& buttons) override;

 private:
  double height_;
  bool held_ = false;
};

}  // namespace tvgui
