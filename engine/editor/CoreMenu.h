#pragma once
// CoreMenu: popup menu: one menu whose content the effect owns (the
// presets menu, set 0, or the menu of add-on k, set k), shown as an option
// menu in a mouse zone of the editor frame. On every shown head the menu
// reads the effect's item records, rebuilds its option-menu tree (with a
// current-folder submenu repeating the entries beside the selection unless
// disable-last is set) and places its zone; a choice sends the chosen
// entry's text back as message 100400 + set.
//
// Records are bounded on reading: a head count below 1 gives an empty menu,
// at most kMaxRecords records are read, each text is terminated at its last
// byte, and records nested deeper than kMaxDepth levels hang from the
// deepest node. Locks, in order: the menu lock, then (during a rebuild and
// the placement) the frame's menu lock, held while a popup is open, and the
// frame's draw lock, held while the option menus change or move. A choice
// never waits: it is dropped while a rebuild holds the menu lock.
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/editor/CoreFrme.h"
#include "engine/editor/CoreMhed.h"
#include "engine/editor/CoreMids.h"
#include "engine/editor/CoreMitm.h"
#include "engine/editor/gui/PopupMenu.h"
#include "engine/plugin/CorePpwr.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

class CoreMenu {
 public:
  static constexpr int32_t kIdBase = 2000;        // first id of an editor's menus
  static constexpr int32_t kStyle = 1026;         // option menu style (multiple check)
  static constexpr int32_t kPerColumn = 16;       // items per column until a head says
  static constexpr int32_t kMaxRecords = 65536;   // records read at most
  static constexpr int32_t kMaxDepth = 16;        // levels below the root a record may open

  // CoreMenu: a detached menu of the effect `plugin` (may be null: nothing
  // read or sent) for set `set`, with the skin's rectangle in pixels (x
  // negative: none, the head's cells place it) and the editor's id list.
  CoreMenu(CorePpwr* plugin, int32_t x, int32_t y, int32_t w, int32_t h, bool disableLast, int32_t set,
           CoreHndl<CoreMids> ids);
  ~CoreMenu();
  CoreMenu(const CoreMenu&) = delete;
  CoreMenu& operator=(const CoreMenu&) = delete;

  // attch: attach: makes the main option menu (tag from the id list at
  // `idBase`, `listener` told of choices), adds it to the frame and leaves
  // the menu hidden until a shown head.
  void attch(CoreHndl<CoreFrme> container, tvgui::ControlListener* listener, int32_t idBase);
  // detch: detach: unbinds the zone, releases the menu's ids and drops the
  // option menus.
  void detch();
  // updte: update: a head from the effect: hidden unbinds the zone; shown
  // reads the records, rebuilds the tree and places the zone.
  void updte(const CoreMhed& head);
  // selct: select: the last choice of the popup: its entry made current and,
  // unless its text is "0", sent to the effect. Dropped while a rebuild runs.
  void selct();

  int32_t setno() const { return set_; }
  bool attached() const { return attached_ != 0; }
  bool shown() const { return shown_.load() != 0; }
  // For tests: the main option menu, the current-folder submenu and the title.
  tvgui::PopupMenu* main() const { return main_; }
  tvgui::PopupMenu* folder() const { return folder_; }
  const CoreStrg& title() const { return title_; }
  CoreSema& lock() { return *lock_; }

 private:
  // Where the build found the selection: the tag of its option menu and its
  // entry index (-1 when not found).
  struct Found {
    int32_t tag = -1;
    int32_t index = -1;
  };
  void build(int32_t records, const CoreStrg& selection, Found& found);
  void addtr(tvgui::PopupMenu* m, int32_t node, const CoreStrg& selection, Found& found);
  tvgui::PopupMenu* submn();
  void fillc(tvgui::PopupMenu* m, int32_t index);
  bool intree(const tvgui::PopupMenu* m) const;
  void unbind();

  int32_t counter_ = kIdBase;
  int32_t base_ = kIdBase;
  int32_t percol_ = kPerColumn;
  int32_t x_, y_, w_, h_;
  int32_t set_;
  int32_t style_ = kStyle;
  uint8_t attached_ = 0;
  std::atomic<uint8_t> shown_{0};  // written by the link worker, read by the UI thread
  uint8_t nolast_;
  int32_t mainid_ = -1;
  tvgui::PopupMenu* main_ = nullptr;    // one reference of ours while attached
  tvgui::PopupMenu* folder_ = nullptr;  // owned by the main menu
  CoreHndl<CoreFrme> frame_;
  std::vector<CoreMitm> records_;
  std::vector<std::vector<int32_t>> tree_;  // children per record, during a build
  CorePpwr* plugin_;
  CoreHndl<CoreSema> lock_;
  CoreHndl<CoreMids> ids_;
  CoreStrg title_;
};
