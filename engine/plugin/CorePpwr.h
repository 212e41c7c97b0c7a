#pragma once
// CorePpwr: the editor message interface of the effect, its second base:
// numbered messages that read or write a value of a fixed size. In its least
// form every message is answered 0 and nothing is read or written.
#include <cstdint>

class CorePpwr {
 public:
  CorePpwr() = default;
  virtual ~CorePpwr() = default;
  CorePpwr(const CorePpwr&) = delete;
  CorePpwr& operator=(const CorePpwr&) = delete;

  // setms / getms: message `id` with a value record of its size; `flag` must
  // be 0. The result code (0 in this form).
  virtual int32_t setms(int32_t /*id*/, const void* /*value*/, int32_t /*flag*/) { return 0; }
  virtual int32_t getms(int32_t /*id*/, void* /*value*/, int32_t /*flag*/) { return 0; }
};
