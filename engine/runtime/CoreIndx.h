#pragma once
// CoreIndx<T>: ordered index of named items. Finds, adds and removes items by
// their CoreStrg name in logarithmic time; owners walk every item in name
// order through the chain of buckets.
//
// Items (T's first member is a CoreStrg `name`) live in buckets, short sorted
// lists of at most 16 items (CoreBckt). The buckets form a chain in ascending
// key order between the empty sentinels `head` and `tail`; the routing tree
// `tree` (CoreSmap) leads from a name to its bucket. The first bucket, made by
// reset, receives every name below the smallest other boundary.
//
// Visible order and find rules:
// - Walking the chain from head.next until a bucket whose `next` is null
//   (that is `tail`), and each bucket's items by index, visits every item in
//   ascending name order, equal names in insertion order.
// - find gives the last inserted item of a name; remov removes that one.
// - Every item of one name sits in one bucket: a bucket that reaches 17 items
//   is split at a name boundary, as near the middle as the names allow, never
//   inside a run of equal names. A bucket holding nothing but one name cannot
//   be split and may then hold more than 16 items.
// - A bucket other than the first is dropped as soon as it is empty; the
//   first stays, possibly empty.
//
// Bucket handling: the tree is a plain red-black tree of buckets (every node
// carries one bucket), and a bucket other than the first is dropped as soon
// as it empties. This is equivalent to the routing-and-merge scheme, in
// which routing nodes lead to leaves that own the buckets and an emptied
// bucket is merged away only when its leaf is the right child of its parent:
// both send every name to the bucket of the greatest boundary not above it,
// keep every item reachable by find, and give the same results for insrt,
// find, remov and the chain walk; they differ only in which empty buckets
// linger, which no operation can observe except by counting buckets. The
// model test CoreIndx.MatchesMultimapModel (tests/runtime/CoreIndxTest.cpp)
// proves the equivalence: random inserts, finds and removes with long runs
// of equal names and names below "0" give the results and walk order of a
// std::multimap.
//
// Concurrency: `ilock` is held for the whole of insrt, find and remov (tree
// walk, bucket search, split and merge); bucket list locks are taken inside
// it, the old bucket's before the new one's during a split. Item pointers are
// used after the index lock is released; owners that remove items other
// threads use coordinate with a lock of their own. reset, the constructor and
// the destructor take no lock. A walk of the chain is not guarded.
//
// Owners that write out adding take `ilock` and call tree.find, newbk (when
// find gave null), the bucket's list.insnm and split, in the order of insrt,
// raising `count` the same way.
#include <cstdint>

#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreSmap.h"
#include "engine/runtime/CoreStrg.h"

template <class T>
class CoreIndx {
 public:
  using Bucket = CoreBckt<T>;

  // A bucket reaching this many items is split.
  static constexpr std::int32_t kSplitAt = 17;
  // Preferred number of items left in the old bucket by a split.
  static constexpr std::int32_t kKeep = 8;

  Bucket head;             // chain head: empty list, next = first bucket
  Bucket tail;             // chain tail: empty list, prev = last bucket
  CoreSmap<T> tree;        // routing tree; its nodes own the buckets
  CoreSema ilock;          // index lock
  std::int32_t count = 0;  // items added by insrt and not yet removed by remov

  // CoreIndx: an empty index with its first bucket.
  CoreIndx() { reset(); }
  // ~CoreIndx: destroys every bucket and item (no lock taken).
  ~CoreIndx() { tree.free_(); }
  CoreIndx(const CoreIndx&) = delete;
  CoreIndx& operator=(const CoreIndx&) = delete;

  // reset: destroys every bucket and item and leaves one empty first bucket
  // (key "0") chained between head and tail; count 0. Takes no lock: nothing
  // else may use the index meanwhile.
  void reset() {
    tree.free_();
    head.next = &tail;
    tail.prev = &head;
    count = 0;
    Bucket* b = tree.mkbase();
    head.next = b;
    b->prev = &head;
    b->next = &tail;
    tail.prev = b;
  }

