/*
 * Turns patch list texts into a key-sorted list of separate documents and merges the one a key
 * selects into a target tree. load fills the list, find picks an entry and apply merges that
 * entry's tree; aptxt wraps apply between a parse and a rewrite. The text "0" marks an absent text
 * or key.
 */
#include "engine/documents/CorePtcl.h"

#include "engine/documents/CoreXml_.h"
#include "engine/documents/DocMerge.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

bool isnull(const CoreStrg& s) { return s == CoreStrg("0"); }

// A new document (comments kept) read from the text, held by a handle.
CoreHndl<CoreXmlb> readdoc(const CoreStrg& text) {
  CoreHndl<CoreXmlb> doc(new CoreXml_(false));
  doc->parse(text);
  return doc;
}

}  // namespace

CorePtcl::CorePtcl(const CoreStrg& text) {
  if (!isnull(text) && text.size() > 0) load(text, CoreStrg("0"));
}

void CorePtcl::load(const CoreStrg& text, const CoreStrg& key) {
  source_ = text;
  // Reading comes before any insertion, so a text that throws here adds no entry, though source_
  // already holds it.
  CoreHndl<CoreXmlb> doc = readdoc(text);
  if (!isnull(key)) {
    entries_.insnm(key)->doc = doc;
    return;
  }
  CoreXmln* root = doc->root();
  const CoreXmln* list = root ? root->findc(kwPATCHLIST) : nullptr;
  for (std::int32_t i = 0; list && i < list->nkids(); ++i) {
    const CoreXmln* patch = list->kid(i);
    if (patch->name != kwPATCH) continue;
    if (!patch->haskv(kwKEY)) continue;  // no key: nothing could find it
    const CoreStrg name = patch->valrw(kwKEY).trim().upper();
    if (name.size() <= 0) continue;
    // The content is copied through its compact text into a document of
    // its own.
    const CoreXmln* content = patch->findc(kwCONTENT);
    CoreHndl<CoreXmlb> part = readdoc(content ? CoreXml_::xmtxt(content, 0, false, false) : CoreStrg(""));
    entries_.insnm(name)->doc = part;
  }
}

ptclent* CorePtcl::find(const CoreStrg& key) {
  if (isnull(key) || key.size() <= 0) return nullptr;
  const CoreStrg k = key.trim().upper();
  std::int32_t cmp = 0;
  const std::int32_t pos = entries_.bsrch(k, cmp);
  if (pos < 0) return nullptr;
  // Starts one entry before the probed position so that a smaller name can answer, and gives up at
  // the first name greater than the key.
  for (std::int32_t i = pos > 0 ? pos - 1 : 0;; ++i) {
    ptclent* e = entries_.at(i);
    if (!e || listcmp::bincmp(e->name, k) > 0) return nullptr;
    if (k.find(e->name) > 0) return e;
  }
}

void CorePtcl::apply(CoreXmlb& target, const CoreStrg& key) {
  ptclent* e = find(key);
  if (!e || !e->doc.valid() || !target.root()) return;
  xmlcopy(e->doc->root(), 0, target.root(), CoreStrg(""), CoreStrg(""));
}

void CorePtcl::aptxt(CoreStrg& text, const CoreStrg& key) {
  // Looking the key up first keeps a text that has no patch from being reformatted by the parse
  // and rewrite below.
  if (isnull(text) || text.size() <= 0 || !find(key)) return;
  CoreXml_ doc(false);
  doc.parse(text);
  apply(doc, key);
  text = doc.totxt(false, false);
}
