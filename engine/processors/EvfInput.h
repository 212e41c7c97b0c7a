#pragma once
// EvfInput: what a module instance needs of an EVF module it feeds: a sample
// push and a pending-sample count the module consumes on its own thread.
#include <cstdint>

#include "engine/runtime/CoreMbox.h"

class EvfInput {
 public:
  EvfInput() = default;
  EvfInput(const EvfInput&) = delete;
  EvfInput& operator=(const EvfInput&) = delete;
  virtual ~EvfInput() = default;

  // push_: pushes one input sample (audio path: no allocation, no lock).
  virtual void push_(double value, int32_t a, int32_t b) noexcept = 0;
  // pending: the mailbox whose value counts samples pushed but not consumed.
  virtual CoreMbox& pending() noexcept = 0;
  // wake: signals the module that pending samples arrived.
  virtual void wake() noexcept = 0;
};
