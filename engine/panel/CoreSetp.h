#pragma once
// CoreSetp: the set-up store of one skin add-on: the named set-ups read
// from the set-up documents in the set-up folder whose file names begin
// with the add-on's root name, kept sorted by name (equal names kept, in
// reading order). Applying a set-up remembers it in the persistent-state
// file, makes its original file name the store's current one and either
// hands the entry back (direct add-ons, whose set-ups are engine values) or
// loads the set-up's PNG images into the skin's image store and returns the
// (group-composed) original file name for the engine to load. The store
// also gives entry names by index and builds the add-on's popup menu.
//
// Names from documents and the skin are joined to folders only when they
// are plain relative names (no "..", no leading separator, no drive): a
// composed name or an images name of another form reads no images.
#include <cstdint>
#include <vector>

#include "engine/panel/CoreSetn.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/skin/CoreSkin.h"

class CorePopm;
class CoreXmln;

// SetpArgs: what a set-up store is made from.
struct SetpArgs {
  CoreHndl<CorePool> pool;       // the engine's memory pool (may be empty)
  CoreStrg folder;               // set-up folder, with its trailing separator
  CoreStrg root;                 // the add-on's root name
  int32_t slot = 0;              // 0-based add-on index
  CoreHndl<CoreSkin> skin;       // receives applied images (may be empty)
  CoreStrg images;               // image folder or ".T2S" container below a set-up's folder
  CoreStrg persist{"0"};         // persistent-state file ("0": none)
  bool resize = false;           // the add-on asks for resize values
  int32_t group = -1;            // group number (-1: none)
  double resizevalue = 0.0;      // resize mode: the value before a restored selection
  CoreStrg resizeoriginal;       // resize mode: the original before a restored selection
  bool direct = false;           // the set-ups are direct values
};

class CoreSetp {
 public:
  // CoreSetp: reads every set-up document of the add-on and the persistent
  // selection; nothing is selected afterwards ("NULL").
  explicit CoreSetp(const SetpArgs& args);
  CoreSetp(const CoreSetp&) = delete;
  CoreSetp& operator=(const CoreSetp&) = delete;

  // load: lists and reads the add-on's set-up documents of a folder and
  // restores the persistent selection into the resize values.
  void load(const CoreStrg& folder, const CoreStrg& root);
  // rdset: reads one set-up document into the list and relinks it.
  bool rdset(const CoreStrg& path);
  // rdpst / wrpst: the persistent selection ("NULL": none) read and
  // written.
  CoreStrg rdpst() const;
  void wrpst(const CoreStrg& name) const;
  // apply: selects a set-up (see the file comment); "" when a forced or
  // direct apply names the selected entry again, "0" when the entry does not
  // exist or has no original. `entry` is set in direct mode only.
  CoreStrg apply(const CoreStrg& name, const CoreSetn** entry, bool force);
  // findn: the name after (next) or before the selection, or the first
  // entry's neighbour while nothing is selected; "0" for an empty store.
  CoreStrg findn(bool next);
  // mnutx: the name of entry `index` in list order, "" outside.
  CoreStrg mnutx(int32_t index);
  // rdpop: the add-on's popup menu: entries grouped by the category in
  // brackets in their names ("[Cat]name"), the others at the top level.
  void rdpop(CorePopm& menu);
  // rditm: copies a category document below `target` (the menu's root when
  // null), dissolving "ITEM" levels.
  static void rditm(CorePopm& menu, const CoreXmln* source, CoreXmln* target);

  // Group chain: the first store and the following store of this store's
  // group (set by the display).
  void link(CoreSetp* head, CoreSetp* next) noexcept {
    head_ = head;
    next_ = next;
  }

  int32_t count();
  int32_t slot() const noexcept { return slot_; }
  int32_t group() const noexcept { return group_; }
  bool resize() const noexcept { return resize_ != 0; }
  bool direct() const noexcept { return direct_ != 0; }
  // persistent: the store keeps its selection in a file of its own.
  bool persistent() const noexcept { return persistent_ != 0; }
  double resizevalue() const noexcept { return resizevalue_; }
  const CoreStrg& resizeoriginal() const noexcept { return resizeoriginal_; }
  const CoreStrg& current() const noexcept { return current_; }
  const CoreStrg& original() const noexcept { return original_; }
  const CoreStrg& autoload() const noexcept { return autoload_; }
  // entry: a copy of entry `index` (an empty record outside).
  CoreSetn entry(int32_t index);

 private:
  // find: the last entry named exactly `name` (a copy), false when none.
  bool find(const CoreStrg& name, CoreSetn& out);
  void relink();
  void images(const CoreStrg& composed, const CoreStrg& tag);

  CoreHndl<CorePool> pool_;
  CoreHndl<CoreSkin> skin_;
  std::vector<CoreSetn> entries_;
  CoreSema lock_;
  int32_t slot_ = 0;
  CoreStrg original_;
  CoreStrg folder_;
  CoreStrg images_;
  CoreStrg persist_;
  CoreStrg current_{"NULL"};
  CoreStrg resizeoriginal_;
  CoreStrg autoload_;
  uint8_t persistent_ = 0;
  uint8_t resize_ = 0;
  uint8_t direct_ = 0;
  double resizevalue_ = 0.0;
  int32_t group_ = -1;
  CoreSetp* head_ = nullptr;
  CoreSetp* next_ = nullptr;
};
