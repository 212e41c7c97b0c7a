#pragma once
// CorePmsl: the popup-menu slot list of the display: one slot per popup
// menu (slot 0 the program menu, slot n + 1 the menu of set-up store n),
// each with its menu, the value sent with it, the title and status texts
// that frame its table, and whether it is shown. Showing or hiding a slot
// sends the editor the slot's 20-byte header as message 100200 + slot
// (shown byte, row count, the menu's four placement values, the value;
// every other byte zero); the table is rebuilt just before a shown header
// goes out.
#include <cstdint>
#include <vector>

#include "engine/panel/CorePopm.h"
#include "engine/plugin/CoreEnln.h"
#include "engine/plugin/CorePpwr.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

class CorePmsl {
 public:
  static constexpr int32_t kHead = 100200;    // message of slot n's header: kHead + n
  static constexpr int32_t kHeadSize = 20;

  // CorePmsl: an empty list whose menus use `link` and whose headers go to
  // `messages` (none sent without one).
  CorePmsl(CoreHndl<CoreEnln> link, CorePpwr* messages) : link_(std::move(link)), messages_(messages) {}
  CorePmsl(const CorePmsl&) = delete;
  CorePmsl& operator=(const CorePmsl&) = delete;

  // build: n hidden slots without texts; slot 0 gets the program menu
  // (menu number 0).
  void build(int16_t n);
  // bind: slot `index` gets a menu (the display gives the set-up menus).
  void bind(int16_t index, CoreHndl<CorePopm> menu);
  // item: the slot's menu (empty outside the list or without one).
  CoreHndl<CorePopm> item(int16_t index);
  // set: stores the slot's shown flag, value and texts and sends its
  // header; an index outside the list changes and sends nothing.
  void set(bool shown, int16_t index, int16_t value, const CoreStrg& title, const CoreStrg& status);
  // settx: the slot's status text only; nothing is sent.
  void settx(int16_t index, const CoreStrg& text);
  // showp: sends slot `index`'s header (rebuilding a shown menu's table).
  void showp(bool shown, int16_t index, int16_t value, const CoreStrg& title, const CoreStrg& status);
  // resend: sends again the header of every shown slot.
  void resend();
  void clear();
  int32_t count();
  bool shown(int16_t index);

 private:
  struct Slot {
    CoreHndl<CorePopm> menu;
    int32_t value = 0;
    CoreStrg title;
    CoreStrg status;
    uint8_t shown = 0;
  };

  CoreHndl<CoreEnln> link_;
  CorePpwr* messages_;
  std::vector<Slot> slots_;
  CoreSema lock_;   // the slots
  CoreSema send_;   // storing a slot and sending its header as one step
};
