/*
 * Passes requests between threads through a fixed set of entries, each moving from free to busy to
 * ready and back. Whoever wins the exchange to busy owns the entry's item until it stores the next
 * state. Order comes from the sequence number, not from the entry's position.
 */
#include "engine/panel/DsifPost.h"

namespace {
constexpr int32_t kRounds = 4;  // attempts at a contended entry before giving up
}  // namespace

void DsifPost::fill(Entry& e, const Item& it, uint64_t seq) noexcept {
  e.item = it;
  e.item.text[kText - 1] = '\0';
  e.seq.store(seq, std::memory_order_relaxed);
  // The release store comes last, so a thread that acquires the ready state sees the complete
  // item.
  e.state.store(kReady, std::memory_order_release);
}

bool DsifPost::push(const Item& it) noexcept {
  // Taken before an entry is claimed, so requests rank by when push() was called, not by when they
  // became ready.
  const uint64_t seq = next_.fetch_add(1, std::memory_order_relaxed);
  for (int32_t round = 0; round < kRounds; ++round) {
    for (Entry& e : entries_) {
      uint8_t want = kFree;
      if (e.state.compare_exchange_strong(want, kBusy, std::memory_order_acquire)) {
        fill(e, it, seq);
        return true;
      }
    }
    // Full: the newest request takes the place of the last queued one.
    Entry* last = nullptr;
    for (Entry& e : entries_)
      if (e.state.load(std::memory_order_acquire) == kReady && (last == nullptr || e.seq.load(std::memory_order_relaxed) > last->seq.load(std::memory_order_relaxed))) last = &e;
    if (last == nullptr) continue;
    uint8_t want = kReady;
    if (last->state.compare_exchange_strong(want, kBusy, std::memory_order_acquire)) {
      fill(*last, it, seq);
      replaced_.fetch_add(1, std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}

bool DsifPost::pop(Item& out) noexcept {
  for (int32_t round = 0; round < kRounds; ++round) {
    Entry* first = nullptr;
    for (Entry& e : entries_)
      if (e.state.load(std::memory_order_acquire) == kReady && (first == nullptr || e.seq.load(std::memory_order_relaxed) < first->seq.load(std::memory_order_relaxed))) first = &e;
    if (first == nullptr) return false;
    uint8_t want = kReady;
    if (!first->state.compare_exchange_strong(want, kBusy, std::memory_order_acquire)) continue;
    // Copied out before the entry is freed, as a producer may overwrite it immediately afterwards.
    out = first->item;
    first->state.store(kFree, std::memory_order_release);
    return true;
  }
  return false;
}

bool DsifPost::empty() const noexcept {
  for (const Entry& e : entries_)
    if (e.state.load(std::memory_order_acquire) == kReady) return false;
  return true;
}
