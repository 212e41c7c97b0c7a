#pragma once
// FrmeRig: an editor frame on the headless platform with a recording
// effect interface: every message the frame sends is kept and written out
// in a short form, and every popup logs the tag of its menu.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/editor/CoreFrme.h"
#include "engine/editor/gui/COptionMenu.h"
#include "engine/plugin/CorePmsg.h"

// FakeFx: records the messages set on it.
struct FakeFx : CorePpwr {
  struct Msg {
    int32_t id;
    std::vector<uint8_t> bytes;
  };
  std::vector<Msg> sent;
  int32_t setmv(int32_t id, int32_t, int32_t, const void* data, int32_t size) override {
    const auto* b = static_cast<const uint8_t*>(data);
    sent.push_back({id, std::vector<uint8_t>(b, b + size)});
    return kDone;
  }
  // text: the messages since the last call: "M(x,y,left)" for a mouse
  // record, "C(col,row,x,y)", "H<byte>" and "W(steps)" for events.
  std::string text() {
    std::string s;
    for (const Msg& m : sent) {
      auto i32 = [&](std::size_t at) {
        int32_t v;
        std::memcpy(&v, m.bytes.data() + at, 4);
        return std::to_string(v);
      };
      if (m.id == CorePmsg::kMouse && m.bytes.size() == 12) {
        s += "M(" + i32(0) + "," + i32(4) + "," + std::to_string(m.bytes[8]) + ") ";
      } else if (m.id == CorePmsg::kEvent && m.bytes.size() == 48) {
        const int kind = m.bytes[0];
        if (kind == 0) s += "C(" + i32(8) + "," + i32(12) + "," + i32(16) + "," + i32(20) + ") ";
        if (kind == 2) s += "H" + std::to_string(m.bytes[8]) + " ";
        if (kind == 3) s += "W(" + i32(8) + ") ";
      } else {
        s += "?" + std::to_string(m.id) + " ";
      }
    }
    sent.clear();
    return s;
  }
};

// LogPlatform: the headless platform logging "P<tag> " per popup.
struct LogPlatform : tvgui::CHeadlessPlatform {
  std::string log;
  tvgui::PopupChoice popup(tvgui::COptionMenu& menu, const tvgui::CPoint& where) override {
    log += "P" + std::to_string(menu.getTag()) + " ";
    return CHeadlessPlatform::popup(menu, where);
  }
};

struct FrmeRig {
  explicit FrmeRig(bool wheelOff = false, bool withFx = true)
      : frame(tvgui::CRect(0, 0, 200, 100), nullptr, nullptr, withFx ? &fx : nullptr, wheelOff) {
    frame.open(nullptr, &platform);
  }
  ~FrmeRig() { frame.removeAll(); }

  // menu: a popup menu of three entries added to the frame.
  tvgui::COptionMenu* menu(int32_t tag) {
    auto* m = new tvgui::COptionMenu(tvgui::CRect(), nullptr, tag);
    m->addEntry("a");
    m->addEntry("b");
    m->addEntry("c");
    frame.addView(m);
    return m;
  }
  // click: the pointer moves to the point, then a press and a release.
  void click(double x, double y, int32_t buttons = tvgui::kLButton) {
    platform.pointer = tvgui::CPoint(x, y);
    tvgui::CPoint p(x, y);
    frame.onMouseDown(p, buttons);
    frame.onMouseUp(p, 0);
  }

  FakeFx fx;
  LogPlatform platform;
  CoreFrme frame;
};
