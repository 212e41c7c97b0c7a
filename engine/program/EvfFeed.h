#pragma once
// EvfFeed: hands a program's envelope follower to the module instances as
// an EvfInput: their pushes go to the follower's sample push, and the
// pending-sample count they add lives in a mailbox of the feed's own.
#include <cstdint>

#include "engine/modulation/CoreEvfm.h"
#include "engine/processors/EvfInput.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMbox.h"

class EvfFeed final : public EvfInput {
 public:
  explicit EvfFeed(CoreHndl<CoreEvfm> follower) : follower_(follower) {}

  void push_(double value, int32_t a, int32_t b) noexcept override {
    if (follower_.valid()) follower_->push_(value, static_cast<double>(a), static_cast<double>(b));
  }
  CoreMbox& pending() noexcept override { return pending_; }
  // wake: the follower takes its samples on its own control tick; nothing
  // waits for the signal.
  void wake() noexcept override {}

  const CoreHndl<CoreEvfm>& follower() const noexcept { return follower_; }

 private:
  CoreHndl<CoreEvfm> follower_;
  CoreMbox pending_;
};
