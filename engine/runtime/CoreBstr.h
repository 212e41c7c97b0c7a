#pragma once
// CoreBstr: the engine's byte stream. It reads and writes raw bytes either to
// an open file (file mode) or to a growing memory image (memory mode), so one
// writer can produce a file or an in-memory image.
//
// A new stream is in memory mode. The stream never opens files itself: an
// opener closes it, installs a file handle in `file` and sets `mode` to
// kFile. In memory mode the image is the first mem.count() bytes of `mem`;
// owners may read it directly. Reading and writing share the position `pos`.
// The image is at most INT32_MAX bytes, so every position fits in `pos`.
//
// Streams are heap objects held by CoreHndl<CoreBstr>. No locking: one thread
// at a time, under the owner's control.
#include <cstdint>

#include "engine/runtime/CoreFile.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreVect.h"

class CoreBstr {
 public:
  // Values of `mode`.
  static constexpr int32_t kClosed = 0;
  static constexpr int32_t kFile = 1;
  static constexpr int32_t kMemory = 2;

  // An empty stream in memory mode at position 0.
  CoreBstr();
  CoreBstr(const CoreBstr&) = delete;
  CoreBstr& operator=(const CoreBstr&) = delete;

  // close: releases the file handle (file mode; the file closes with its last
  // holder) or frees the memory image (memory mode), then the stream is
  // closed. `pos` is left as it is.
  void close();
  // write: writes n bytes. File mode: 1 when all were written, else 0.
  // Memory mode: grows the image to pos + n bytes when it is shorter, copies
  // the bytes to pos and advances pos; 1, or 0 when pos + n would not fit.
  // Closed: -1 and nothing changes. Writing 0 bytes succeeds in both modes.
  int32_t write(const void* bytes, int32_t n);
  // read: reads n bytes into `dest`. File mode: 1 when all were read, else 0.
  // Memory mode: copies what the image holds from pos (at most n bytes) and
  // advances pos past it; 1 when n bytes came, otherwise eof is set and the
  // result is 0. Closed: -1 and nothing changes.
  int32_t read(void* dest, int32_t n);

  // kClosed, kFile or kMemory.
  int32_t mode = kMemory;
  // The open file in file mode; an empty handle otherwise.
  CoreHndl<CoreFile> file;
  // The memory image in memory mode; its count is the image's size.
  CoreVect<uint8_t> mem;
  // Position in the memory image, shared by reading and writing.
  int32_t pos = 0;
  // Set when a memory read could not deliver all the bytes asked for.
  uint8_t eof = 0;
};

// fopenbs: opens a disk file for reading (path resolved by the platform
// layer, either separator and any letter case) as a stream in file mode and
// stores the file's size in bytes. A file that cannot be opened, or is not a
// regular file, gives a closed stream and size -1.
CoreHndl<CoreBstr> fopenbs(const CoreStrg& name, int64_t& size);
