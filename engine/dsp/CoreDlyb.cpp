/*
 * Delays two pointer streams in step by giving each channel its own ring, written before it is
 * read on every tick.
 */
#include "engine/dsp/CoreDlyb.h"

namespace {
constexpr int16_t kPointerCode = 8;  // 8-byte elements
}

void CoreDlyb::setdl(int32_t d) {
  if (d < 0) d = 0;
  delay_ = d;
  for (auto& r : rings_) {
    CoreHndl<Ring> ring(new Ring);
    ring->length = d + 1;
    ring->last = d;
    ring->read = 0;
    // Starts one past the wrap range: with d = 2 the ticks write slots 3, 0, 1, 2 and read 0, 1,
    // 2, 0, so the second pointer returns on the fourth.
    ring->write = d + 1;
    ring->slots.alloc(pool_, kPointerCode, d + 2, "CoreDlyb");
    r = ring;
  }
}

void* CoreDlyb::Ring::tick(void* p) noexcept {
  void** s = static_cast<void**>(slots.data());
  s[write] = p;
  write = write >= last ? 0 : write + 1;
  void* out = s[read];
  read = read >= last ? 0 : read + 1;
  return out;
}

void CoreDlyb::clear() noexcept {
  for (auto& r : rings_)
    if (r.valid())
      if (void** s = static_cast<void**>(r->slots.data()))
        for (int32_t i = 0; i <= r->last + 1; ++i) s[i] = nullptr;
}

void CoreDlyb::tick2(void*& left, void*& right) noexcept {
  if (!rings_[0].valid()) return;  // no delay set yet: pointers pass through
  left = rings_[0]->tick(left);
  right = rings_[1]->tick(right);
}