  // insrt: adds a new default item named `name` after any items of that name
  // and returns it for the caller to fill; null when no bucket could be found
  // or made. Names need not be unique.
  T* insrt(CoreStrg name) {
    CoreLock g(ilock);
    Bucket* b = tree.find(name);
    if (b == nullptr) b = newbk(name);
    if (b == nullptr) return nullptr;
    T* item = b->list.insnm(name);
    split(b);
    if (item != nullptr) ++count;
    return item;
  }

  // find: the item named exactly `name`, the last inserted of several; null
  // when there is none.
  T* find(CoreStrg name) {
    CoreLock g(ilock);
    Bucket* b = tree.find(name);
    return b != nullptr ? b->list.findn(name) : nullptr;
  }

  // remov: removes and destroys the item find would give; true when one was
  // removed. An emptied bucket other than the first is dropped.
  bool remov(CoreStrg name) {
    CoreLock g(ilock);
    CoreSmnd<T>* n = nullptr;
    Bucket* b = tree.find(name, &n);
    if (b == nullptr) return false;
    const bool removed = b->list.remnm(name);
    merge(b, n);
    if (removed) --count;
    return removed;
  }

  // newbk: makes a bucket for the key `key` through the tree and chains it
  // right after the bucket whose range held the key; null when none was made
  // (a bucket of that key exists, or the tree holds no bucket before it).
  Bucket* newbk(const CoreStrg& key) {
    const typename CoreSmap<T>::Made m = tree.insrt(key);
    if (!m.made) return nullptr;
    Bucket* nb = m.fresh;
    Bucket* left = m.left;
    if (left == nullptr) {
      // First bucket of a tree that had none: chain it alone.
      left = &head;
    }
    nb->next = left->next;
    nb->next->prev = nb;
    left->next = nb;
    nb->prev = left;
    return nb;
  }

  // split: splits a bucket of 17 or more items at the name boundary nearest
  // to its ninth item: the items before it stay, the rest move to a new bucket
  // whose boundary is the first moved name. A bucket of one name only, or one
  // whose new boundary cannot be made, stays as it is.
  void split(Bucket* b) {
    std::int32_t cut = -1;
    CoreStrg key;
    {
      CoreLock g(b->list.lock);
      CoreArry<T>& a = b->list.array;
      const std::int32_t n = a.count();
      if (n < kSplitAt) return;
      cut = boundary(a, n);
      if (cut < 0) return;
      key = a[cut]->name;
    }
    Bucket* nb = newbk(key);
    if (nb == nullptr) return;
    mvtal(b, nb, cut);
  }

  // mvtal: moves the items from index `from` on from the old bucket to the
  // (empty) new one, in their order.
  static void mvtal(Bucket* o, Bucket* nb, std::int32_t from) {
    CoreLock go(o->list.lock);
    CoreLock gn(nb->list.lock);
    CoreArry<T>& src = o->list.array;
    CoreArry<T>& dst = nb->list.array;
    const std::int32_t n = src.count() - from;
    if (from < 0 || n <= 0) return;
    const std::int32_t base = dst.count();
    dst.resize(base + n);
    for (std::int32_t i = 0; i < n; ++i) dst[base + i] = src[from + i];
    src.resize(from);
  }

  // merge: drops bucket `b` (carried by node `n`) when it is empty and is not
  // the first bucket: unchains it and erases its node, destroying it.
  void merge(Bucket* b, CoreSmnd<T>* n) {
    if (n == nullptr || n->base != 0 || n->bucket != b) return;
    if (b->list.count() != 0) return;
    b->prev->next = b->next;
    b->next->prev = b->prev;
    b->next = b->prev = nullptr;
    tree.erase(CoreStrg(n->key));
  }

 private:
  // boundary: index of the item that starts a new name nearest to the
  // preferred cut (ties go to the later index); -1 when every item has one
  // name. Null slots are never chosen. Bucket lock held.
  static std::int32_t boundary(const CoreArry<T>& a, std::int32_t n) {
    auto starts = [&](std::int32_t i) {
      const T* x = a[i - 1];
      const T* y = a[i];
      return x != nullptr && y != nullptr && listcmp::bincmp(x->name, y->name) < 0;
    };
    for (std::int32_t d = 0; d < n; ++d) {
      const std::int32_t up = kKeep + d;
      const std::int32_t down = kKeep - d;
      if (up < n && starts(up)) return up;
      if (d > 0 && down >= 1 && starts(down)) return down;
    }
    return -1;
  }
};
