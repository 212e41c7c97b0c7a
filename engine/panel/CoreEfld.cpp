/*
 * Edits one fixed-width text in two copies: the working text, which keys change and the screen
 * shows, and the committed text, which an edit without changes falls back to. A press sets the
 * cursor and starts the edit, key codes are then applied to a blank-padded buffer, and ending a
 * changed edit normalises numeric text. takvl compares the two copies afterwards, so a caller
 * learns of a typed value once.
 */
#include "engine/panel/CoreEfld.h"

#include <cstdio>
#include <new>
#include <string>

#include "engine/runtime/TextUtil.h"

// Resets the hit rectangle to the drawn cells, so a hitat call holds only when it comes after
// place.
void CoreEfld::place(int16_t x, int16_t y, int16_t width, bool clear, int16_t type) {
  x_ = hx_ = x;
  y_ = hy_ = y;
  width_ = hw_ = width;
  hh_ = 1;
  clear_ = clear ? 1 : 0;
  type_ = type;
  area_ = CoreTxta::kBody;
  carea_ = CoreTxta::kTitle;
  hidden_ = 0;
}

void CoreEfld::hitat(int16_t x, int16_t y) noexcept {
  hx_ = x;
  hy_ = y;
  hw_ = 4;
  hh_ = 2;
}

// Both copies end up equal here, so takvl doesn't report a value set by the program as if it had
// been typed.
void CoreEfld::settx(const CoreStrg& text) {
  if (editing_ != 0) return;
  text_ = text;
  if (nrmlz())
    committed_ = text_;
  else
    text_ = committed_;
}

void CoreEfld::setin(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%i", v);
  settx(CoreStrg(v == 0 ? "0" : b));
}

void CoreEfld::setdb(double v) {
  char b[64];
  // %G keeps six significant digits: 1234567.0 becomes "1.23457E+06".
  std::snprintf(b, sizeof b, "%G", v);
  settx(CoreStrg(v == 0.0 ? "0" : b));
}

bool CoreEfld::nrmlz() {
  try {
    char b[64];
    if (type_ == kInteger) {
      const int v = text_.trim().toint();
      std::snprintf(b, sizeof b, "%i", v);
      // The trailing blank keeps a zero apart from the "0" that drawf skips; setin(0) on an
      // integer field passes "0" and ends up here as "0 ".
      text_ = CoreStrg(v != 0 ? b : "0 ");
    } else if (type_ == kDecimal) {
      const double v = text_.trim().todbl();
      std::snprintf(b, sizeof b, "%G", v);
      text_ = CoreStrg(v != 0.0 ? b : "0 ");  // a NaN counts as non-zero
    }
    return true;
  } catch (const std::bad_alloc&) {
    text_ = committed_;
    return false;
  }
}

void CoreEfld::edits(bool on) {
  if (on) {
    if (clear_ != 0) text_ = CoreStrg("");
    changed_ = 0;
    insert_ = 0;
  } else if (changed_ != 0) {
    nrmlz();
  } else {
    text_ = committed_;
  }
  editing_ = on ? 1 : 0;
}

void CoreEfld::store(char* buf, char c, bool replace) {
  const int w = width_;
  if (insert_ == 0) {
    buf[cursor_] = replace && c == '_' ? '-' : c;
  } else {
    // Insert mode needs a blank last cell, otherwise the key is dropped and the cursor stays. With
    // width 4, "AB  " and the cursor at 1, X gives "AXB " and the cursor moves to 2.
    if (buf[w - 1] != ' ') return;  // full: nothing is pushed out
    for (int i = w - 1; i > cursor_; --i) buf[i] = buf[i - 1];
    buf[cursor_] = c;
  }
  ++cursor_;
}

