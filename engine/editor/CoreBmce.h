#pragma once
// CoreBmce: one entry of a bitmap cache list (a pool's or an editor's):
// its key, the file loaded, the base directory of the request's file
// system, the placeholder id and a shared handle to the bitmap. Lists keep
// entries sorted by key, equal keys in insertion order. Entries are released
// where CoreBitm is complete: include engine/editor/CoreBitm.h to use them.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreStrg.h"

class CoreBitm;

struct CoreBmce {
  // name: the key: upper-cased base directory, "_", upper-cased path, "_",
  // the placeholder id in decimal.
  CoreStrg name;
  CoreStrg path;  // the file loaded (name with the pool's suffix), empty for a placeholder
  CoreStrg base;  // base directory of the first file system of the request
  int32_t id = 0; // 0 for a file, else the caller's placeholder id
  CoreHndl<CoreBitm> bitmap;
};

// bmcins: cache insert: a new entry with that key and empty fields after
// every entry of an equal key, under the list lock.
CoreBmce* bmcins(CoreList<CoreBmce>& list, CoreStrg key);
// bmcclr: cache clear: under the list lock releases every entry (and with
// it a reference of its bitmap, deleting the bitmap at the last one) and
// leaves the list empty.
void bmcclr(CoreList<CoreBmce>& list);
// bmcprn: cache prune, the pool's teardown scan: from the last entry to the
// first, every entry whose bitmap no one else holds (handle count at most 1)
// is removed and released; entries held elsewhere stay.
void bmcprn(CoreList<CoreBmce>& list);
