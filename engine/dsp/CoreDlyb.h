#pragma once
// CoreDlyb: a two-channel delay of block pointers, counted in blocks: each
// channel is a ring of pointer slots; after setdl(d) every pushed pointer comes
// back d ticks later (the first d + 1 ticks give null). One processing
// thread; no lock.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/CorePool.h"

class CoreDlyb {
 public:
  explicit CoreDlyb(CoreHndl<CorePool> pool) : pool_(pool) {}
  CoreDlyb(const CoreDlyb&) = delete;
  CoreDlyb& operator=(const CoreDlyb&) = delete;

  // setdl: new rings for a delay of d blocks (d + 2 null slots each); a
  // negative d counts as 0. Set-up time only (allocates).
  void setdl(int32_t d);
  // tick2: push both pointers and replace them by the delayed ones.
  void tick2(void*& left, void*& right) noexcept;
  // clear: every slot back to null (0.0 for a carried sample), the
  // positions kept; nothing before the first setdl. Allocates nothing.
  void clear() noexcept;

  int32_t delay() const noexcept { return delay_; }

 private:
  struct Ring {
    int32_t length = 0;  // delay + 1
    int32_t last = 0;    // delay
    int32_t read = 0;
    int32_t write = 0;
    CorePbuf slots;      // delay + 2 pointers
    void* tick(void* p) noexcept;
  };
  static constexpr int32_t kChannels = 2;
  int32_t delay_ = 0;
  CoreHndl<CorePool> pool_;
  CoreHndl<Ring> rings_[kChannels];
};
