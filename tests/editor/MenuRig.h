#pragma once
// MenuRig: popup menus on an editor frame of the headless platform, over an
// effect fake that serves each menu's item records and keeps every chosen
// record sent to it. A router stands in for the editor's value routing: a
// change of a control whose tag the id list knows goes to that set's menu.
// `tree` writes a menu as text: entries separated by spaces, a submenu as
// title{entries}, the current-folder submenu in brackets, a checked entry
// followed by '*'.
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/editor/CoreFrme.h"
#include "engine/editor/CoreMenu.h"
#include "engine/editor/CoreMids.h"
#include "engine/editor/gui/PopupMenu.h"
#include "engine/plugin/CorePmsg.h"

namespace menurig {

// Rec: a record of parent `parent` and text `text`.
inline CoreMitm rec(int32_t parent, const std::string& text) {
  CoreMitm r;
  r.value = parent;
  std::memcpy(r.text, text.data(), std::min(text.size(), sizeof r.text - 1));
  return r;
}

// head: a shown (or hidden) head of `count` records at cells (x, y, w, h).
inline CoreMhed head(bool shown, int32_t count, int16_t percol = 16, int16_t x = 1, int16_t y = 2, int16_t w = 3,
                     int16_t h = 1) {
  uint8_t b[CorePmsg::kHeadSize] = {};
  b[0] = shown ? 1 : 0;
  b[1] = b[2] = b[3] = 0xEE;  // bytes never read
  std::memcpy(b + 4, &count, 4);
  std::memcpy(b + 8, &x, 2);
  std::memcpy(b + 10, &y, 2);
  std::memcpy(b + 12, &w, 2);
  std::memcpy(b + 14, &h, 2);
  std::memcpy(b + 16, &percol, 2);
  return CoreMhed::read(b);
}

inline void treeof(const tvgui::PopupMenu* m, const tvgui::PopupMenu* folder, std::string& out) {
  for (int32_t i = 0; i < m->getNbEntries(); ++i) {
    const tvgui::PopupMenu::Entry* e = m->getEntry(i);
    if (i > 0) out += ' ';
    if (e->submenu != nullptr) {
      const bool cf = e->submenu == folder;
      out += cf ? "[" : "";
      out += e->title + "{";
      treeof(e->submenu, folder, out);
      out += cf ? "}]" : "}";
    } else {
      out += e->title;
    }
    if (e->checked) out += '*';
  }
}

inline std::string tree(const CoreMenu& m) {
  std::string s;
  if (m.main() != nullptr) treeof(m.main(), m.folder(), s);
  return s;
}

// tags: every option menu tag of a tree.
inline void tags(const tvgui::PopupMenu* m, std::vector<int32_t>& out) {
  out.push_back(m->getTag());
  for (int32_t i = 0; i < m->getNbEntries(); ++i)
    if (const tvgui::PopupMenu* s = m->getEntry(i)->submenu) tags(s, out);
}

}  // namespace menurig

// MenuFx: the effect fake: item records per set, records chosen per set.
struct MenuFx : CorePpwr {
  std::mutex m;
  std::map<int32_t, std::vector<CoreMitm>> items;
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> sent;
  int32_t gets = 0;

  void put(int32_t set, std::vector<CoreMitm> recs) {
    std::lock_guard<std::mutex> g(m);
    items[set] = std::move(recs);
  }
  int32_t getms(int32_t id, int32_t, int32_t, void* out, int32_t* size) override {
    std::lock_guard<std::mutex> g(m);
    ++gets;
    auto it = items.find(id - CorePmsg::kMenuItems);
    if (it == items.end() || out == nullptr || size == nullptr) return kRefused;
    const auto have = static_cast<int32_t>(it->second.size() * sizeof(CoreMitm));
    std::memcpy(out, it->second.data(), static_cast<std::size_t>(std::min(have, *size)));
    return kDone;
  }
  int32_t setms(int32_t id, int32_t, int32_t, const void* data, int32_t size) override {
    std::lock_guard<std::mutex> g(m);
    const auto* b = static_cast<const uint8_t*>(data);
    sent.emplace_back(id, std::vector<uint8_t>(b, b + size));
    return kDone;
  }
  std::size_t nsent() {
    std::lock_guard<std::mutex> g(m);
    return sent.size();
  }
};

// MenuRouter: the editor's value routing of menu choices.
struct MenuRouter : tvgui::ControlListener {
  CoreHndl<CoreMids> ids;
  std::vector<CoreMenu*> menus;
  void valueChanged(tvgui::Control* c) override {
    if (c->getTag() < CoreMenu::kIdBase) return;
    const int32_t set = ids->setof(c->getTag());
    for (CoreMenu* m : menus)
      if (m->setno() == set) m->selct();
  }
};

// MenuRig: a 400 x 300 frame with cells of 6 x 12 from the display at (20, 30).
// Menus are declared after the rig: they detach themselves first.
struct MenuRig {
  MenuRig() : frame(new CoreFrme(tvgui::Rect(0, 0, 400, 300), nullptr, nullptr, false)) {
    frame->open(nullptr, &platform);
    frame->dleft = 20, frame->dtop = 30, frame->dright = 380, frame->dbottom = 200;
    frame->cellw = 6, frame->cellh = 12, frame->dclicks = 1;
    router.ids = ids;
  }
  // attach: the menu attached with the id base of its place in the table.
  void attach(CoreMenu& m) {
    m.attch(frame, &router, CoreMenu::kIdBase + static_cast<int32_t>(router.menus.size()));
    router.menus.push_back(&m);
  }
  // click: a click at a point of the frame.
  void click(double x, double y) {
    platform.pointer = tvgui::Point(x, y);
    tvgui::Point p(x, y);
    frame->onMouseDown(p, tvgui::kLButton);
    frame->onMouseUp(p, 0);
  }
  // choose: the next popup chooses entry `index` of `menu` (null: the one shown).
  void choose(tvgui::PopupMenu* menu, int32_t index) { platform.choice = tvgui::PopupChoice{menu, index}; }

  MenuFx fx;
  tvgui::HeadlessPlatform platform;
  CoreHndl<CoreMids> ids{new CoreMids()};
  MenuRouter router;
  CoreHndl<CoreFrme> frame;
};
