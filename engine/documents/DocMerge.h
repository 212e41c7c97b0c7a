#pragma once
// Tree operations that combine documents: the selective copy of branches
// (host state, presets, patches), the replacement entries of a program node,
// and the synchronisation of a section entry by entry through "SEQUENCE"
// values. The merge of one document's first section into another is
// CoreXml_::mrgsc (implemented with these). None of them locks: callers hold
// the locks of the documents they combine. All walk trees without recursion,
// so trees of any depth are safe.
#include <cstdint>

#include "engine/documents/CoreXmln.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreStrg.h"

// xmlhaskv: has key and value: true when the node or a node below it is
// named exactly `key` (case-sensitive, untrimmed) and has a child whose
// trimmed name equals `value` exactly. The key "0" never matches.
bool xmlhaskv(const CoreXmln* node, const CoreStrg& key, const CoreStrg& value);

// xmlcopy: merge the source node's children, recursively, into the
// destination node. Without a key (empty text) everything is copied: sections
// of one name merge into the destination's last node of that name, a value
// replaces whatever the destination node held, new names are appended. With
// a key, only the branches whose subtree holds the pair key = value are
// filled (their sibling sections appear as empty nodes), and below a node
// whose child is the key node with the value everything is copied. `level`
// is only passed on (increased by one per level).
void xmlcopy(const CoreXmln* source, std::int32_t level, CoreXmln* dest, const CoreStrg& key, const CoreStrg& value);

// patchvec: patch vector name: the text with the node's replacement entries
// applied: each child of the node's "PATCH" key whose name starts with
// "REPLACE" replaces "$" + its name by its raw value (untrimmed; empty when
// it has none). A value that holds its own pattern is put in once instead of
// being replaced again and again. The text unchanged when the node (or null)
// has no "PATCH" value.
CoreStrg patchvec(const CoreStrg& text, const CoreXmln* node);

// seqitem: one entry of a sequence index: the "SEQUENCE" value and the
// section entry that holds it (not owned).
struct seqitem {
  CoreStrg name;
  CoreXmln* node = nullptr;
};

// seqindex: sequence index: adds to the sorted list one item per node below
// `node` whose name equals `key` (both compared as xmlnorm gives them) and
// that has children: named by its raw value and pointing to `owner`, or,
// when `owner` is null, to the top-level child of `node` it was found under
// (null for a match that is itself a direct child). A matched node is not
// searched further.
void seqindex(CoreList<seqitem>& list, const CoreXmln* node, const CoreStrg& key, CoreXmln* owner);

// seqsync: sequence synchronisation: moves the entries of the source's
// section (the first node named `section`, depth first) that carry a
// "SEQUENCE" value to the end of the destination's section, in the order of
// their values, deleting the destination entries that carry the same value.
// Nothing happens when either section is missing.
void seqsync(CoreXmln* source, CoreXmln* dest, const CoreStrg& section);
