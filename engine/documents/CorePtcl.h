#pragma once
// CorePtcl: the patch store: named patches, each a document of its own,
// that programs and skins apply to their trees.
//
// The store reads a patch list document:
//   PATCHLIST            the section of patches (the last of that name)
//     PATCH              one patch (only children named exactly "PATCH")
//       KEY              the patch key (trimmed and upper-cased)
//       CONTENT          its children become the patch document's content
// and keeps one entry per patch in a list sorted by key in byte order; a new
// entry goes after entries of equal key, so lookups find the newest. A
// patch without a key is skipped. Entries are only added, never removed.
//
// The entry list carries its own lock, taken for every probe of a search
// and every insertion; the patch documents are only read by apply.
#include <cstdint>

#include "engine/documents/CoreXmlb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreStrg.h"

// ptclent: one patch: its key and its content document, whose root "ROOT"
// holds the patch's content.
struct ptclent {
  CoreStrg name;
  CoreHndl<CoreXmlb> doc;
};

class CorePtcl {
 public:
  // An empty store.
  CorePtcl() = default;
  // An empty store, then load(text, "0") unless the text is "0" or empty.
  explicit CorePtcl(const CoreStrg& text);
  CorePtcl(const CorePtcl&) = delete;
  CorePtcl& operator=(const CorePtcl&) = delete;

  // load: keeps the text as the source text and reads it (comments kept).
  // With a key other than "0" the whole document becomes one entry named by
  // the key as given; otherwise every patch of its patch list becomes an
  // entry. A text the reader refuses throws CoreAnsx; the entries already
  // stored stay.
  void load(const CoreStrg& text, const CoreStrg& key);
  // find: the entry for a key (trimmed and upper-cased): the last entry of
  // that name, else the greatest smaller entry when its name occurs inside
  // the key (REVERB answers REVERB2); null for "0", an empty key or no match.
  ptclent* find(const CoreStrg& key);
  // apply: merges the patch of the key into the target's root (xmlcopy
  // without a key); nothing when the key finds no patch or the target has no
  // tree.
  void apply(CoreXmlb& target, const CoreStrg& key);
  // aptxt: apply to text: reads the text, applies the patch of the key and
  // replaces the text by the compact XML of the result; the text stays as it
  // is when it is "0" or empty or the key finds no patch.
  void aptxt(CoreStrg& text, const CoreStrg& key);

  // source: the text of the last document loaded (empty for a new store).
  const CoreStrg& source() const noexcept { return source_; }
  // entries: the entry list (sorted by key).
  CoreList<ptclent>& entries() noexcept { return entries_; }

 private:
  CoreList<ptclent> entries_;
  CoreStrg source_;
};
