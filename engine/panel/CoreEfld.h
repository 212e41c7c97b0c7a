#pragma once
// CoreEfld: an edit field of the display: a fixed-width text (text, integer
// or decimal) at a screen position, a hit rectangle for the pointer and an
// editing state driven by key codes. While edited it shows its blanks as
// dots and its cursor character in a second text area, blinking in insert
// mode. The text "0" is the empty marker: such a field is not drawn, so a
// numeric zero reads "0 ". A field narrower than one character takes no
// keys and no press.
#include <cstdint>

#include "engine/panel/CoreScrn.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

class CoreEfld {
 public:
  // Field types.
  static constexpr int16_t kText = 0;
  static constexpr int16_t kInteger = 1;
  static constexpr int16_t kDecimal = 2;
  // Key codes of the navigation keys (the editor's virtual-key codes).
  static constexpr uint8_t kBack = 8;
  static constexpr uint8_t kEnter = 13;
  static constexpr uint8_t kEnd = 35;
  static constexpr uint8_t kHome = 36;
  static constexpr uint8_t kLeft = 37;
  static constexpr uint8_t kRight = 39;
  static constexpr uint8_t kInsert = 45;
  static constexpr uint8_t kDelete = 46;

  explicit CoreEfld(CoreHndl<CoreScrn> screen) : screen_(std::move(screen)) {}

  // place: position, width and hit rectangle (one row of width cells),
  // clear-on-edit and type; text area 0, cursor area 1, shown.
  void place(int16_t x, int16_t y, int16_t width, bool clear, int16_t type);
  void setxp(int16_t x) noexcept { x_ = x; }
  // hitat: a 4 x 2 hit rectangle at x, y.
  void hitat(int16_t x, int16_t y) noexcept;
  void hidef(bool hidden) noexcept { hidden_ = hidden ? 1 : 0; }
  // settx: ignored while editing; else the text, normalised, becomes the
  // committed text too.
  void settx(const CoreStrg& text);
  void setin(int v);
  void setdb(double v);
  int getin() const noexcept { return text_.trim().toint(); }
  double getdb() const noexcept { return text_.trim().todbl(); }
  // nrmlz: a numeric text rewritten ("%i" or "%G", "0 " for zero); false
  // when that failed and the committed text came back.
  bool nrmlz();
  // edits: starts (clearing the text with clear-on-edit) or ends an edit
  // (normalised after a keystroke, else the committed text back).
  void edits(bool on);
  // keyin: applies key codes to the field (the edit ends at Enter or when
  // the cursor reaches the width).
  void keyin(const CoreStrg& keys);
  // drawf: draws the field into its screen.
  void drawf();
  // takvl: true once when an ended edit left a text other than the
  // committed one, which it then becomes.
  bool takvl();

  // hits: whether a press at x, y lies in the hit rectangle of a shown
  // field that takes keys.
  bool hits(int16_t x, int16_t y) const noexcept;
  // press: a press at x that starts editing.
  void press(int16_t x);

  const CoreStrg& text() const noexcept { return text_; }
  const CoreStrg& committed() const noexcept { return committed_; }
  bool editing() const noexcept { return editing_ != 0; }
  bool insert() const noexcept { return insert_ != 0; }
  int16_t cursor() const noexcept { return cursor_; }
  int16_t width() const noexcept { return width_; }

 private:
  void typed(char* buf, uint8_t key);
  void store(char* buf, char c, bool replace);

  CoreStrg text_;
  CoreStrg committed_;
  int16_t cursor_ = 0;
  int16_t x_ = 0, y_ = 0;
  int16_t hx_ = 0, hy_ = 0, hw_ = 0, hh_ = 0;
  int16_t width_ = 0;
  int16_t area_ = 0;
  int16_t carea_ = 1;
  int16_t type_ = kText;
  uint8_t editing_ = 0;
  uint8_t clear_ = 0;
  uint8_t changed_ = 0;
  uint8_t insert_ = 0;
  uint8_t hidden_ = 0;
  CoreHndl<CoreScrn> screen_;
};

// nmcopy: a copy of an edit field's text.
inline CoreStrg nmcopy(const CoreEfld& field) { return field.text(); }
