#pragma once
// CoreIchn: index chain: a set of small integer indices kept in a doubly
// linked chain in ascending order, so that an owner walks only the indices in
// use, in order, without scanning a table (a program keeps the indices of its
// function modules in one). The nodes live in a boxed array indexed by the
// index itself, so linking, unlinking and membership tests need no search of
// the chain; boxed nodes keep their addresses while the array grows.
//
// Walk: from head.next through next until null. No lock: the owner guards the
// chain.
#include <cstdint>

#include "engine/runtime/CoreBarr.h"

// CoreInod: one node of an index chain. Linked exactly when prev is not null.
struct CoreInod {
  std::int32_t value = -1;     // free for the owner's use
  std::uint64_t word = 0;      // free for the owner's use; the chain never sets it
  CoreInod* prev = nullptr;    // previous node (head for the first); null when unlinked
  CoreInod* next = nullptr;    // next node; null for the last and for unlinked nodes
};

class CoreIchn {
 public:
  CoreInod head;  // sentinel; head.next is the first linked node

  CoreIchn() = default;
  CoreIchn(const CoreIchn&) = delete;
  CoreIchn& operator=(const CoreIchn&) = delete;

  // link: puts `index` into the chain at its ordered place, growing the node
  // array to index + 1 first when needed (new nodes: value -1, unlinked). A
  // linked index stays where it is. Cost: the distance down to the nearest
  // lower linked index.
  void link(std::uint32_t index);
  // unlink: takes `index` out of the chain; an index beyond the nodes or not
  // linked changes nothing.
  void unlink(std::uint32_t index) noexcept;
  // linked: `index` is in the chain.
  bool linked(std::uint32_t index) noexcept {
    const CoreInod* n = node(index);
    return n != nullptr && n->prev != nullptr;
  }

  // grow: extends the node array to `n` nodes, keeping the chain.
  void grow(std::uint32_t n) { nodes_.grow(n); }
  // resize: frees every node and makes `n` new unlinked ones; the chain is
  // emptied with them, so head never points at a freed node.
  void resize(std::uint32_t n);
  // relall: frees every node; the chain is empty and the count 0.
  void relall() noexcept;

  // count: number of nodes (linked or not).
  std::uint32_t count() const noexcept { return nodes_.count(); }
  // node: the node of `index`, null beyond the count.
  CoreInod* node(std::uint32_t index) noexcept { return index < nodes_.count() ? &nodes_.at(index) : nullptr; }

 private:
  CoreBarr<CoreInod> nodes_;
};
