#pragma once
// FrmeRig: an editor frame on the headless platform with a recording
// effect interface: every message the frame sends is kept and written out
// in a short form, and every popup logs the tag of its menu.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/editor/CoreFrme.h"
#include "engine/editor/gui/PopupMenu.h"
#include "engine/plugin/CorePmsg.h"
#include "tests/editor/PpwrFake.h"

// LogPlatform: the headless platform logging "P<tag> " per popup.
struct LogPlatform : tvgui::HeadlessPlatform {
  std::string log;
  tvgui::PopupChoice popup(tvgui::PopupMenu& menu, const tvgui::Point& where) override {
    log += "P" + std::to_string(menu.getTag()) + " ";
    return HeadlessPlatform::popup(menu, where);
  }
};

struct FrmeRig {
  explicit FrmeRig(bool wheelOff = false, bool withFx = true)
      : frame(tvgui::Rect(0, 0, 200, 100), nullptr, withFx ? &fx : nullptr, wheelOff) {
    frame.open(nullptr, &platform);
  }
  ~FrmeRig() { frame.removeAll(); }

  // menu: a popup menu of three entries added to the frame.
  tvgui::PopupMenu* menu(int32_t tag) {
    auto* m = new tvgui::PopupMenu(tvgui::Rect(), nullptr, tag);
    m->addEntry("a");
    m->addEntry("b");
    m->addEntry("c");
    frame.addView(m);
    return m;
  }
  // click: the pointer moves to the point, then a press and a release.
  void click(double x, double y, int32_t buttons = tvgui::kLButton) {
    platform.pointer = tvgui::Point(x, y);
    tvgui::Point p(x, y);
    frame.onMouseDown(p, buttons);
    frame.onMouseUp(p, 0);
  }

  FakeFx fx;
  LogPlatform platform;
  CoreFrme frame;
};
