#pragma once
// CoreSkly: the skin's layout holder, shared by handle with the editor and
// the display: meters, add-on routing, the two fixed button rows, screws,
// set-up items, sliders, font elements, bitmap indicators, and the bitmap
// registry.
//
// Bitmap registry: entries sorted by normalised name (trimmed, upper case).
// The registry lock guards the registry's changed flag and every registry
// operation; addbm and bmchg take it themselves, takbm expects its caller to
// hold it (reglock). The list's own lock is taken inside it. A bitmap marked
// changed after a take stays marked for the next one.
#include <cstdint>
#include <vector>

#include "engine/runtime/CoreDvec.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreVect.h"
#include "engine/skin/CoreSkbe.h"
#include "engine/skin/CoreSkbi.h"
#include "engine/skin/CoreSkbt.h"
#include "engine/skin/CoreSkft.h"
#include "engine/skin/CoreSkmt.h"
#include "engine/skin/CoreSksl.h"
#include "engine/skin/CoreSksw.h"

class CoreSkly {
 public:
  static constexpr int32_t kMeters = 40;
  static constexpr int32_t kAddons = 10;
  static constexpr int32_t kTalvon4 = 2;
  static constexpr int32_t kVorsek4 = 11;
  static constexpr int32_t kScrews = 4;
  static constexpr int32_t kItems = 320;
  static constexpr int32_t kSliders = 128;
  static constexpr int32_t kBitmaps = 32;

  // One add-on's routing as the layout keeps it.
  struct Addon {
    uint8_t mixon = 0;
    int32_t mix = -1;
    int32_t routing = -1;
  };

  CoreSkly();
  CoreSkly(const CoreSkly&) = delete;
  CoreSkly& operator=(const CoreSkly&) = delete;

  uint8_t meterson = 0;
  uint8_t groupmode = 0;
  CoreDvec<CoreSkmt> meters;
  uint8_t addonon = 0;             // any add-on has a mix
  Addon addons[kAddons];
  uint8_t talvon4 = 0;
  CoreDvec<CoreSkbt> t4buttons;
  uint8_t vorsek4 = 0;
  CoreDvec<CoreSkbt> v4buttons;
  uint8_t screwson = 0;
  CoreDvec<CoreSksw> screws;
  uint8_t setupon = 0;
  int32_t lastitem = 0;            // number of the last set-up item found
  CoreDvec<CoreSkbt> items;
  uint8_t slideron = 0;
  uint8_t slidermemory = 0;
  uint8_t gainmemoff = 0;          // DISABLEGAINMEMORY
  CoreDvec<CoreSksl> sliders;
  CoreVect<CoreSkft> fonts;
  uint8_t bitmapson = 0;
  CoreDvec<CoreSkbi> bitmaps;

  // rsfnt: replaces the font elements by n fresh ones (none for n <= 0).
  void rsfnt(int32_t n);

  // addbm: registers a bitmap name, or gives an entry its bytes. "NULL" or a
  // name that normalises to nothing: false, nothing done. A new name: an
  // entry without data (changed flag clear), true. A known name with n > 0:
  // unless both `mark` and the entry's flag are clear, the entry gets a copy
  // of the bytes (and the source text when it is a valid text); `mark` sets
  // the entry's and the registry's changed flags. A known name with n <= 0:
  // the entry's changed flag is cleared. False for a known name.
  bool addbm(const CoreStrg& name, int32_t kind, bool mark, int32_t n, const uint8_t* bytes, const CoreStrg& source);
  // takbm: with reglock held: empties `out`, clears the registry's changed
  // flag and appends a copy of every changed entry (sharing its bytes),
  // clearing the entry's flag.
  void takbm(std::vector<CoreHndl<CoreSkbe>>& out);
  // bmchg: the registry's changed flag.
  bool bmchg();
  // reglock: the registry lock, for takbm's caller.
  CoreSema& reglock() noexcept { return reglock_; }
  // bmfind: a copy of the entry of a name (null handle when none), under
  // the registry lock.
  CoreHndl<CoreSkbe> bmfind(const CoreStrg& name);
  // bmcount: entries in the registry.
  int32_t bmcount() { return registry_.count(); }

 private:
  CoreSkbe* find(const CoreStrg& key);

  CoreList<CoreSkbe> registry_;
  uint8_t changed_ = 0;
  CoreSema reglock_;
};
