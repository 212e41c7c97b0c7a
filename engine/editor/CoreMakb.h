#pragma once
// CoreMakb: skin slider knob (a strip knob) that can swap its strip among
// alternative bitmaps chosen by a small number, the key, and opens its
// numeric display's text entry on a double click. A click or drag is the
// stock knob's.
//
// The editor adds the alternatives at open on the UI thread; the control
// refresh selects keys from the link worker. The bitmap list and the key
// table are written and read only under the list's lock.
#include <cstdint>

#include "engine/editor/gui/StripKnob.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"

class CoreTcte;

class CoreMakb : public tvgui::StripKnob {
 public:
  // Keys 0..kKeys-1 can be given a bitmap.
  static constexpr int32_t kKeys = 20;

  // CoreMakb: a knob of `size` showing frames of `background` (one frame
  // per size height; 1 when that is not positive); list entry 0 and every
  // key's bitmap until keys are given others.
  CoreMakb(const tvgui::Rect& size, tvgui::ControlListener* listener, int32_t tag, tvgui::Bitmap* background);
  // ~CoreMakb: forgets every bitmap of the list.
  ~CoreMakb() override;

  // addbm: add bitmap: appends the bitmap to the list and maps `key` to it;
  // nothing for a key outside 0..kKeys-1.
  void addbm(tvgui::Bitmap* bitmap, int32_t key);
  // setky: set key: when it differs from the key shown, the knob's strip
  // becomes the key's bitmap (a key outside 0..kKeys-1, or one never
  // given, shows list entry 0).
  void setky(int32_t key);
  int32_t key() const { return key_; }
  // frcnt: frame count of the background strip.
  int32_t frcnt() const { return count_; }

  // sette: set text entry: the entry a double click opens (an empty handle:
  // none). The knob shares it, so it stays valid whatever is torn down
  // first.
  void sette(const CoreHndl<CoreTcte>& entry);
  CoreTcte* entry() const { return entry_.get(); }

  // onMouseDown: a double click with a text entry in a frame shows the
  // entry and gives it the frame's focus (the knob takes no further events
  // of that click); anything else is the stock knob's.
  tvgui::MouseResult onMouseDown(tvgui::Point& where, const int32_t& buttons) override;

 private:
  // Holder: one list entry, remembering its bitmap.
  struct Holder {
    tvgui::Bitmap* bitmap = nullptr;
    Holder() = default;
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder();
  };

  // push: appends a holder of the bitmap (list lock held); its index.
  int32_t push(tvgui::Bitmap* bitmap);

  CoreList<Holder> bitmaps_;
  int32_t keys_[kKeys] = {};
  int32_t key_ = 0;
  int32_t count_;
  CoreHndl<CoreTcte> entry_;
};
