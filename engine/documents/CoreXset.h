#pragma once
// CoreXset: a read-only settings view. A named processor or modulation
// module gets its settings as a small document text; the view parses it once
// and reads one section of it: single settings by key, the keys that contain
// a fragment, and a name-to-value map of those keys. Made, read and dropped
// by one thread while its module is set up.
#include "engine/documents/CoreXmlb.h"
#include "engine/documents/CoreXmln.h"
#include "engine/runtime/CoreBarr.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreStrg.h"

// nmtext: a named text: an item of a name-to-value map kept in name order.
struct nmtext {
  CoreStrg name;
  CoreStrg value;
};

class CoreXset {
 public:
  // CoreXset: parses the text (comments kept). The section is the root's
  // child named `section` (the last of that name), or, for an empty section
  // name, the last top-level node named like the first one. The text "0"
  // gives no section; a text the reader refuses throws CoreAnsx.
  CoreXset(const CoreStrg& text, const CoreStrg& section);

  // gets: get setting: the key's value trimmed; "NULL" when the section has
  // no value for it; "0" when the view has no section.
  CoreStrg gets(const CoreStrg& key) const;
  // keysw: keys with: appends to `names` the name of every child of the
  // section whose name (raw, case-sensitive) contains the fragment, in order.
  // Nothing is added without a section.
  void keysw(const CoreStrg& fragment, CoreBarr<CoreStrg>& names) const;
  // readm: read map: inserts one item {name, gets(name)} into the map for
  // every name keysw finds (equal names give several items).
  void readm(const CoreStrg& fragment, CoreList<nmtext>& map) const;

  // section: the section read, or null.
  const CoreXmln* section() const noexcept { return section_; }

 private:
  CoreHndl<CoreXmlb> doc_;
  const CoreXmln* section_ = nullptr;
};
