#pragma once
// CoreRfld: one typed field of a remote-call message: its value kind, the
// width of one element, how many elements it holds, and its byte size (what
// it sends), in storage taken from the message's pool. The storage only
// grows and is reused from call to call.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/CorePool.h"

class CoreRfld {
 public:
  // Value kinds that differ from the pool's type codes: text is one byte per
  // character with a terminating zero.
  static constexpr int16_t kDouble = 0;
  static constexpr int16_t kFloat = 1;
  static constexpr int16_t kInt = 2;
  static constexpr int16_t kFlag = 4;
  static constexpr int16_t kByte = 5;
  static constexpr int16_t kShort = 6;
  static constexpr int16_t kText = 7;
  static constexpr int16_t kWide = 8;

  // CoreRfld: a field of `kind` on `pool` with no storage.
  CoreRfld(CoreHndl<CorePool> pool, int16_t kind);
  CoreRfld(const CoreRfld&) = delete;
  CoreRfld& operator=(const CoreRfld&) = delete;

  // widthOf: bytes per element of a value kind (text: 1; others as the pool's
  // type codes; unknown kinds 0).
  static int32_t widthOf(int16_t kind) noexcept;

  // resze: makes sure the storage holds at least n bytes: more storage is
  // fresh and zeroed (contents are not carried over); less changes nothing.
  // Throws CoreAnsx when the pool cannot give it (the field then holds none).
  void resze(int32_t n);
  // setCount: holds n elements: the byte size becomes n x width and the
  // storage grows to it.
  void setCount(int32_t n);
  // setBytes: the byte size, as a received field sets it (storage grown).
  void setBytes(int32_t n);

  int16_t kind() const noexcept { return kind_; }
  int32_t width() const noexcept { return width_; }
  int32_t bytes() const noexcept { return bytes_; }
  int32_t count() const noexcept { return count_; }
  int32_t capacity() const noexcept { return capacity_; }
  unsigned char* data() const noexcept { return store_.bytes(); }

 private:
  CoreHndl<CorePool> pool_;
  int16_t kind_;
  CorePbuf store_;
  int32_t width_ = 0;
  int32_t bytes_ = 0;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};
