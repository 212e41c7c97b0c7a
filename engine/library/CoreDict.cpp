/*
 * Fills a two-level table of display texts from a document and answers lookups from it. The
 * constructor runs load, which walks groups and keys, normalises their names with dictky and files
 * them through addgr; lookp then searches the group list and that group's entries. loaded_ is set
 * before the groups are walked, and lookp gives the key back while it is 0.
 */
#include "engine/library/CoreDict.h"

#include "engine/documents/CoreXml_.h"
#include "engine/documents/CoreXmln.h"

namespace {

// Group names and keys: upper-cased byte by byte, then trimmed.
CoreStrg dictky(const CoreStrg& s) { return s.upper().trim(); }

}  // namespace

CoreDict::CoreDict(CoreStrg path) : path_(path) { load(); }

void CoreDict::load() {
  try {
    CoreXml_ doc;
    CoreXmln* root = doc.rdfil(path_, false);
    if (root == nullptr || !root->haskv(CoreStrg("DICTIONARY")) || root->getst(CoreStrg("DICTIONARY")) == CoreStrg("0")) return;
    loaded_ = 1;
    const CoreXmln* dict = root->findc(CoreStrg("DICTIONARY"));
    for (int32_t g = 0; g < dict->nkids(); ++g) {
      const CoreXmln* gn = dict->kid(g);
      if (gn == nullptr) continue;
      Group* group = addgr(dictky(gn->name));
      for (int32_t e = 0; e < gn->nkids(); ++e) {
        const CoreXmln* en = gn->kid(e);
        if (en == nullptr || en->first() == nullptr) continue;
        const CoreStrg key = dictky(en->name);
        // The text is the name of the key's first child node, hence the skip of childless keys
        // above.
        const CoreStrg text = en->first()->name.trim();
        if (text == CoreStrg("0") || text.size() <= 0) continue;
        if (group->entries.findn(key) != nullptr) continue;
        group->entries.insnm(key)->value = text;
      }
    }
  } catch (...) {
    // A malformed document throws before anything is stored: the dictionary
    // stays empty, as for a missing file.
  }
}

CoreDict::Group* CoreDict::addgr(const CoreStrg& name) {
  Group* g = groups_.findn(name);
  return g != nullptr ? g : groups_.insnm(name);
}

CoreStrg CoreDict::lookp(CoreStrg group, CoreStrg key) {
  // With OPEN stored as "Open file", lookp gives "Open file" for OPEN, while an unstored CLOSE
  // comes back as CLOSE.
  if (loaded_ == 0 || group == CoreStrg("0") || key == CoreStrg("0")) return key;
  Group* g = groups_.findn(group);
  if (g == nullptr) return key;
  const Entry* e = g->entries.findn(key);
  return e != nullptr ? e->value : key;
}
