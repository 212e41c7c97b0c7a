/*
 * Gives a holder its new buffer and count before requesting zeroed doubles.
 */
#include "engine/runtime/CorePbfh.h"

void mkpbufh(CorePbfh& holder, CoreHndl<CorePool> pool, int32_t count, CoreStrg name) {
  holder.buf = CoreHndl<CorePbuf>(new CorePbuf);
  holder.count = count;
  holder.buf->alloc(pool, 0, count, name);
}
