/*
 * Keeps the state a controller shares between threads: countlock_ guards the open count and the
 * chunk holder, while slotload_ is atomic.
 */
#include "engine/plugin/CtrlBase.h"

#include "engine/plugin/CorePctx.h"
#include "engine/runtime/CoreLock.h"

CtrlBase::CtrlBase(CoreHndl<CorePctx> ctx) : ctx_(std::move(ctx)) {
  // Without a context dsif_ stays empty, and chunkset then answers false.
  if (ctx_.valid()) dsif_ = ctx_->dsif();
}

CtrlBase::~CtrlBase() = default;

void CtrlBase::busyinc() {
  CoreLock g(countlock_);
  ++busy_;
}

void CtrlBase::busydec() {
  CoreLock g(countlock_);
  if (busy_ > 0) --busy_;
}

int32_t CtrlBase::busy() {
  CoreLock g(countlock_);
  return busy_;
}

void CtrlBase::setchk(CoreHndl<CoreChnk> chunk, bool slotload) {
  {
    CoreLock g(countlock_);
    chunk_ = std::move(chunk);
  }
  // Stored after the holder, so a thread that sees this flag finds this holder or a later one.
  slotload_.store(slotload ? 1 : 0);
}

CoreHndl<CoreChnk> CtrlBase::chunk() {
  CoreLock g(countlock_);
  return chunk_;
}

bool CtrlBase::chunkset(const CoreStrg& text, uint32_t slot) {
  // A slot number beyond the 32-bit range reaches the loader as a negative
  // one, which it refuses.
  return dsif_.valid() && dsif_->ldslt(text, static_cast<int32_t>(slot));
}
