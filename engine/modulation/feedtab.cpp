/*
 * Registers scope feeds and finds them again by key. Each register function builds a record and
 * passes it to put, which files it in one of the table's three lists; the matching lookup reads
 * that same list through get. The table and the callers share the record, so a feed lives on while
 * someone holds its handle.
 */
#include "engine/modulation/feedtab.h"

#include <cstdio>

#include "engine/modulation/CoreXybf.h"
#include "engine/runtime/CoreLock.h"

namespace {

// put: inserts an entry named `key` after its equals and stores the record
// under the list's lock.
template <class R>
void put(CoreList<feedtab::Entry<R>>& list, const CoreStrg& key, const CoreHndl<R>& rec) {
  feedtab::Entry<R>* e = list.insnm(key);
  CoreLock g(list.lock);
  e->rec = rec;
}

// get: a copy of the newest record named `key`, empty when none.
template <class R>
CoreHndl<R> get(CoreList<feedtab::Entry<R>>& list, const CoreStrg& key) {
  feedtab::Entry<R>* e = list.findn(key);
  if (e == nullptr) return CoreHndl<R>();
  CoreHndl<R> out;
  CoreLock g(list.lock);
  // Copied under the lock, so the handle cannot be read while put is storing it.
  out = e->rec;
  return out;
}

}  // namespace

int32_t CoreSfed::pendg() {
  // A record has no ring until one is assigned, and then counts as having nothing pending.
  if (!ring.valid()) return 0;
  CoreLock g(ring->lock());
  return ring->size();
}

void CoreSfed2::reqst(int32_t index) {
  // An object feed may hold another kind of producer, or none; the cast then gives null and the
  // request is dropped.
  if (auto* xy = dynamic_cast<CoreXybf*>(producer.get())) xy->reqst(index);
}

CoreHndl<CoreSfed> fdregv(feedtab& table, CoreHndl<CorePool> pool, CoreStrg key, int32_t capacity) {
  CoreHndl<CoreSfed> rec(new CoreSfed);
  rec->name = key;
  rec->pool = pool;
  rec->ring = CoreHndl<CoreVfif>(new CoreVfif);
  rec->ring->setup(key, pool, capacity, false);
  // Filed only after the ring is set up, so a lookup cannot return a record whose ring is still
  // missing.
  put(table.values, key, rec);
  return rec;
}

CoreHndl<CoreSfed2> fdrega(feedtab& table, CoreHndl<CoreXy_b> object, CoreStrg key) {
  CoreHndl<CoreSfed2> rec(new CoreSfed2);
  rec->name = key;
  rec->producer = object;
  put(table.objects, key, rec);
  return rec;
}

CoreHndl<CoreSfed2> fdregx(feedtab& table, CoreHndl<CorePool> pool, CoreStrg key) {
  (void)pool;
  CoreHndl<CoreSfed2> rec(new CoreSfed2);
  rec->name = key;
  rec->producer = CoreHndl<CoreXy_b>(new CoreXybf);
  put(table.xys, key, rec);
  return rec;
}

CoreHndl<CoreSfed> fdgetv(feedtab& table, const CoreStrg& key) { return get(table.values, key); }
CoreHndl<CoreSfed2> fdgeta(feedtab& table, const CoreStrg& key) { return get(table.objects, key); }
CoreHndl<CoreSfed2> fdgetx(feedtab& table, const CoreStrg& key) { return get(table.xys, key); }

CoreStrg feedkey(int32_t kind, int32_t i, int32_t j, int32_t k) {
  // One-based indices in 64 bits, so INT32_MAX + 1 is written as such.
  char buf[64];
  // The longest key takes 11 + 3 x 12 = 47 characters, which fits the buffer with its terminator.
  std::snprintf(buf, sizeof buf, "%d_%lld_%lld_%lld", kind, static_cast<long long>(i) + 1,
                static_cast<long long>(j) + 1, static_cast<long long>(k) + 1);
  return CoreStrg(buf);
}
