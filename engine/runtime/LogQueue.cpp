/*
 * Passes lines through a ring of slots: a seq equal to pos means free for the push at pos, and pos
 * + 1 means written for the pop at pos. Both claim a position by advancing head_ or tail_, copy
 * the line, then hand the slot on through seq.
 */
#include "engine/runtime/LogQueue.h"

static_assert((LogQueue::kSlots & (LogQueue::kSlots - 1)) == 0, "the slot count is a power of two");

LogQueue::LogQueue() noexcept {
  for (std::size_t i = 0; i < kSlots; ++i) slots_[i].seq.store(i, std::memory_order_relaxed);
}

bool LogQueue::push(uint8_t form, uint32_t thread, const char* const* parts, int n) noexcept {
  std::size_t pos = head_.load(std::memory_order_relaxed);
  Slot* slot = nullptr;
  for (;;) {
    slot = &slots_[pos & (kSlots - 1)];
    const std::size_t seq = slot->seq.load(std::memory_order_acquire);
    // The signed difference survives counter wrap; a push at 256 that finds slot 0 still unread
    // sees 1 - 256 = -255, so full.
    const auto diff = static_cast<std::ptrdiff_t>(seq - pos);
    if (diff == 0) {
      // The slot is free for this position: claim it.
      if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
    } else if (diff < 0) {
      // The slot still holds a line a full ring ago: the queue is full.
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return false;
    } else {
      pos = head_.load(std::memory_order_relaxed);
    }
  }
  Line& l = slot->line;
  l.form = form;
  l.thread = thread;
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) {
    for (const char* p = parts[i]; p != nullptr && *p != '\0' && at + 1 < kText; ++p) l.text[at++] = *p;
  }
  l.text[at] = '\0';
  // Release comes after the text is complete, so a pop that acquires this value never copies a
  // half-written line.
  slot->seq.store(pos + 1, std::memory_order_release);
  return true;
}

bool LogQueue::pop(Line& out) noexcept {
  std::size_t pos = tail_.load(std::memory_order_relaxed);
  Slot* slot = nullptr;
  for (;;) {
    slot = &slots_[pos & (kSlots - 1)];
    const std::size_t seq = slot->seq.load(std::memory_order_acquire);
    const auto diff = static_cast<std::ptrdiff_t>(seq - (pos + 1));
    if (diff == 0) {
      if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
    } else if (diff < 0) {
      return false;  // nothing written at this position yet
    } else {
      pos = tail_.load(std::memory_order_relaxed);
    }
  }
  out = slot->line;
  // Frees the slot for the next lap: a pop at 3 stores 259, the next push position using slot 3.
  slot->seq.store(pos + kSlots, std::memory_order_release);
  return true;
}
