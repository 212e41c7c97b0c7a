#pragma once
// CoreXmln: one node of the engine's document tree. A node has a name and an
// ordered list of owned children, nothing else: no attributes, no parent
// link. Whether a node is an element, a key or a value follows from where it
// stands. A key/value pair is a node (the key) whose first child's name is the
// value; the text "0" stands for "no value".
//
// Value nodes made by the text readers carry one blank in front of non-empty
// data, so a value 0 read from a document reads raw as " 0" (present), while a
// value "0" set by code reads raw as "0" (absent). Every typed reading trims.
//
// Names are compared normalised: leading and trailing white space (space, tab,
// LF, VT, FF, CR) removed and "a".."z" upper-cased. Which side is normalised
// and which match wins differs per operation (see each one).
//
// The child array is made by every constructor; it is absent only after
// remch removed the last child, and every operation treats an absent array
// like an empty one. Teardown is iterative, so trees of any depth can be
// deleted without exhausting the stack. No locking: the tree's owner
// serialises access.
#include <cstdint>

#include "engine/runtime/CoreArry.h"
#include "engine/runtime/CoreStrg.h"

class CoreXmln {
 public:
  // The node's name; for a value node, the value text.
  CoreStrg name;

  // A node named by a copy of the text.
  explicit CoreXmln(const CoreStrg& text);
  explicit CoreXmln(const char* text) : CoreXmln(CoreStrg(text)) {}
  // Named by x formatted with "%G", any "," turned into ".".
  explicit CoreXmln(double x);
  // Named by the int formatted with "%i".
  explicit CoreXmln(int v);
  // Named by the byte's value 0..255 ("%i"); a flag gives "0" or "1".
  explicit CoreXmln(std::uint8_t v);
  CoreXmln(const CoreXmln&) = delete;
  CoreXmln& operator=(const CoreXmln&) = delete;
  // Deletes the node and its whole subtree (iteratively).
  ~CoreXmln();

  // chldn: the child array; null or empty when there are no children.
  CoreArry<CoreXmln>* chldn() const noexcept { return kids_; }
  // nkids: number of children (0 when the array is absent).
  std::int32_t nkids() const noexcept { return kids_ ? kids_->count() : 0; }
  // kid: child i, or null when i is out of range.
  CoreXmln* kid(std::int32_t i) const noexcept;

  // addch: append a child (ownership passes); makes the array when absent.
  void addch(CoreXmln* child);
  // first: the first child, or null.
  CoreXmln* first() const noexcept { return kid(0); }
  // findc: find child: the LAST direct child whose normalised name equals the
  // normalised key, or null.
  CoreXmln* findc(const CoreStrg& key) const;
  // takec: take child: unlink the FIRST matching child (normalised both
  // sides) and give it to the caller (not deleted); null when none.
  CoreXmln* takec(const CoreStrg& key);
  // movec: move child: takec(key) on the source and append it here; nothing
  // when the source has none.
  void movec(CoreXmln* source, const CoreStrg& key);
  // remch: remove child: drop every entry that is this very pointer (last to
  // first), deleting the child unless `keep`; true when one was removed.
  // Afterwards an empty child array is released (the node has none).
  bool remch(CoreXmln* child, bool keep);
  // count: number of direct children whose normalised name equals the key as
  // given (the key is not normalised).
  std::int32_t count(const CoreStrg& key) const;
  // getnt: get n-th: the value of the n-th (0-based) direct child whose
  // normalised name equals the key as given, trimmed and upper-cased; empty
  // when there is no such child or it has no value.
  CoreStrg getnt(const CoreStrg& key, std::int32_t n) const;
  // fndrc: find recursive: the first node in depth-first order, this node
  // first, whose xmlnorm name equals xmlnorm of the key; null when none.
  CoreXmln* fndrc(const CoreStrg& key);

  // valrw: raw value: the untrimmed name of the first child of findc(key);
  // "0" when the key is absent or has no children.
  CoreStrg valrw(const CoreStrg& key) const;
  // haskv: has key value: the raw value is not "0".
  bool haskv(const CoreStrg& key) const;
  // getst: get string: empty for "0", else the raw value trimmed (case kept).
  CoreStrg getst(const CoreStrg& key) const;
  // getdb: get double: 0 for "0" or empty; else "," -> ".", trimmed, and the
  // longest decimal number prefix read (0 when there is none).
  double getdb(const CoreStrg& key) const;
  // getin: get integer: 0 for "0" or empty; else trimmed and read as a base-10
  // 32-bit integer (sign, digits up to the first other character, clamped).
  std::int32_t getin(const CoreStrg& key) const;
  // getbo: get boolean: getin(key) != 0.
  bool getbo(const CoreStrg& key) const;
  // getid: get integer with default: getdb truncated toward zero (clamped to
  // 32 bits) when haskv, else the default.
  std::int32_t getid(const CoreStrg& key, std::int32_t def) const;
  // getdd: get double with default: getdb when haskv, else the default.
  double getdd(const CoreStrg& key, double def) const;
  // getfl: get flag: getdb truncated toward zero is not 0, when haskv; else
  // false.
  bool getfl(const CoreStrg& key) const;

  // path: walk n names from this node (first match per level, normalised),
  // creating missing intermediate nodes but never the last one; gives the
  // node at the end, or null. With `remove` the found node is unlinked and,
  // with `keep`, given to the caller; without `keep` it is deleted and the
  // result is null.
  CoreXmln* path(const CoreStrg* names, std::int32_t n, bool remove, bool keep);
  // clrpt: clear path: delete every child named b under the first child named
  // a; creates a when it is missing.
  void clrpt(const CoreStrg& a, const CoreStrg& b);
  // putpt: put at path: with `replace`, first delete the node at the full
  // path; then append the node (ownership passes) to the node at the first
  // n - 1 names (this node when n is 1), creating missing parents.
  void putpt(const CoreStrg* names, std::int32_t n, CoreXmln* node, bool replace);
  // mkpth: make path: walk n names from this node (first match per level,
  // normalised), creating every missing level, the last included; gives the
  // node at the end (this node when n < 1).
  CoreXmln* mkpth(const CoreStrg* names, std::int32_t n);

 private:
  CoreArry<CoreXmln>* kids_;
};

// xmlgetsd: get string with default: node->getst(key) when node->haskv(key),
// otherwise the default unchanged (also for a null node).
CoreStrg xmlgetsd(const CoreXmln* node, const CoreStrg& key, const CoreStrg& def);

// xmlkeyon: the document reading rule of programs, configurations and host
// chunks: the node has the key and its value, trimmed, is not the text "0"
// (so " 0" read from a document is absent, "0.0" a real zero).
bool xmlkeyon(const CoreXmln& node, const CoreStrg& key);

// normeq: true when `name` normalised (trimmed, upper-cased) equals `key`,
// which is normalised too when `normkey` is set and compared as given
// otherwise. Compares in place, without allocating.
bool normeq(const CoreStrg& name, const CoreStrg& key, bool normkey) noexcept;
