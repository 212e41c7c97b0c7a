#pragma once
// CoreRvfr: raw value-file reader: loads one file of numbers into a
// one-channel pooled audio buffer: a ".CSV" text of ';'-ended numbers, or a
// WAV file (of which one channel is kept). Files come through the
// file-system manager, so they may be disk files or container entries. One
// thread at a time.
#include <cstdint>

#include "engine/documents/CoreFsys.h"
#include "engine/dsp/CoreAbuf.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"

class CoreRvfr {
 public:
  // CoreRvfr: count 0, nothing loaded, an empty buffer; shares both handles.
  CoreRvfr(CoreHndl<CorePool> pool, CoreHndl<CoreFsys> fsys);
  CoreRvfr(const CoreRvfr&) = delete;
  CoreRvfr& operator=(const CoreRvfr&) = delete;

  // load: releases what was loaded, then reads the file (".CSV" in any case:
  // its numbers; anything else: a WAV file) and gives the count: the number
  // of values, 0 when a text file gives none, -1 when a WAV header cannot be
  // read. A count of 0 or less leaves the buffer empty. Exceptions of the
  // readers and the pool pass to the caller.
  int32_t load(const CoreStrg& name);

  // values: the loaded values (null when none).
  const double* values() const noexcept { return buffer.valid() ? buffer->chanl(0) : nullptr; }

  int32_t count = 0;  // values loaded; -1 for an unreadable WAV file
  uint8_t loaded = 0;
  CoreHndl<CorePool> pool;
  CoreHndl<CoreAbuf> buffer;  // one channel of `count` values
  CoreHndl<CoreFsys> fsys;
};
