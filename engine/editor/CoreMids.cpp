/*
 * Keeps a list of menu ids keyed by their decimal text and maps each one to a popup menu and a set
 * number. An id is entered first without a menu, setmn then fills its entry, and the lookups serve
 * it until drop, relid or clear takes it out. The list methods lock for their own duration only,
 * so relid walks the menus unlocked and locks once per dropped id.
 */
#include "engine/editor/CoreMids.h"

#include <limits>
#include <vector>

#include "engine/editor/gui/PopupMenu.h"
#include "engine/runtime/CoreLock.h"

int32_t CoreMids::newid(int32_t start) {
  CoreLock g(outer_);
  int32_t id = start;
  while (list_.findn(text(id)) != nullptr && id < std::numeric_limits<int32_t>::max()) ++id;
  list_.insnm(text(id));
  return id;
}

bool CoreMids::setmn(int32_t id, tvgui::PopupMenu* menu, int32_t set) {
  CoreLock g(outer_);
  Entry* e = list_.findn(text(id));
  if (e == nullptr) return false;
  e->menu = menu;
  e->set = set;
  return true;
}

void CoreMids::drop(int32_t id) {
  CoreLock g(outer_);
  list_.remnm(text(id));
}

void CoreMids::relid(tvgui::PopupMenu* menu) {
  if (menu == nullptr) return;
  // Depth first without recursion: a menu tree of any depth is walked on
  // an explicit stack, each submenu's tag released after its own submenus.
  struct Step {
    tvgui::PopupMenu* menu;
    int32_t next;
  };
  std::vector<Step> path{{menu, 0}};
  while (!path.empty()) {
    Step& s = path.back();
    if (s.next >= s.menu->getNbEntries()) {
      // The menu is copied out first because pop_back destroys the Step that s refers to. The root
      // keeps its own id, since its pop leaves the path empty.
      tvgui::PopupMenu* done = s.menu;
      path.pop_back();
      if (!path.empty()) drop(done->getTag());
      continue;
    }
    // next advances before the push, because push_back may move the steps and leave s dangling.
    const tvgui::PopupMenu::Entry* e = s.menu->getEntry(s.next++);
    if (e != nullptr && e->submenu != nullptr) path.push_back({e->submenu, 0});
  }
}

void CoreMids::clear() {
  CoreLock g(outer_);
  list_.delall();
}

tvgui::PopupMenu* CoreMids::find_(int32_t id) {
  CoreLock g(outer_);
  const Entry* e = list_.findn(text(id));
  return e != nullptr ? e->menu : nullptr;
}

int32_t CoreMids::setof(int32_t id) {
  CoreLock g(outer_);
  const Entry* e = list_.findn(text(id));
  return e != nullptr ? e->set : -1;
}
