#pragma once
// CoreShrp: the shared resource pool. Programs of several engine instances
// load kernel vectors from data sets (vector files); when a program loads a
// vector that another program has already loaded with the same properties, it
// takes the other program's buffers instead of keeping its own, and the
// buffers are given back only when their last user lets go. This keeps memory
// flat when many instances load the same program.
//
// Entries are keyed by data-set name (the row), vector name, four integers
// and a 16-bit tag; each holds two buffer pointers (the same pointer may stand
// in both), a use count, an id and the release callback that frees the
// buffers. Ids count up from 0 and are never reused. Rows are found through
// the row index by data-set name, entries of a row are a list sorted by the
// id's decimal text, and the id index leads from an id to its row.
//
// Batches: regnm opens a registration batch for one data set and returns with
// the pool lock held; acquisitions by the same thread then run inside the
// batch and may share existing entries; close ends the batch. Acquisitions
// and releases of every other thread wait for the lock, so they run after the
// batch has closed.
//
// Safety rules kept by the pool:
// - The batch remembers the thread that opened it. A release called by that
//   thread while its batch is open runs under the lock the batch already
//   holds instead of waiting for it (the lock is not re-entrant), and never
//   removes the batch's current row, which the batch's next acquisition uses.
// - A release that removes the current row also forgets it; an acquisition
//   outside a batch looks its row up again by the current data-set name
//   (making it when it is gone), so it never follows a freed row.
//
// Lock order: the pool lock, then the index and list locks.
#include <atomic>
#include <cstdint>
#include <thread>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreIndx.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

class CoreShrp {
 public:
  // Gives one buffer back: (user data, memory pool, buffer).
  using Relcb = void (*)(void* ud, const CoreHndl<CorePool>& pool, void* buf);

  // One registered vector.
  struct Entry {
    CoreStrg name;            // key text: the id in decimal (the list key)
    std::int32_t id = 0;
    std::int32_t uses = 1;    // use count
    CoreStrg vname;           // vector name
    std::int32_t k1 = 0;      // the four keys, stored in this order
    std::int32_t k3 = 0;
    std::int32_t k4 = 0;
    std::int32_t k2 = 0;
    const void* owner = nullptr;  // the program that registered the entry
    std::int16_t tag = 0;
    void* b1 = nullptr;       // first buffer
    void* b2 = nullptr;       // second buffer (may equal the first)
    Relcb cb = nullptr;       // gives the buffers back
    void* ud = nullptr;       // user data for cb
    std::int64_t bytes = 0;   // bytes of each buffer compared before sharing (0: none)
    std::uint8_t open = 1;    // may be shared (not registered by a batch with sharing off)
  };
  // The entries of one data set.
  struct Row {
    CoreStrg name;            // data-set name (the index key)
    CoreList<Entry> entries;  // sorted by key text
  };
  // Leads from an id to the row holding its entry.
  struct Idrec {
    CoreStrg name;            // id text (the index key)
    CoreStrg dsname;          // data-set name of the row
  };

  // CoreShrp: next id 0, no batch, an empty current name, empty indexes, a
  // new pool lock; `pool` is handed to every release callback.
  explicit CoreShrp(CoreHndl<CorePool> pool);
  // ~CoreShrp: drain, then the members go (pool handle, lock, indexes, name).
  ~CoreShrp();
  CoreShrp(const CoreShrp&) = delete;
  CoreShrp& operator=(const CoreShrp&) = delete;

  // regnm: register name: opens a batch for data set `dsname` (taken when it
  // is a constructed string) with sharing on or off, making the set's row
  // when there is none. Returns with the pool lock held; the caller ends the
  // batch with close after its last acquisition.
  void regnm(CoreStrg dsname, bool sharing);
  // close: ends the batch the calling thread opened: clears the batch flag
  // and gives the pool lock back. A thread with no open batch changes nothing.
  void close();

  // acqre: acquire or register. `b1` and `b2` hold the caller's freshly
  // loaded buffers on entry and the buffers to use on return. Inside a batch
  // with sharing on, an entry of the current data set with the same vector
  // name, keys and tag but another owner is shared: the caller's buffers go
  // back through `cb` at once, the entry's buffers are handed out and its use
  // count grows; its id is returned. Otherwise a new entry keeps the caller's
  // buffers and the new id is returned. Null buffer slots give -1 and change
  // nothing. With `bytes` above 0 an entry is shared only when it was
  // registered with the same `bytes` and its two buffers hold the same bytes
  // as the caller's, so what the caller is handed is what it loaded. An entry
  // registered by a batch with sharing off (buffers its owner may write
  // again) is never shared.
  std::int32_t acqre(Relcb cb, void* ud, void** b1, void** b2, CoreStrg vname, std::int32_t k1,
                     std::int32_t k2, std::int32_t k3, std::int32_t k4, const void* owner, std::int16_t tag,
                     std::int64_t bytes = 0);

  // relse: release one use of entry `id`. When the count was 1, or `force`
  // is set, the buffers go back through the entry's callback (once when both
  // slots hold the same pointer), the entry goes and, when its row is then
  // empty and `keeprow` is false, the row goes too (never the open batch's
  // current row). An unknown id does nothing.
  void relse(std::int32_t id, bool force, bool keeprow);

  // drain: gives back every remaining entry whatever its use count (a forced
  // release of each, rows kept). Run by the destructor.
  void drain();

  // The fields below are read and changed under the pool lock.
  std::int32_t nextid = 0;       // id of the next new entry
  std::uint8_t batch = 0;        // a batch is open
  std::uint8_t sharing = 0;      // the open batch may share entries
  CoreStrg curname;              // current data-set name
  CoreIndx<Row> rows;            // rows by data-set name
  CoreIndx<Idrec> ids;           // id records by id text
  CoreHndl<CoreSema> lock;       // the pool lock
  Row* currow = nullptr;         // row of the current data set, or null
  CoreHndl<CorePool> pool;       // handed to the release callbacks

 private:
  // mybatch: the calling thread has a batch open (it holds the pool lock).
  bool mybatch() const noexcept;
  // rowof: the current row, looked up again (and made when gone) when it was
  // forgotten. Pool lock held.
  Row* rowof();
  // addnw: registers a new entry in the current row. Pool lock held.
  std::int32_t addnw(Relcb cb, void* ud, void* b1, void* b2, const CoreStrg& vname, std::int32_t k1,
                     std::int32_t k2, std::int32_t k3, std::int32_t k4, const void* owner, std::int16_t tag,
                     std::int64_t bytes, bool open);
  // match: the first entry of `row` the caller may share (b1, b2 and bytes:
  // the caller's buffers and their compared length), or null.
  static Entry* match(Row* row, const CoreStrg& vname, std::int32_t k1, std::int32_t k2, std::int32_t k3,
                      std::int32_t k4, const void* owner, std::int16_t tag, const void* b1, const void* b2,
                      std::int64_t bytes);

  std::atomic<std::thread::id> batcher_{};  // thread with the open batch
};
