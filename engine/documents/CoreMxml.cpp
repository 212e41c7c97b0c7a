/*
 * Stores texts as child nodes of one XML element; put swaps in a new node, get reads it back, and
 * both work under the lock reset uses.
 */
#include "engine/documents/CoreMxml.h"

#include "engine/runtime/CoreLock.h"
#include "engine/vocabulary/Vocabulary.h"

CoreMxml::CoreMxml() { reset(); }

void CoreMxml::reset() {
  {
    CoreLock g(lock_);
    doc_.reset();
    ready_.store(0, std::memory_order_release);
  }
  CoreLock g(lock_);
  doc_ = CoreHndl<CoreXml_>(new CoreXml_(false));
  doc_->parse(CoreStrg("<") + kwROOT + CoreStrg("> </") + kwROOT + CoreStrg(">"));
  // Set last, so a thread that sees 1 also sees the parsed document.
  ready_.store(1, std::memory_order_release);
}

void CoreMxml::put(CoreStrg key, CoreStrg value) {
  CoreLock g(lock_);
  if (!ready() || !doc_.valid()) return;
  const CoreStrg k = key.upper().trim();
  auto* node = new CoreXmln(key);
  node->addch(new CoreXmln(value == CoreStrg("0") ? CoreStrg(kwNULL) : value));
  const CoreStrg at[2] = {kwROOT, k};
  if (CoreXmln* root = doc_->root()) {
    root->path(at, 2, true, false);
  }
  // Length 1 uses only the first path element, so the node lands beside the other keys.
  doc_->addpt(at, 1, node);
}

CoreStrg CoreMxml::get(CoreStrg key) {
  CoreStrg result("");
  {
    CoreLock g(lock_);
    if (ready() && doc_.valid() && doc_->root()) {
      const CoreStrg k = key.upper().trim();
      const CoreXmln* top = doc_->root()->findc(kwROOT);
      if (top && top->haskv(k)) result = top->getst(k);
    }
  }
  // A text stored as "NULL" therefore also comes back as "0".
  return result == kwNULL ? CoreStrg("0") : result;
}
