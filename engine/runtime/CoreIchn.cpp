/*
 * Keeps the chain ascending by splicing each node in behind its nearest lower linked neighbour, or
 * behind head.
 */
#include "engine/runtime/CoreIchn.h"

#include <new>

void CoreIchn::link(std::uint32_t index) {
  // For this index, index + 1 would wrap to 0.
  if (index == UINT32_MAX) throw std::bad_alloc();
  if (index >= nodes_.count()) nodes_.grow(index + 1);
  CoreInod* n = &nodes_.at(index);
  if (n->prev != nullptr) return;
  // The nearest lower linked node, found by walking the table downwards.
  CoreInod* after = &head;
  // With 2 and 7 linked, 5 probes 4, 3, 2 and lands between them; index 0 goes straight behind
  // head.
  for (std::uint32_t i = index; i-- > 0;) {
    CoreInod* lower = &nodes_.at(i);
    if (lower->prev != nullptr) {
      after = lower;
      break;
    }
  }
  n->prev = after;
  n->next = after->next;
  if (n->next != nullptr) n->next->prev = n;
  after->next = n;
}

void CoreIchn::unlink(std::uint32_t index) noexcept {
  if (index >= nodes_.count()) return;
  CoreInod* n = &nodes_.at(index);
  if (n->prev == nullptr) return;
  n->prev->next = n->next;
  if (n->next != nullptr) n->next->prev = n->prev;
  // A null prev lets link accept this index again.
  n->prev = nullptr;
  n->next = nullptr;
}

void CoreIchn::resize(std::uint32_t n) {
  head.next = nullptr;
  nodes_.resize(n);
}

void CoreIchn::relall() noexcept {
  head.next = nullptr;
  nodes_.relall();
}
