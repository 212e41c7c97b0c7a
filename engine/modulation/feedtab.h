#pragma once
// feedtab: the scope-feed table shared by the controller, which registers and
// fills feeds, and the editor, which looks them up by key: three named locked
// lists (value feeds, object feeds, XY feeds), each kept in key order with
// equal keys in registration order. A lookup returns the newest record of
// its key. Held through CoreHndl<feedtab>; the last release empties the
// three lists, dropping the table's record handles.
//
// Each list's own lock serialises registration, lookup and the reading or
// writing of an entry's record handle. A lookup that races the registration
// of the same key may find the new entry before its record is stored and
// then returns an empty handle, as if it had come first.
#include <cstdint>

#include "engine/modulation/CoreSfed.h"
#include "engine/modulation/CoreSfed2.h"
#include "engine/modulation/CoreXy_b.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"

class feedtab {
 public:
  // Entry: one list entry: the key and the record it names.
  template <class R>
  struct Entry {
    CoreStrg name;
    CoreHndl<R> rec;
  };

  feedtab() = default;
  feedtab(const feedtab&) = delete;
  feedtab& operator=(const feedtab&) = delete;

  CoreList<Entry<CoreSfed>> values;    // value feeds
  CoreList<Entry<CoreSfed2>> objects;  // object feeds (program buffers)
  CoreList<Entry<CoreSfed2>> xys;      // XY feeds (own buffers)
};

// fdregv: register value feed: a record named `key` keeping `pool` and a new
// value ring of `capacity` values set up from that pool, inserted into the
// value list after any entries of the same key.
CoreHndl<CoreSfed> fdregv(feedtab& table, CoreHndl<CorePool> pool, CoreStrg key, int32_t capacity);
// fdrega: register object feed: a record named `key` whose producer shares
// `object`, inserted into the object list.
CoreHndl<CoreSfed2> fdrega(feedtab& table, CoreHndl<CoreXy_b> object, CoreStrg key);
// fdregx: register XY feed: a record named `key` whose producer is a new
// XY-scope buffer, inserted into the XY list. The pool is not kept.
CoreHndl<CoreSfed2> fdregx(feedtab& table, CoreHndl<CorePool> pool, CoreStrg key);
// fdgetv, fdgeta, fdgetx: the newest record registered under exactly `key`
// in the value, object or XY list; an empty handle when there is none.
CoreHndl<CoreSfed> fdgetv(feedtab& table, const CoreStrg& key);
CoreHndl<CoreSfed2> fdgeta(feedtab& table, const CoreStrg& key);
CoreHndl<CoreSfed2> fdgetx(feedtab& table, const CoreStrg& key);
// feedkey: the key both sides build for a feed: "kind_i+1_j+1_k+1" in
// decimal ((0, 0, 2, 5) gives "0_1_3_6").
CoreStrg feedkey(int32_t kind, int32_t i, int32_t j, int32_t k);
