#include "engine/dsp/CoreFrtt.h"

#include "engine/dsp/ProcFpu.h"
#include "engine/platform/Thread.h"

CoreFrtt::CoreFrtt(CorePool* pool, int32_t kind, int32_t S, int32_t f, int32_t e, Core7* linked,
                   int32_t slotsPerRow, int32_t rows, bool threaded, bool onePerLock, CoreSema* lock)
    : CoreFrtn(pool, kind, S, f, e, linked, slotsPerRow * 10, rows, 'T'),
      lock_(lock),
      wake_(new CoreEvnt()),
      threaded_(threaded && lock != nullptr ? 1 : 0),
      onePerLock_(onePerLock ? 1 : 0) {
  if (threaded_) start();
}

CoreFrtt::~CoreFrtt() {
  quit();
  evset(*wake_);
  stop();
}

void CoreFrtt::before(Lane& ln, int32_t row) {
  if (ln.pending && mltac(ln, row, -1)) ln.pending = 0;
}

void CoreFrtt::complete(Lane& ln, int32_t row) {
  ln.pending = 1;
  if (mltac(ln, row, 1)) ln.pending = 0;
}

void CoreFrtt::after(Lane& ln) {
  if (ln.pending && threaded_) evset(*wake_);
}

void CoreFrtt::run() {
  ProcFpu fpu;  // the same floating-point mode as the caller's processing
  while (!quitting()) {
    if (!wake_->event().waitReset(100)) continue;
    for (int32_t r = 0; r < rows() && !quitting(); ++r) {
      for (;;) {
        if (quitting()) break;
        if (!lock_->tryac()) {
          plat::sleepMs(10);
          continue;
        }
        Lane& ln = lane(r);
        bool done = true;
        if (ln.pending) {
          done = mltac(ln, r, onePerLock_ ? 1 : -1);
          if (done) ln.pending = 0;
        }
        lock_->relse();
        if (done) break;
      }
    }
  }
}
