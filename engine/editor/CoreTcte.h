#pragma once
// CoreTcte: text control entry: the text entry of a numeric display, a
// one-line text field over the display's digits, hidden until a digit (or
// the slider's knob) opens it. Shown, it holds the display's last value;
// when it loses the focus the typed text is read as a number and sent to
// the effect as a text event with the display's index, and it hides again.
#include <cstdint>

#include "engine/editor/gui/TextField.h"
#include "engine/panel/CoreNfld.h"
#include "engine/plugin/CorePpwr.h"
#include "engine/runtime/CoreHndl.h"

class CoreTcte : public tvgui::TextField {
 public:
  // Widthfn: the width of a text in the entry's font.
  using Widthfn = double (*)(const CoreTcte& entry, const char* text);
  // Text fields are never lower than this.
  static constexpr double kMinHeight = 16.0;

  // CoreTcte: an entry for `characters` characters starting at `size`'s
  // left and top, each character as wide as `size` or as a "0" in the
  // entry's font, whichever is wider, and the height of `size` but at least
  // kMinHeight. Events go to `plugin` (may be null: none sent) under
  // `index`.
  CoreTcte(const tvgui::Rect& size, tvgui::ControlListener* listener, int32_t tag, int32_t characters,
           CorePpwr* plugin, int32_t index);

  // setVisible: shown with a text source, the text becomes the source's
  // last value ("%G").
  void setVisible(bool on) override;
  // looseFocus: ends editing; with an effect, a typed text that reads as a
  // finite number is sent as a text event (unchanged text too); then
  // hides.
  void looseFocus() override;

  // opnte: open text entry: shows the entry and gives it its frame's
  // focus, which starts editing; false (nothing done) when it is in no
  // frame.
  bool opnte();
  // setsr: set source: the numeric field whose value the entry shows.
  void setsr(const CoreHndl<CoreNfld>& source) { source_ = source; }
  int32_t index() const { return index_; }
  // setwf: set width function: how widths are measured from now on; null
  // restores the measure of cairo's toy font.
  static void setwf(Widthfn fn);

 private:
  CoreHndl<CoreNfld> source_;
  CorePpwr* plugin_;
  int32_t index_;
};
