#pragma once
// CoreFrdr: numeric field reader: reads a small text item of numbers, each
// ended by ";", into an array of doubles. The item is found and loaded
// through a file-system manager, so it may be a disk file or a container
// entry. Table files of the modulation sources whose names end in ".CSV" are
// read this way.
//
// Use: open the item, n = next() (the field count), make an array of n
// doubles, parse(array, false), close. Each further next() appends the
// item's content again, so the count grows with every call. One thread at a
// time.
#include <cstdint>

#include "engine/documents/CoreFsys.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"

class CoreFrdr {
 public:
  // Empty line, no item, not open; shares both handles.
  CoreFrdr(CoreHndl<CorePool> pool, CoreHndl<CoreFsys> fsys);
  CoreFrdr(const CoreFrdr&) = delete;
  CoreFrdr& operator=(const CoreFrdr&) = delete;

  // open: closes any open item, then registers or finds the item by name (a
  // name that would leave the manager's folder is refused), loads its file
  // wholly into memory and opens it for reading. The open flag tells whether
  // that worked.
  void open(CoreStrg name);
  // next: appends the item's in-memory bytes to the line (NUL bytes left
  // out; nothing when the item is not in memory) and gives the field count
  // of the line.
  int32_t next();
  // parse: the number of fields in the line: every ";" ends one; line feeds
  // are skipped, text after the last ";" is no field. Unless `countOnly` is
  // set, field i is read as a number (strtod rules, C locale; 0 when it holds
  // none) into out[i], which must have room for the count next() gave. 0
  // when not open or the line is empty.
  int32_t parse(double* out, bool countOnly);
  // close: closes the item's file when the manager holds one open for it and
  // clears the open flag.
  void close();

  bool isopen() const noexcept { return open_; }
  const CoreStrg& line() const noexcept { return line_; }

 private:
  CoreStrg line_;
  int32_t item_ = -1;
  bool open_ = false;
  CoreHndl<CoreFsys> fsys_;
  CoreHndl<CorePool> pool_;
};
