/*
 * Keeps a list of strips and a table from key to list index. The constructor stores the background
 * as entry 0, so the zeroed table starts with every key on it. Adding a bitmap redirects one key,
 * and choosing a key swaps the background.
 */
#include "engine/editor/CoreMakb.h"

#include <cmath>
#include <memory>

#include "engine/editor/CoreTcte.h"
#include "engine/editor/gui/Bitmap.h"
#include "engine/runtime/CoreLock.h"

namespace {

// knobFrames: frames of a strip cut into images of the given height; 1 when
// the height is not positive, 0 without a bitmap.
int32_t knobFrames(const tvgui::Bitmap* b, double height, int32_t none) {
  if (height <= 0.0) return 1;
  // A strip 650 high with images of 64 gives 10 frames; the partial one is cut off.
  return b != nullptr ? static_cast<int32_t>(std::trunc(b->getHeight() / height)) : none;
}

}  // namespace

CoreMakb::Holder::~Holder() {
  if (bitmap != nullptr) bitmap->forget();
}

CoreMakb::CoreMakb(const tvgui::Rect& size, tvgui::ControlListener* listener, int32_t tag,
                   tvgui::Bitmap* background)
    : StripKnob(size, listener, tag, knobFrames(background, size.getHeight(), 0), size.getHeight(), background),
      count_(knobFrames(background, size.getHeight(), 1)) {
  CoreLock g(bitmaps_.lock);
  push(background);
}

int32_t CoreMakb::push(tvgui::Bitmap* bitmap) {
  auto h = std::make_unique<Holder>();
  h->bitmap = bitmap;
  if (bitmap != nullptr) bitmap->remember();
  // The list takes over the holder only once the insert has returned; if it throws, the holder is
  // destroyed and forgets the bitmap.
  bitmaps_.array.insert(h.get(), -1);
  h.release();
  return bitmaps_.array.count() - 1;
}

CoreMakb::~CoreMakb() { bitmaps_.delall(); }

void CoreMakb::addbm(tvgui::Bitmap* bitmap, int32_t key) {
  if (key < 0 || key >= kKeys) return;
  CoreLock g(bitmaps_.lock);
  // Giving a key a second bitmap appends again and leaves the earlier entry in the list, so other
  // indices stay valid.
  keys_[key] = push(bitmap);
}

void CoreMakb::setky(int32_t key) {
  if (key == key_) return;
  key_ = key;
  CoreLock g(bitmaps_.lock);
  const int32_t n = bitmaps_.array.count();
  int32_t at = key >= 0 && key < kKeys ? keys_[key] : 0;
  if (at < 0 || at >= n) at = 0;
  if (n > 0 && bitmaps_.array[at] != nullptr) setBackground(bitmaps_.array[at]->bitmap);
}

void CoreMakb::sette(const CoreHndl<CoreTcte>& entry) { entry_ = entry; }

tvgui::MouseResult CoreMakb::onMouseDown(tvgui::Point& where, const int32_t& buttons) {
  // When the entry does not open, the double click falls through to the stock knob.
  if ((buttons & tvgui::kDoubleClick) != 0 && entry_.valid() && entry_->opnte())
    return tvgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  return StripKnob::onMouseDown(where, buttons);
}
