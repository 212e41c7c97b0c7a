/*
 * Loads numbers from a text or WAV file into a new one-channel buffer; both paths learn the count
 * first, so the buffer is sized before a value is read.
 */
#include "engine/modulation/CoreRvfr.h"

#include "engine/documents/CoreFrdr.h"
#include "engine/dsp/CoreWavr.h"
#include "engine/runtime/PathUtil.h"

CoreRvfr::CoreRvfr(CoreHndl<CorePool> p, CoreHndl<CoreFsys> fs) : pool(p), fsys(fs) {}

int32_t CoreRvfr::load(const CoreStrg& name) {
  if (loaded != 0) {
    buffer.reset();
    count = 0;
    loaded = 0;
  }
  if (fileext(name) == CoreStrg(".CSV")) {
    CoreHndl<CoreFrdr> reader(new CoreFrdr(pool, fsys));
    reader->open(name);
    count = reader->next();
    if (count > 0) {
      buffer = CoreHndl<CoreAbuf>(new CoreAbuf(pool, count, 1));
      reader->parse(buffer->chanl(0), false);
    }
    reader->close();
  } else {
    CoreHndl<CoreWavr> reader(new CoreWavr(pool, fsys));
    reader->open(name, false);
    const int64_t frames = reader->framesleft();
    // The 64-bit frame count is capped at INT32_MAX before the cast, so a very long file cannot
    // wrap round to a negative count and be taken for an unreadable one.
    count = reader->isopen() && reader->found() ? static_cast<int32_t>(frames < INT32_MAX ? frames : INT32_MAX) : -1;
    if (count > 0) {
      buffer = CoreHndl<CoreAbuf>(new CoreAbuf(pool, count, 1));
      double* ch = buffer->chanl(0);
      // One channel as both destinations: a stereo file leaves the channel
      // written last in the buffer.
      reader->read(count, ch, ch);
    }
    reader->close();
  }
  loaded = 1;
  return count;
}
