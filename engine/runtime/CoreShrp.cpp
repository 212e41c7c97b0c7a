/*
 * Pools buffers so that equal vectors registered by different owners are kept once and counted.
 * regnm takes the lock and fixes the current row, acqre then hands out a matching entry's buffers
 * or registers the caller's through addnw, and close gives the lock back. relse goes from the id
 * to its record, the row and the entry, and gives the buffers back on the last use. Calls from the
 * batch's own thread skip the lock, which that thread already holds.
 */
#include "engine/runtime/CoreShrp.h"

#include <climits>
#include <cstring>

#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/CoreLock.h"

CoreShrp::CoreShrp(CoreHndl<CorePool> mempool) : curname(""), lock(new CoreSema), pool(mempool) {}

CoreShrp::~CoreShrp() { drain(); }

bool CoreShrp::mybatch() const noexcept {
  return batcher_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void CoreShrp::regnm(CoreStrg dsname, bool share) {
  // A thread that opens a new batch before closing its last one already
  // holds the lock; taking it again would wait for ever.
  const bool held = mybatch();
  if (!held) lock->acqre();
  try {
    curname = dsname;
    batch = 1;
    sharing = share ? 1 : 0;
    currow = nullptr;
    rowof();
  } catch (...) {
    // A failure here ends the batch even when an earlier regnm opened it, so the caller has no
    // lock left to give back.
    batch = 0;
    batcher_.store(std::thread::id(), std::memory_order_release);
    lock->relse();
    throw;
  }
  batcher_.store(std::this_thread::get_id(), std::memory_order_release);
}

void CoreShrp::close() {
  if (!mybatch()) return;
  batch = 0;
  // Cleared while the lock is still held; done after the release, it could wipe the id of a thread
  // that had just opened the next batch.
  batcher_.store(std::thread::id(), std::memory_order_release);
  lock->relse();
}

CoreShrp::Row* CoreShrp::rowof() {
  if (currow != nullptr) return currow;
  Row* r = rows.find(curname);
  if (r == nullptr) r = rows.insrt(curname);
  if (r == nullptr) throw CoreAnsx(CoreStrg("CoreShrp cannot make a row"));
  currow = r;
  return r;
}

CoreShrp::Entry* CoreShrp::match(Row* row, const CoreStrg& vname, std::int32_t k1, std::int32_t k2,
                                 std::int32_t k3, std::int32_t k4, const void* owner, std::int16_t tag,
                                 const void* b1, const void* b2, std::int64_t bytes) {
  const std::int32_t n = row->entries.count();
  for (std::int32_t i = 0; i < n; ++i) {
    Entry* e = row->entries.at(i);
    if (e == nullptr) continue;
    // A program never shares with itself: the same vector acquired twice by
    // one owner gets two entries.
    if (e->open == 0 || e->vname != vname || e->k1 != k1 || e->k2 != k2 || e->k3 != k3 || e->k4 != k4 ||
        e->tag != tag || e->owner == owner || e->bytes != bytes)
      continue;
    const auto n = static_cast<std::size_t>(bytes);
    // The lengths are equal by now, so both sides are read for the same n bytes; with bytes 0 the
    // properties alone decide.
    if (bytes > 0 && (std::memcmp(e->b1, b1, n) != 0 || std::memcmp(e->b2, b2, n) != 0)) continue;
    return e;
  }
  return nullptr;
}

std::int32_t CoreShrp::acqre(Relcb cb, void* ud, void** b1, void** b2, CoreStrg vname, std::int32_t k1,
                             std::int32_t k2, std::int32_t k3, std::int32_t k4, const void* owner,
                             std::int16_t tag, std::int64_t bytes) {
  if (b1 == nullptr || b2 == nullptr) return -1;
  // With a missing buffer there is nothing to compare, so only entries also registered with 0
  // bytes can match.
  if (bytes > 0 && (*b1 == nullptr || *b2 == nullptr)) bytes = 0;
  // Inside its own batch the caller already holds the lock; any other caller
  // waits until no batch is open and then registers without sharing.
  const bool inbatch = mybatch();
  CoreLock g(inbatch ? nullptr : lock.get());
  if (inbatch && sharing != 0) {
    Entry* e = match(rowof(), vname, k1, k2, k3, k4, owner, tag, *b1, *b2, bytes);
    if (e != nullptr) {
      if (cb != nullptr) {
        // The caller's buffers go back before the slots are overwritten; one pointer standing in
        // both slots is given back once.
        if (*b1 != *b2) cb(ud, pool, *b1);
        cb(ud, pool, *b2);
      }
      *b1 = e->b1;
      *b2 = e->b2;
      ++e->uses;
      return e->id;
    }
  }
  // The last argument is false only in a batch with sharing off; an entry made outside a batch can
  // still be shared by a later one.
  return addnw(cb, ud, *b1, *b2, vname, k1, k2, k3, k4, owner, tag, bytes, !inbatch || sharing != 0);
}

std::int32_t CoreShrp::addnw(Relcb cb, void* ud, void* b1, void* b2, const CoreStrg& vname, std::int32_t k1,
                             std::int32_t k2, std::int32_t k3, std::int32_t k4, const void* owner,
                             std::int16_t tag, std::int64_t bytes, bool open) {
  // The highest id handed out is INT32_MAX - 1, so the increment below cannot overflow.
  if (nextid == INT32_MAX) throw CoreAnsx(CoreStrg("CoreShrp ids exhausted"));
  Row* row = rowof();
  const std::int32_t id = nextid;
  const CoreStrg key(id);
  Entry* e = row->entries.insnm(key);
  try {
    e->id = id;
    e->cb = cb;
    e->ud = ud;
    e->b1 = b1;
    e->b2 = b2;
    e->uses = 1;
    e->vname = vname;
    e->k1 = k1;
    e->k2 = k2;
    e->k3 = k3;
    e->k4 = k4;
    e->owner = owner;
    e->tag = tag;
    e->bytes = bytes;
    e->open = open ? 1 : 0;
    Idrec* r = ids.find(key);
    if (r == nullptr) r = ids.insrt(key);
    if (r == nullptr) throw CoreAnsx(CoreStrg("CoreShrp cannot make an id record"));
    r->dsname = curname;
  } catch (...) {
    // The caller keeps its buffers; no half-made entry stays behind.
    row->entries.remnm(key);
    throw;
  }
  // Advanced only on success, so a failed registration uses up no id.
  ++nextid;
  return id;
}

void CoreShrp::relse(std::int32_t id, bool force, bool keeprow) {
  // The thread of an open batch releases under the lock its batch holds.
  const bool inbatch = mybatch();
  CoreLock g(inbatch ? nullptr : lock.get());
  const CoreStrg key(id);
  Idrec* r = ids.find(key);
  if (r == nullptr) return;
  Row* row = rows.find(r->dsname);
  if (row == nullptr) return;
  Entry* e = row->entries.findn(key);
  if (e == nullptr) return;
  const std::int32_t before = e->uses--;
  // With uses at 2, the first release leaves 1 and returns; the second sees before as 1 and goes
  // on. A forced release goes on at any count.
  if (before != 1 && !force) return;
  if (e->cb != nullptr) {
    if (e->b1 != e->b2) e->cb(e->ud, pool, e->b1);
    e->cb(e->ud, pool, e->b2);
  }
  ids.remov(key);
  row->entries.remnm(key);
  if (keeprow || row->entries.count() != 0) return;
  // The open batch goes on using its current row: it stays until later.
  if (inbatch && row == currow) return;
  if (row == currow) currow = nullptr;
  rows.remov(row->name);
}

void CoreShrp::drain() {
  using Bucket = CoreIndx<Row>::Bucket;
  for (Bucket* b = rows.head.next; b != nullptr && b->next != nullptr; b = b->next) {
    const std::int32_t nrows = b->list.count();
    for (std::int32_t j = 0; j < nrows; ++j) {
      Row* row = b->list.at(j);
      if (row == nullptr) continue;
      // Runs backwards because relse removes the entry from this list; keeping the rows leaves the
      // bucket's list unchanged during the walk.
      for (std::int32_t i = row->entries.count() - 1; i >= 0; --i) {
        Entry* e = row->entries.at(i);
        if (e != nullptr) relse(e->id, true, true);
      }
    }
  }
}
