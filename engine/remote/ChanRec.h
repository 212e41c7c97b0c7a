#pragma once
// ChanRec: the record an engine keeps for each of its channels to a remote
// engine: the transport, the prepared message prototypes of the channel's
// calls, further tables of the calls, and the channel's lock, which a caller
// holds for a whole request and reply. Engines keep them in arrays built and
// torn down element by element with chanrec and chanrcdt.
#include <cstdint>
#include <initializer_list>

#include "engine/remote/CoreRmsg.h"
#include "engine/remote/CoreSckt.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreVect.h"

// ChanTable: one table of a channel record: a value and four arrays.
struct ChanTable {
  int32_t value = 0;
  CoreVect<void*> lists[4];
};

struct ChanRec {
  // ChanRec: an empty transport handle, no prototypes, empty arrays and
  // tables, index -1 and a new free lock.
  ChanRec() : lock(new CoreSema) {}
  // ~ChanRec: (members go in reverse order) the lock first, then the tables
  // from the last, the arrays, the prototypes and the transport.
  ~ChanRec() = default;
  ChanRec(const ChanRec&) = delete;
  ChanRec& operator=(const ChanRec&) = delete;

  CoreHndl<CoreSckt> chan;
  CoreVect<CoreHndl<CoreRmsg>> protos;
  CoreVect<void*> lists[3];
  ChanTable tables[4];
  int32_t index = -1;
  CoreHndl<CoreSema> lock;
};

// chanrec: builds a record in `storage` (the element constructor).
ChanRec* chanrec(void* storage);
// chanrcdt: tears a record down (the element destructor).
void chanrcdt(ChanRec* rec) noexcept;

// rpcmsgk: a new message on `pool` in `out` with one field of each of the
// value kinds given, in order (left empty when making it fails).
void rpcmsgk(CoreHndl<CoreRmsg>& out, CoreHndl<CorePool> pool, std::initializer_list<int16_t> kinds);
// rpcmsga: a new message on `pool` in `out` with six fields of the value
// kinds 2, n, 4, 2, 2, 6. When making it fails, `out` is left empty and the
// allocator's exception passes on.
void rpcmsga(CoreHndl<CoreRmsg>& out, CoreHndl<CorePool> pool, int16_t n);
// rpcmsgb: the same with seven fields of the kinds 2, 2, 6, 4, n, 2, 2.
void rpcmsgb(CoreHndl<CoreRmsg>& out, CoreHndl<CorePool> pool, int16_t n);
