#pragma once
// FsysItems: what the runtime's file helpers need of the file-system manager
// (the store of items from disk folders and container files): registering or
// finding an item by name, loading its file into memory, and reaching the
// bytes of an item held in memory. The manager implements it.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

class FsysItems {
 public:
  virtual ~FsysItems() = default;

  // regit: register item: the id of the item whose normalised name
  // (pathkey) equals `name`'s, registering a new item record with the mode
  // values and attribute texts when there is none. The id is 0 or more, and
  // negative on failure; `existed` tells whether the item was known.
  virtual int32_t regit(CoreStrg name, uint8_t& existed, int32_t mode1, int32_t mode2, int32_t mode3,
                        int32_t mode4, CoreStrg attr1, CoreStrg attr2, CoreStrg attr3) = 0;

  // loadi: load item: reads the item's disk file wholly into memory and marks
  // the item as held in memory; the size in bytes.
  virtual int32_t loadi(int32_t id, int32_t mode, CoreStrg text) = 0;

  // memitem: memory item: when the item with this id is held in memory and
  // has bytes, points `bytes` at them and sets `size`; otherwise false. The
  // bytes stay valid until the manager next changes the item.
  virtual bool memitem(int32_t id, const uint8_t*& bytes, int32_t& size) = 0;
};
