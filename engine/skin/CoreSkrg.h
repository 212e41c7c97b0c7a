#pragma once
// CoreSkrg: an instance's bitmap registry: the bitmaps its skin names,
// filled by the skin model's read, given bytes by the set-up panel's
// applied images and taken by the editor and the display. Each skin model
// holds its own, beside the layout it may share with other instances
// (CoreSkly), so one instance's images and changed flags never reach
// another's editor.
//
// Entries sorted by normalised name (trimmed, upper case). The registry
// lock guards the registry's changed flag and every registry operation;
// addbm and bmchg take it themselves, takbm expects its caller to hold it
// (reglock). The list's own lock is taken inside it. A bitmap marked
// changed after a take stays marked for the next one.
#include <cstdint>
#include <vector>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/skin/CoreSkbe.h"

class CoreSkrg {
 public:
  CoreSkrg() = default;
  CoreSkrg(const CoreSkrg&) = delete;
  CoreSkrg& operator=(const CoreSkrg&) = delete;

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
