#pragma once
// CoreSmap<T>: the routing tree of the name index (CoreIndx). It maps a name
// to the bucket whose key range holds it. Every node carries one bucket and
// its key is that bucket's lower boundary; a lookup takes the bucket of the
// greatest boundary not above the name. One node, the base, made first with
// the key "0", counts below every name whatever its key, so it receives every
// name below the smallest other boundary (also names such as "!x" or "").
//
// The tree is a red-black binary search tree with top-down insertion and
// deletion (a false root above the real one, colour flips, single and double
// rotations); no operation walks back up. Keys compare in binary order
// (unsigned bytes over the shorter content, then the shorter first), which is
// the order of the bucket lists for names without embedded NUL bytes.
//
// No locking of its own: `lock` exists for owners but no operation takes it;
// the name index calls every operation under its index lock.
#include <cstdint>
#include <memory>

#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

// CoreBckt: bucket of the name index: a short sorted list of named items and
// its links in the index's chain of buckets (null while not chained).
template <class T>
struct CoreBckt {
  CoreList<T> list;
  CoreBckt* next = nullptr;
  CoreBckt* prev = nullptr;
};

// CoreSmnd: node of the routing tree; owns its bucket.
template <class T>
struct CoreSmnd {
  CoreStrg key;                    // lower boundary of the bucket's range
  CoreBckt<T>* bucket = nullptr;   // owned
  std::uint8_t red = 0;            // 1 red, 0 black; a null link counts as black
  std::uint8_t base = 0;           // 1: the node counts below every key
  CoreSmnd* link[2] = {nullptr, nullptr};  // left, right

  CoreSmnd() = default;
  CoreSmnd(const CoreSmnd&) = delete;
  CoreSmnd& operator=(const CoreSmnd&) = delete;
  // Destroys the bucket with its items; the children are not touched.
  ~CoreSmnd() { delete bucket; }
};

template <class T>
class CoreSmap {
 public:
  using Node = CoreSmnd<T>;
  using Bucket = CoreBckt<T>;

  // Result of insrt: whether a node was made, its new empty bucket, and the
  // bucket whose range held the key before (the one the new bucket follows).
  struct Made {
    bool made = false;
    Bucket* fresh = nullptr;
    Bucket* left = nullptr;
  };

  CoreSema lock;          // never taken by the tree; the index lock covers it
  Node* root = nullptr;   // null for an empty tree

  CoreSmap() = default;
  CoreSmap(const CoreSmap&) = delete;
  CoreSmap& operator=(const CoreSmap&) = delete;
  ~CoreSmap() { free_(); }

  // mklef: a new node with a copy of the key, the given colour and a new empty
  // bucket; both links null.
  static Node* mklef(const CoreStrg& key, bool red, bool base = false) {
    std::unique_ptr<Node> n(new Node());
    n->key = key;
    n->bucket = new Bucket();
    n->red = red ? 1 : 0;
    n->base = base ? 1 : 0;
    return n.release();
  }

  // mkbase: in an empty tree, makes the root the base node (key "0", black)
  // and returns its bucket; null when the tree is not empty.
  Bucket* mkbase() {
    if (root != nullptr) return nullptr;
    root = mklef(CoreStrg("0"), false, true);
    return root->bucket;
  }

  // find: the bucket of the greatest boundary not above `key` (the base
  // node's for names below every other boundary); null when the tree is empty
  // or holds no boundary below the key. `node` receives the node carrying the
  // bucket (null with the null result).
  Bucket* find(const CoreStrg& key, Node** node) const noexcept {
    Node* best = nullptr;
    for (Node* q = root; q != nullptr;) {
      if (below(q, key) || equal(q, key)) {
        best = q;
        q = q->link[1];
      } else {
        q = q->link[0];
      }
    }
    if (node != nullptr) *node = best;
    return best != nullptr ? best->bucket : nullptr;
  }
  Bucket* find(CoreStrg key) const noexcept { return find(key, nullptr); }

