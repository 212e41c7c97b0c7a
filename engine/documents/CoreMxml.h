#pragma once
// CoreMxml: a small thread-safe store of texts under text keys, held as an
// XML document in memory: the document's root holds one element "ROOT" whose
// children are the keys, each holding one value node. Keys are looked up
// trimmed and upper-cased; a key node keeps the key text as it was stored.
//
// As the document takes a value "0" for a missing one, a stored "0" is kept
// as "NULL" and read back as "0". Every operation takes the store's lock;
// while a reset rebuilds the document the store is not ready, and reads and
// writes then do nothing (a read gives the empty text).
#include <atomic>
#include <cstdint>

#include "engine/documents/CoreXml_.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

class CoreMxml {
 public:
  // An empty, ready store.
  CoreMxml();
  CoreMxml(const CoreMxml&) = delete;
  CoreMxml& operator=(const CoreMxml&) = delete;

  // reset: drops every stored value. Two steps under the lock: the document
  // is released (not ready), then a new empty one is made (ready).
  void reset();
  // put: stores the value under the key, replacing the key's earlier value;
  // the newest key is the last child of "ROOT".
  void put(CoreStrg key, CoreStrg value);
  // get: the value stored under the key ("0" for a stored "0"); the empty
  // text when the key is not stored or the store is not ready.
  CoreStrg get(CoreStrg key);

  // ready: the store holds its document (a snapshot).
  bool ready() const noexcept { return ready_.load(std::memory_order_acquire) != 0; }
  // doc: the document (callers hold no lock; for inspection in tests).
  const CoreHndl<CoreXml_>& doc() const noexcept { return doc_; }

 private:
  std::atomic<std::uint8_t> ready_{0};
  CoreHndl<CoreXml_> doc_;
  CoreSema lock_;
};
