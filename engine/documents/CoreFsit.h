#pragma once
// CoreFsit: one item record of a file-system manager (CoreFsys). An item is a
// file on disk under the manager's base directory, or a memory item whose
// bytes the manager holds in a pooled buffer (bytes handed over by a caller,
// an entry unpacked from a container file, or a disk file read whole).
//
// The manager's item list owns the records; its two indexes only refer to
// them. A record has no lock of its own: its position, data and open file are
// used by one thread at a time.
#include <cstdint>

#include "engine/runtime/CoreFile.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/CoreStrg.h"

class CoreFsit {
 public:
  // A new record: empty texts, no data, size 0, position 0, every flag 0 and
  // no file.
  CoreFsit() = default;
  ~CoreFsit() = default;
  CoreFsit(const CoreFsit&) = delete;
  CoreFsit& operator=(const CoreFsit&) = delete;

  // closef: close file: closes the open file when there is one and clears
  // the file-open flag.
  void closef() noexcept;
  // dropd: drop data: gives the data buffer back to its pool and leaves the
  // record without a buffer (size and position unchanged).
  void dropd() noexcept;

  CoreStrg key;        // path key of the registered name (pathkey)
  int32_t id = 0;      // unique within the manager
  CoreStrg name;       // normalised name: trimmed, upper-cased, separators kept
  CoreStrg trimmed;    // trimmed name: the disk path under the base directory
  CoreStrg mode;       // fopen mode of the last open of a disk item
  CorePbuf data;       // bytes of a memory item
  int32_t size = 0;    // bytes held (memory item)
  uint8_t inmem = 0;   // held in memory
  int64_t pos = 0;     // read position of a memory item
  uint8_t crypt = 0;   // stored enciphered when written into a container
  int32_t osize = 0;   // length before compression (container writer)
  uint8_t comp = 0;    // stored compressed when written into a container
  CoreFile file;       // the disk file opened for the item
  uint8_t isopen = 0;  // `file` is in use
  CoreStrg source;     // container path of an unpacked entry, else "0"
  uint8_t trusted = 0; // unpacked from a container read from disk inside a trusted folder

  // bytes: the data as bytes (null when the record holds no buffer).
  uint8_t* bytes() const noexcept { return data.bytes(); }
};
