/*
 * Edits one line of text, with open_ deciding whether clicks and keys may change anything. A click
 * asks the frame for the focus; takeFocus opens the editor, and looseFocus closes it and reports
 * the value. Drawing, clicks and keys share caret_, a byte index into text_ that runs from 0 to
 * its size.
 */
#include "engine/editor/gui/TextField.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "engine/editor/gui/DrawContext.h"
#include "engine/editor/gui/Frame.h"

namespace tvgui {
namespace {
constexpr double kInset = 2.0;
}  // namespace

TextField::TextField(const Rect& size, ControlListener* listener, int32_t tag, const std::string& text,
                     Bitmap* background)
    : Control(size, listener, tag, background), text_(text) {}

void TextField::setText(const std::string& t) {
  text_ = t;
  // A shorter text pulls the caret back to its end: caret 5 with "abc" becomes 3. Otherwise the
  // next insert at the caret would throw std::out_of_range.
  caret_ = std::min<int32_t>(caret_, static_cast<int32_t>(text_.size()));
  setDirty(true);
}

// Measures on a throwaway 1 by 1 surface, so it also works outside a draw. The advance is used
// rather than the inked width because it counts trailing spaces, which keeps the caret moving
// after a typed space.
double TextField::textWidth(const std::string& t) const {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* c = cairo_create(s);
  cairo_select_font_face(c, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(c, fontsize_);
  cairo_text_extents_t e;
  cairo_text_extents(c, t.c_str(), &e);
  cairo_destroy(c);
  cairo_surface_destroy(s);
  return e.x_advance;
}

void TextField::draw(DrawContext& context) {
  View::draw(context);
  context.setFontSize(fontsize_);
  context.drawString(text_, Point(size_.left + kInset, size_.bottom - kInset - 1));
  if (open_) {
    const double x = size_.left + kInset + textWidth(text_.substr(0, static_cast<std::size_t>(caret_)));
    context.drawLine(Point(x, size_.top + kInset), Point(x, size_.bottom - kInset));
  }
  setDirty(false);
}

MouseResult TextField::onMouseDown(Point& where, const int32_t& buttons) {
  if ((buttons & kLButton) == 0) return kMouseEventNotHandled;
  if (frame_ != nullptr) frame_->setFocusView(this);
  // Tested after the focus request, so a click that opened the editor also places the caret.
  if (!open_) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  // The caret goes to the character boundary nearest the click.
  const double x = where.x - size_.left - kInset;
  int32_t best = 0;
  double bestd = 1e300;
  for (std::size_t i = 0; i <= text_.size(); ++i) {
    const double d = std::abs(textWidth(text_.substr(0, i)) - x);
    // Strictly less, so a tie keeps the left boundary: with boundaries at 0 and 8, a click at 4
    // gives caret 0.
    if (d < bestd) bestd = d, best = static_cast<int32_t>(i);
  }
  caret_ = best;
  setDirty(true);
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

int32_t TextField::onKeyDown(VstKeyCode& key) {
  if (!open_) return -1;
  const auto at = static_cast<std::size_t>(caret_);
  switch (key.virt) {
    case VKEY_BACK:
      if (caret_ > 0) text_.erase(at - 1, 1), --caret_;
      break;
    case VKEY_DELETE:
      if (at < text_.size()) text_.erase(at, 1);
      break;
    case VKEY_LEFT:
      if (caret_ > 0) --caret_;
      break;
    case VKEY_RIGHT:
      if (at < text_.size()) ++caret_;
      break;
    case VKEY_HOME: caret_ = 0; break;
    case VKEY_END: caret_ = static_cast<int32_t>(text_.size()); break;
    case VKEY_RETURN:
      // When the frame has this field as its focus view, editing ends through the frame, so its
      // record of the focus changes too.
      if (frame_ != nullptr && frame_->getFocusView() == this)
        frame_->setFocusView(nullptr);
      else
        looseFocus();
      return 1;
    case VKEY_NONE:
      if (key.character < 0x20 || key.character > 0x7E) return -1;
      text_.insert(at, 1, static_cast<char>(key.character));
      ++caret_;
      break;
    default: return -1;
  }
  // Keys that had nothing to do, such as Left at caret 0, also arrive here and count as used.
  setDirty(true);
  return 1;
}

void TextField::takeFocus() {
  open_ = true;
  caret_ = static_cast<int32_t>(text_.size());
  beginEdit();
  setDirty(true);
}

void TextField::looseFocus() {
  // Makes a repeated call do nothing. As open_ is cleared before the listener is told, a call from
  // inside valueChanged returns here as well.
  if (!open_) return;
  open_ = false;
  setDirty(true);
  valueChanged();
  endEdit();
}

}  // namespace tvgui
