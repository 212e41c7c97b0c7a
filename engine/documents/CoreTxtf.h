#pragma once
// CoreTxtf: text-line file: a locked list of lines read from a file in one go
// and written back incrementally. Every line read keeps its line-end byte
// (carriage return, 13, unless changed). The program library keeps its list
// files in one and decides what the lines mean.
//
// The lines are guarded by the list's lock (clearing, appending and each
// indexed access take it). read and flush as a whole, and the cursor, are not
// guarded: one thread at a time reads, fills and flushes a given object.
#include <cstdint>

#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreStrg.h"

class CoreTxtf {
 public:
  // No lines, cursor 0, separator 13.
  CoreTxtf() = default;
  CoreTxtf(const CoreTxtf&) = delete;
  CoreTxtf& operator=(const CoreTxtf&) = delete;

  // read: clears the lines and the cursor, then reads the whole file: each
  // line runs up to and including the next separator byte, NUL bytes are
  // dropped and bytes after the last separator are not kept. False when the
  // file cannot be opened (the lines are then empty).
  bool read(CoreStrg path);
  // flush: writes the lines from the cursor on, each followed by the
  // separator byte, and advances the cursor past them. With the cursor at 0
  // the file is replaced through a new file renamed into place; otherwise the
  // lines are appended after the file's last whole record (a partial record
  // an earlier failure left is cut off first). A write that fails (a full
  // disk, a link at the path) leaves the file as it was and the cursor where
  // it stood, so the next flush writes the same lines again. True when
  // written.
  bool flush(CoreStrg path);

  // Line-end byte.
  char sep = 13;
  // Index of the first line flush has not written yet; read sets it to 0 and
  // the owner may advance it as it consumes lines.
  int32_t cursor = 0;
  // The lines, each an owned text.
  CoreList<CoreStrg> lines;

 private:
  // append: adds a finished line under the list's lock.
  void append(const char* text);
};