  // insrt: adds a node of key `key` with a new empty bucket (top-down
  // insertion). Nothing is made when a node of that key exists already; the
  // result then has made = false and no buckets.
  Made insrt(const CoreStrg& key) {
    Made res;
    // Made before the walk, so a failed allocation leaves the tree untouched.
    std::unique_ptr<Node> fresh(mklef(key, true));
    res.left = find(key, nullptr);
    if (root == nullptr) {
      root = fresh.release();
      root->red = 0;
      res.made = true;
      res.fresh = root->bucket;
      return res;
    }
    Node head;  // false root
    Node* t = &head;
    Node* g = nullptr;
    Node* p = nullptr;
    Node* q = root;
    head.link[1] = root;
    int dir = 0;
    int last = 0;
    for (;;) {
      if (q == nullptr) {
        q = fresh.release();
        p->link[dir] = q;
        res.made = true;
        res.fresh = q->bucket;
      } else if (isred(q->link[0]) && isred(q->link[1])) {
        q->red = 1;
        q->link[0]->red = 0;
        q->link[1]->red = 0;
      }
      if (isred(q) && isred(p)) {
        const int d2 = t->link[1] == g ? 1 : 0;
        t->link[d2] = q == p->link[last] ? single(g, !last) : twice(g, !last);
      }
      if (res.made || equal(q, key)) break;
      last = dir;
      dir = below(q, key) ? 1 : 0;
      if (g != nullptr) t = g;
      g = p;
      p = q;
      q = q->link[dir];
    }
    root = head.link[1];
    root->red = 0;
    if (!res.made) {
      fresh.reset();
      res.left = nullptr;
    }
    return res;
  }

  // erase: removes the node of key `key` and destroys its bucket with the
  // bucket's items (top-down deletion). False when no node has that key; the
  // base node is never matched.
  bool erase(CoreStrg key) {
    if (root == nullptr) return false;
    Node head;  // false root
    Node* q = &head;
    Node* p = nullptr;
    Node* g = nullptr;
    Node* f = nullptr;
    int dir = 1;
    head.link[1] = root;
    while (q->link[dir] != nullptr) {
      const int last = dir;
      g = p;
      p = q;
      q = q->link[dir];
      dir = below(q, key) ? 1 : 0;
      if (equal(q, key)) f = q;
      if (!isred(q) && !isred(q->link[dir])) {
        if (isred(q->link[!dir])) {
          p = p->link[last] = single(q, dir);
        } else {
          Node* s = p->link[!last];
          if (s != nullptr) {
            if (!isred(s->link[!last]) && !isred(s->link[last])) {
              p->red = 0;
              s->red = 1;
              q->red = 1;
            } else {
              const int d2 = g->link[1] == p ? 1 : 0;
              g->link[d2] = isred(s->link[last]) ? twice(p, last) : single(p, last);
              q->red = 1;
              g->link[d2]->red = 1;
              g->link[d2]->link[0]->red = 0;
              g->link[d2]->link[1]->red = 0;
            }
          }
        }
      }
    }
    if (f != nullptr) {
      // q, the last node of the path, is f's in-order neighbour (or f itself):
      // its boundary and bucket move into f and q is cut out.
      if (f != q) {
        delete f->bucket;
        f->key = q->key;
        f->base = q->base;
        f->bucket = q->bucket;
        q->bucket = nullptr;
      }
      p->link[p->link[1] == q ? 1 : 0] = q->link[q->link[0] == nullptr ? 1 : 0];
      delete q;
    }
    root = head.link[1];
    if (root != nullptr) root->red = 0;
    return f != nullptr;
  }

  // free_: destroys a subtree with its buckets and their items; without an
  // argument the whole tree, leaving root null.
  void free_() noexcept {
    free_(root);
    root = nullptr;
  }
  static void free_(Node* n) noexcept {
    if (n == nullptr) return;
    free_(n->link[0]);
    free_(n->link[1]);
    delete n;
  }

 private:
  static bool isred(const Node* n) noexcept { return n != nullptr && n->red != 0; }
  // below: the node's boundary comes before the key.
  static bool below(const Node* n, const CoreStrg& key) noexcept {
    return n->base != 0 || listcmp::bincmp(n->key, key) < 0;
  }
  // equal: the node's boundary is the key (never for the base node).
  static bool equal(const Node* n, const CoreStrg& key) noexcept {
    return n->base == 0 && listcmp::bincmp(n->key, key) == 0;
  }
  // single: rotation of x in direction d; x becomes red, the new top black.
  static Node* single(Node* x, int d) noexcept {
    Node* s = x->link[!d];
    x->link[!d] = s->link[d];
    s->link[d] = x;
    x->red = 1;
    s->red = 0;
    return s;
  }
  // twice: double rotation of x in direction d.
  static Node* twice(Node* x, int d) noexcept {
    x->link[!d] = single(x->link[!d], !d);
    return single(x, d);
  }
};
