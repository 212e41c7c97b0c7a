#pragma once
// CoreAnsx: the engine's exception. It carries one message text and is thrown
// by value; copying and destroying it copies and destroys that text. A pool
// throws it when memory cannot be had; other parts throw it for their own
// failures (a program that cannot be built, a wrong remote reply, a document
// that cannot be parsed).
#include "engine/runtime/CoreStrg.h"

class CoreAnsx {
 public:
  // CoreAnsx: an exception carrying a copy of `message`.
  explicit CoreAnsx(const CoreStrg& message) : msg_(message) {}

  // msg: the message text.
  const CoreStrg& msg() const noexcept { return msg_; }

 private:
  CoreStrg msg_;
};
