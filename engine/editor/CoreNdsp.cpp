/*
 * Shows a number as a row of glyph views and pairs them with a hidden text entry. build creates
 * and places the views, updte formats a value through the shared field and sets each digit to its
 * glyph, and clear undoes the placement and the links. The entry and the digits use the same field
 * and listener, and their tags come from one running counter.
 */
#include "engine/editor/CoreNdsp.h"

#include "engine/editor/ViewHold.h"
#include "engine/editor/gui/Bitmap.h"

CoreNdsp::CoreNdsp() : field_(new CoreNfld) {}

CoreNdsp::~CoreNdsp() { clear(); }

void CoreNdsp::build(CoreHndl<CoreFrme> container, const CoreStrg& glyphs, tvgui::Bitmap* bitmap, int32_t x,
                     int32_t y, const tvgui::Point& offset, int32_t& counter, tvgui::ControlListener* listener,
                     int32_t digits, int32_t spacing, const CoreStrg& format, int32_t align, CorePpwr* plugin,
                     int32_t index, int32_t kind, bool attach, CoreMakb* knob, int32_t period) {
  clear();
  container_ = container;
  format_ = format;
  field_->setup(glyphs, CoreStrg("_"), align, period);
  const int32_t glyphcount = field_->count();
  const int32_t w = bitmap != nullptr ? static_cast<int32_t>(bitmap->getWidth()) : 0;
  // A set of no glyph still divides by one.
  const int32_t h = (bitmap != nullptr ? static_cast<int32_t>(bitmap->getHeight()) : 0) / (glyphcount > 1 ? glyphcount : 1);
  count_ = digits > 0 ? digits : 0;
  digits_.reserve(static_cast<std::size_t>(count_));
  for (int32_t j = 0; j < count_; ++j) {
    // spacing is the gap between cells, not their pitch: with x = 10, w = 8 and spacing = 2 the
    // digits start at 10, 20 and 30.
    const double left = x + static_cast<double>(j) * (spacing + w);
    CoreHndl<CoreTcmb> d(new CoreTcmb(tvgui::Rect(left, y, left + w, y + h), listener, counter, glyphcount, h, bitmap,
                                      offset));
    if (kind == kQuietA || kind == kQuietB) d->setMouseEnabled(false);
    // The counter belongs to the caller and ends one past the entry's tag, ready for the next
    // control.
    ++counter;
    digits_.push_back(d);
    viewhold::place(container_.get(), d.get());
  }
  entry_ = CoreHndl<CoreTcte>(new CoreTcte(tvgui::Rect(x, y, x + w, y + h), listener, counter, count_, plugin, index));
  ++counter;
  entry_->setsr(field_);
  entry_->setVisible(false);
  viewhold::place(container_.get(), entry_.get());
  if (kind < kKnobKinds && attach && knob != nullptr) knob->sette(entry_);
  // A second loop is needed because the entry takes its tag after the digits and so does not exist
  // while they are made.
  for (CoreHndl<CoreTcmb>& d : digits_) d->sette(entry_);
}

void CoreNdsp::updte(double value) {
  if (!field_->fmtvl(format_, value, count_)) return;
  const double step = field_->step();
  for (int32_t i = 0; i < count_; ++i) {
    CoreTcmb* d = digits_[static_cast<std::size_t>(i)].get();
    int32_t g = field_->glyph(i);
    // A position without a glyph falls back to the fill glyph, and to glyph 0 when there is none
    // either.
    if (g < 0) g = field_->fillglyph();
    if (g < 0) g = 0;
    d->beginEdit();
    d->setValue(g * step);
    d->setDirty(true);
    d->endEdit();
  }
}

void CoreNdsp::clear() {
  for (CoreHndl<CoreTcmb>& d : digits_) {
    viewhold::unplace(container_.get(), d.get());
    // Cutting the link stops a digit that is still held elsewhere from keeping the entry alive.
    d->sette(CoreHndl<CoreTcte>());
  }
  digits_.clear();
  if (entry_.valid()) {
    // A knob that shares the entry keeps it, but an entry in no frame never
    // opens.
    viewhold::unplace(container_.get(), entry_.get());
    entry_.reset();
  }
  // The container goes last, because the unplace calls above still need it.
  container_.reset();
  count_ = 0;
}

CoreTcmb* CoreNdsp::digit(int32_t i) const {
  return i >= 0 && i < count_ ? digits_[static_cast<std::size_t>(i)].get() : nullptr;
}
