#pragma once
// TextField: a one-line text field edited in place. Taking the focus opens
// the editor with the caret at the end; printable ASCII is inserted at the
// caret, Backspace and Delete remove, Left, Right, Home and End move it.
// Return or the loss of focus ends editing, and the listener is told.
// A click places the caret by the text widths of the font.
#include <cstdint>
#include <string>

#include "engine/editor/gui/Control.h"

namespace tvgui {

class TextField : public Control {
 public:
  TextField(const Rect& size, ControlListener* listener, int32_t tag, const std::string& text = "",
            Bitmap* background = nullptr);

  void setText(const std::string& t);
  const std::string& getText() const { return text_; }
  bool isEditing() const { return open_; }
  int32_t getCaret() const { return caret_; }
  void setFontSize(double s) { fontsize_ = s; }
  // textWidth: the width of a text in this field's font (cairo's toy font).
  double textWidth(const std::string& t) const;

  void draw(DrawContext& context) override;
  MouseResult onMouseDown(Point& where, const int32_t& buttons) override;
  int32_t onKeyDown(VstKeyCode& key) override;
  void takeFocus() override;
  void looseFocus() override;

 private:
  std::string text_;
  bool open_ = false;
  int32_t caret_ = 0;
  double fontsize_ = 12.0;
};

}  // namespace tvgui
