// libFuzzer target for the popup menu builder: the input is a 20-byte
// head followed by the item records the effect answers (any length: the
// records it does not cover read as zeros). The target attaches a menu to
// an editor frame, rebuilds it from the head as given and again with the
// head marked shown, then makes a choice of the entry the last byte names.
// Nothing may crash, overrun, leak or recurse without bound. The seeds are
// heads and records answered by the effect and a few made in its layout.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/editor/CoreFrme.h"
#include "engine/editor/CoreMenu.h"
#include "engine/editor/CoreMids.h"
#include "engine/plugin/CorePmsg.h"

namespace {

// Items: the effect fake answering the menu's records from the input.
struct Items : CorePpwr {
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  int32_t getms(int32_t id, int32_t, int32_t, void* out, int32_t* cap) override {
    if (id != CorePmsg::kMenuItems + 1 || out == nullptr || cap == nullptr || *cap < 0) return kRefused;
    const std::size_t n = std::min(size, static_cast<std::size_t>(*cap));
    if (n > 0) std::memcpy(out, data, n);
    return kDone;
  }
  int32_t setms(int32_t, int32_t, int32_t, const void*, int32_t size) override {
    return size == CorePmsg::kItemSize ? kDone : kRefused;
  }
};

// Chooser: routes every choice to the menu.
struct Chooser : tvgui::ControlListener {
  CoreMenu* menu = nullptr;
  void valueChanged(tvgui::Control*) override { menu->selct(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  uint8_t bytes[CorePmsg::kHeadSize] = {};
  std::memcpy(bytes, data, std::min(size, sizeof bytes));
  Items fx;
  if (size > sizeof bytes) {
    fx.data = data + sizeof bytes;
    fx.size = size - sizeof bytes;
  }
  tvgui::HeadlessPlatform platform;
  CoreHndl<CoreFrme> frame(new CoreFrme(tvgui::Rect(0, 0, 64, 64), nullptr, nullptr, false));
  frame->open(nullptr, &platform);
  CoreHndl<CoreMids> ids(new CoreMids());
  Chooser chooser;
  {
    CoreMenu menu(&fx, bytes[1] & 1 ? 4 : -1, 4, 20, 10, (bytes[2] & 1) != 0, 1, ids);
    chooser.menu = &menu;
    menu.attch(frame, &chooser, CoreMenu::kIdBase);
    CoreMhed head = CoreMhed::read(bytes);
    menu.updte(head);
    head.shown = 1;
    menu.updte(head);
    platform.choice = tvgui::PopupChoice{nullptr, size > 0 ? data[size - 1] % 8 : 0};
    menu.main()->popup();
    menu.detch();
  }
  frame->close();
  return 0;
}
