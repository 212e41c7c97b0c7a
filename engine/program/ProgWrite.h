#pragma once
// ProgWrite: the write step of the program writers and their number forms.
// The writers edit the program document the last load parsed: each written
// key or section replaces the first node of its name under its parent and
// becomes that parent's last child; every node no writer owns keeps its text
// and place. Missing parents on a path are appended empty on the way.
//
// Number texts come from the locale-independent formatter, so a host locale
// changes no text. A number that is exactly 0 is written "0.0": the document
// readers take the text "0" as an absent key, so a real zero written "0"
// would come back as the reader's default.
#include <cstdint>
#include <initializer_list>

#include "engine/documents/CoreXmlb.h"
#include "engine/documents/CoreXmln.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

class ProgWrite {
 public:
  using Path = std::initializer_list<CoreStrg>;

  // ProgWrite: writes into `doc`; a document without a tree gets an empty
  // root first.
  explicit ProgWrite(CoreHndl<CoreXmlb> doc);

  // ---- Number forms.
  // integer: "%i" of the value.
  static CoreStrg integer(int32_t v);
  // decimal: "%G" of the value (six significant digits).
  static CoreStrg decimal(double x);
  // gain: the decimal form of 20 x log10(x), not below -192.64; a factor
  // that is zero, subnormal, negative or not a number gives -192.64.
  static CoreStrg gain(double x);
  // time: microseconds of `samples` at `rate` in the decimal form, or the
  // sample count itself when the rate is below 1.
  static CoreStrg time(int64_t samples, int32_t rate);

  // The same forms written into a buffer of the caller's; each gives the
  // buffer, holding the text the form above would hold.
  using Digits = char[32];
  static const char* integer(int32_t v, Digits& out) noexcept;
  static const char* decimal(double x, Digits& out) noexcept;
  static const char* time(int64_t samples, int32_t rate, Digits& out) noexcept;

  // numbered: a section or key name followed by n (H1, MIX12, LFO3 ...).
  static CoreStrg numbered(const char* key, int32_t n);

  // ---- Nodes.
  // pair: a new key node holding the value node.
  static CoreXmln* pair(const CoreStrg& key, const CoreStrg& value);
  // add: appends the pair key/value to `section` (built in memory).
  static void add(CoreXmln& section, const CoreStrg& key, const CoreStrg& value);

  // ---- The write step.
  // put: replaces the first node named like `node` under the node at
  // `parents` and appends `node` there as the last child (ownership passes).
  void put(Path parents, CoreXmln* node);
  // key: put of the pair key/value.
  void key(Path parents, const CoreStrg& name, const CoreStrg& value);
  // drop: unlinks and deletes the first node at the full path (missing
  // parents are created on the way, as by every write).
  void drop(Path path);
  // find: the node at the path (first match per level) without creating
  // anything; null when a level is missing.
  const CoreXmln* find(Path path) const;
  // at: the node at `parents` (first match per level), missing levels
  // appended empty on the way, as by a put.
  CoreXmln& at(Path parents);

  // ---- Writing over a node in place. Each gives the tree a fresh write
  // would give (names, values, order, text modes); it reuses the nodes that
  // already stand where the fresh ones would go instead of making them anew.
  // keyat: child `i` of `section` becomes the pair key/value: the child
  // there when it is a pair whose key reads exactly `key`, otherwise a new
  // pair appended after the children from `i` on are deleted.
  static void keyat(CoreXmln& section, int32_t i, const char* key, const CoreStrg& value);
  // keyat: the same for the value that is the text `value` (text mode).
  static void keyat(CoreXmln& section, int32_t i, const char* key, const char* value);
  // nodeat: child `i` of `section` as a node named `name` with its children
  // kept: the child there when its name reads exactly `name`, otherwise a
  // new empty node appended after the children from `i` on are deleted.
  static CoreXmln& nodeat(CoreXmln& section, int32_t i, const CoreStrg& name);
  // cut: deletes the children of `node` from index `i` on.
  static void cut(CoreXmln& node, int32_t i);
  // doc: the document written.
  const CoreHndl<CoreXmlb>& doc() const noexcept { return doc_; }

 private:
  CoreXmln& root();
  CoreHndl<CoreXmlb> doc_;
};
