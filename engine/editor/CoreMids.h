#pragma once
// CoreMids: menu id list: the ids of an editor's option menus, shared by
// all its popup menus and by the editor's value routing. Each entry holds
// an id as decimal text, the option menu registered under it and the
// menu's set number; entries are kept in text order. Every id operation
// runs under the list's outer lock (the list's own lock is taken inside per
// list operation), so an id is never handed out twice.
#include <cstdint>

#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

namespace tvgui {
class PopupMenu;
}

class CoreMids {
 public:
  // One entry: the id's text, its option menu (not owned) and set number.
  struct Entry {
    CoreStrg name;
    tvgui::PopupMenu* menu = nullptr;
    int32_t set = -1;
  };

  CoreMids() = default;
  CoreMids(const CoreMids&) = delete;
  CoreMids& operator=(const CoreMids&) = delete;

  // newid: new id: the first id >= start not in the list, entered without
  // a menu (the caller registers one with `setmn`).
  int32_t newid(int32_t start);
  // setmn: set menu: the option menu and set number of the entry of `id`;
  // false when the id is not listed.
  bool setmn(int32_t id, tvgui::PopupMenu* menu, int32_t set);
  // relid: release ids: for every submenu entry of `menu`, depth first,
  // the submenu's own submenus and then the submenu's tag leave the list.
  void relid(tvgui::PopupMenu* menu);
  // drop: the entry of one id leaves the list.
  void drop(int32_t id);
  // clear: empties the list.
  void clear();
  // find_: the option menu listed under `id` (exact text), or null.
  tvgui::PopupMenu* find_(int32_t id);
  // setof: the set number listed under `id`, -1 when not listed.
  int32_t setof(int32_t id);
  // count: entries now.
  int32_t count() { return list_.count(); }

 private:
  static CoreStrg text(int32_t id) { return CoreStrg(static_cast<int>(id)); }

  CoreSema outer_;
  CoreList<Entry> list_;
};
