#pragma once
// CoreNdsp: numeric display: a value shown as a row of glyph pictures cut
// from a skin font strip, one digit view per character position, and one
// text entry over the digits through which the user types a new value.
//
// The editor builds a display at open on the UI thread and clears it at
// close; the control refresh feeds values from the link worker while it
// holds the frame's draw lock.
#include <cstdint>
#include <vector>

#include "engine/editor/CoreFrme.h"
#include "engine/editor/CoreMakb.h"
#include "engine/editor/CoreTcmb.h"
#include "engine/editor/CoreTcte.h"
#include "engine/panel/CoreNfld.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

class CoreNdsp {
 public:
  // Display kinds whose digits take no clicks.
  static constexpr int32_t kQuietA = 1;
  static constexpr int32_t kQuietB = 3;
  // Kinds below this may share their text entry with the slider's knob.
  static constexpr int32_t kKnobKinds = 2;

  CoreNdsp();
  // ~CoreNdsp: clears the display.
  ~CoreNdsp();
  CoreNdsp(const CoreNdsp&) = delete;
  CoreNdsp& operator=(const CoreNdsp&) = delete;

  // build: `digits` digit views of the glyph strip `bitmap` (one glyph per
  // character of `glyphs`, each the strip's height over the glyph count)
  // from (x, y), `spacing` pixels apart, with tags taken from `counter`,
  // then the text entry over them (next tag). Values are formatted with
  // `format` and aligned by `align`, the text refreshed at least every
  // `period` updates. Digits of kinds kQuietA and kQuietB ignore clicks;
  // with `attach`, a kind below kKnobKinds gives its text entry to `knob`.
  // A display built before is cleared first.
  void build(CoreHndl<CoreFrme> container, const CoreStrg& glyphs, tvgui::Bitmap* bitmap, int32_t x, int32_t y,
             const tvgui::Point& offset, int32_t& counter, tvgui::ControlListener* listener, int32_t digits,
             int32_t spacing, const CoreStrg& format, int32_t align, CorePpwr* plugin, int32_t index, int32_t kind,
             bool attach, CoreMakb* knob, int32_t period);
  // updte: update: formats the value; only when the text changed (or the
  // refresh period ran out) every digit is set to its glyph.
  void updte(double value);
  // clear: every view leaves the container and is released.
  void clear();

  // digit: digit view i (null outside the display).
  CoreTcmb* digit(int32_t i) const;
  int32_t count() const { return count_; }
  CoreTcte* entry() const { return entry_.get(); }
  const CoreNfld& field() const { return *field_; }

 private:
  CoreHndl<CoreNfld> field_;
  CoreHndl<CoreFrme> container_;
  std::vector<CoreHndl<CoreTcmb>> digits_;
  int32_t count_ = 0;
  CoreStrg format_;
  CoreHndl<CoreTcte> entry_;
};