void CoreEfld::typed(char* buf, uint8_t key) {
  const char c = static_cast<char>(key);
  switch (type_) {
    case kText:
      changed_ = 1;
      store(buf, c, true);
      break;
    case kInteger:
      if (c < '0' || c > '9') break;
      changed_ = 1;
      buf[cursor_++] = c;
      break;
    case kDecimal: {
      changed_ = 1;
      char d = c;
      if (d == ',' || d == ' ') d = '.';
      if (d == 'N' || d == 'n') d = '-';
      if ((d >= '0' && d <= '9') || d == '+' || d == '-' || d == '.') store(buf, d, false);
      break;
    }
    default: break;
  }
}

void CoreEfld::keyin(const CoreStrg& keys) {
  const int w = width_;
  if (keys.size() == 0 || w < 1) return;
  std::string buf(text_.text(), static_cast<std::size_t>(text_.size() < w ? text_.size() : w));
  // Padding to the full width lets the cases below index any cell up to w - 1 without a length
  // check.
  buf.resize(static_cast<std::size_t>(w), ' ');
  if (cursor_ < 0 || cursor_ >= w) cursor_ = 0;
  char* b = buf.data();
  const char* k = keys.text();
  for (int32_t i = 0; i < keys.size(); ++i) {
    const auto key = static_cast<uint8_t>(k[i]);
    switch (key) {
      case kBack:
        if (cursor_ > 0) --cursor_;
        for (int j = cursor_; j + 1 < w; ++j) b[j] = b[j + 1];
        b[w - 1] = ' ';
        changed_ = 1;
        break;
      case kEnter: editing_ = 0; break;
      case kEnd: {
        int last = 0;
        for (int j = 0; j < w; ++j)
          if (b[j] != ' ') last = j;
        cursor_ = static_cast<int16_t>(last);
        break;
      }
      case kHome: cursor_ = 0; break;
      case kLeft:
        if (cursor_ > 0) --cursor_;
        break;
      case kRight: ++cursor_; break;
      case kInsert:
        if (type_ != kInteger) insert_ = insert_ != 0 ? 0 : 1;
        break;
      case kDelete:
        for (int j = cursor_; j + 1 < w; ++j) b[j] = b[j + 1];
        b[w - 1] = ' ';
        changed_ = 1;
        break;
      default: typed(b, key); break;
    }
    // Leaving the loop here keeps the cursor inside the buffer for typed, which writes at it
    // unchecked; the remaining keys of the batch are dropped.
    if (cursor_ >= w) {
      editing_ = 0;
      break;
    }
  }
  text_ = CoreStrg(buf.c_str());
  if (editing_ != 0) return;
  if (changed_ != 0)
    nrmlz();
  else
    text_ = committed_;
}

void CoreEfld::drawf() {
  if (hidden_ != 0 || text_ == CoreStrg("0")) return;
  const char fill = editing_ != 0 ? '.' : ' ';
  std::string shown = text_.size() > 0 ? std::string(text_.text()) : std::string(1, fill);
  if (editing_ != 0)
    for (char& c : shown)
      if (c == ' ') c = '.';
  const CoreStrg line = padright(CoreStrg(shown.c_str()), width_, fill);
  screen_->prtat(line, x_, y_, area_, 0, false);
  if (editing_ != 0 && cursor_ >= 0 && cursor_ < line.size()) {
    const char at[2] = {line.text()[cursor_], 0};
    screen_->prtat(CoreStrg(at), static_cast<int16_t>(x_ + cursor_), y_, carea_, insert_, true);
  }
}

bool CoreEfld::takvl() {
  if (editing_ != 0 || text_ == committed_) return false;
  committed_ = text_;
  return true;
}

bool CoreEfld::hits(int16_t x, int16_t y) const noexcept {
  if (hidden_ != 0 || width_ < 1) return false;
  return x >= hx_ && x < hx_ + hw_ && y >= hy_ && y < hy_ + hh_;
}

void CoreEfld::press(int16_t x) {
  // The cell is counted from the hit rectangle: with hx_ 10 and width 5, a press at 12 gives
  // cursor 2. An offset beyond the width, possible after hitat, falls back to 0.
  int c = clear_ != 0 ? 0 : x - hx_;
  if (c < 0 || c > width_ - 1) c = 0;
  cursor_ = static_cast<int16_t>(c);
  edits(true);
}
