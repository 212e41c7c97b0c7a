#pragma once
// CoreTlog: bounded log of text lines of a fixed width. The newest line is
// appended; when the log is full the oldest is dropped. Readers copy all lines
// at once. Every operation runs under the log's lock.
#include <cstdint>

#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreTlog {
 public:
  // CoreTlog: `capacity` empty lines (at least 1) that keep at most `width`
  // characters each (a negative width keeps none).
  CoreTlog(int32_t capacity, int32_t width);
  CoreTlog(const CoreTlog&) = delete;
  CoreTlog& operator=(const CoreTlog&) = delete;

  // clear: no lines in use, every line the empty text.
  void clear();
  // add: appends `text`, cut to its last `width` characters when longer;
  // drops the oldest line when the log is full.
  void add(CoreStrg text);
  // copy: writes line i to dest[i] for every i below the capacity, empty lines
  // included. `n` is the room at dest; less than the capacity throws
  // std::out_of_range and writes nothing.
  void copy(CoreStrg* dest, int32_t n);

  int32_t capacity() const noexcept { return capacity_; }
  int32_t width() const noexcept { return width_; }
  // count: lines in use (a snapshot).
  int32_t count();

 private:
  const int32_t capacity_;
  const int32_t width_;
  int32_t count_ = 0;
  CoreVect<CoreStrg> lines_;
  CoreSema lock_;
};
