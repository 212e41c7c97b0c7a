#include "engine/runtime/CoreRwlk.h"

namespace {

// Read nesting of the calling thread: which locks it reads and how deep.
struct HeldRead {
  const CoreRwlk* lock;
  int32_t depth;
};
thread_local HeldRead held[CoreRwlk::kMaxHeld] = {};

HeldRead* findHeld(const CoreRwlk* l) noexcept {
  for (HeldRead& h : held)
    if (h.lock == l) return &h;
  return nullptr;
}

}  // namespace

CoreRwlk::CoreRwlk(int32_t slots) noexcept
    : slots_(SemaUse::counter, slots < 1 ? 1 : slots), n_(slots < 1 ? 1 : slots) {}

void CoreRwlk::wrlck() noexcept {
  gate_.acqre();
  writer_.store(true);
  for (int32_t i = 0; i < n_; ++i) slots_.acqre();
}

void CoreRwlk::wrunl() noexcept {
  for (int32_t i = 0; i < n_; ++i) slots_.relse();
  writer_.store(false);
  gate_.relse();
}

void CoreRwlk::rdlck() noexcept {
  if (HeldRead* h = findHeld(this)) {
    ++h->depth;  // nested read: this thread's slot already keeps writers out
    return;
  }
  if (writer_.load()) {
    gate_.acqre();  // waits until the writer has left
    gate_.relse();
  }
  slots_.acqre();
  if (HeldRead* h = findHeld(nullptr)) *h = HeldRead{this, 1};
}

void CoreRwlk::rdunl() noexcept {
  if (HeldRead* h = findHeld(this)) {
    if (--h->depth > 0) return;
    *h = HeldRead{nullptr, 0};
  }
  slots_.relse();
}
