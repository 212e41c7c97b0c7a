/*
 * Convolves fixed blocks by overlap-add. The upper half of olap_ carries the previous block's tail
 * between calls, while spec_ keeps the kernel's spectrum. setkn must run before procd, which
 * otherwise returns without writing.
 */
#include "engine/dsp/CoreScnp.h"

#include <algorithm>
#include <cstring>

#include "engine/dsp/Core7.h"
#include "engine/runtime/Logger.h"
#include "kernels/TvArBr01/TvArBr01Fft.h"

CoreScnp::CoreScnp(CoreHndl<CorePool> pool, int32_t B, int32_t* H) : pool_(pool), B_(B), plan_(new CoreFftp(pool.get())) {
  const int32_t h = B >= 1 && B <= (1 << 24) ? Core7::rndp2(B) : 0;
  ok_ = h >= 2;
  if (!ok_) {
    logmsg(CoreStrg("CoreScnp block out of range: ") + CoreStrg(B), 0, 1);
  } else {
    H_ = h;
    F_ = 2 * h;
    plan_->init_(F_);
    olap_.resze(pool.get(), F_);
    spec_.resze(pool.get(), F_);
  }
  if (H != nullptr) *H = H_;
}

void CoreScnp::setkn(const double* kernel, int32_t /*row*/) {
  if (!ok_) return;
  double* s = spec_.view();
  std::fill(s, s + F_, 0.0);
  // Kernel and block fit the transform without wrapping: B = 100 gives H = 128, and 100 + 128 - 1
  // = 227 of 256 points.
  if (kernel != nullptr) std::memcpy(s, kernel, sizeof(double) * static_cast<size_t>(std::min(B_, F_)));
  plan_->fwd(s);
  loaded_ = 1;
}

void CoreScnp::procd(const double* in, double* out, int32_t n, int32_t /*row*/) {
  if (!ok_ || !loaded_ || in == nullptr || out == nullptr) return;
  if (n != H_) {
    if (refusals_++ == 0) logmsg(CoreStrg("CoreScnp call length differs from its block: ") + CoreStrg(n), 0, 1);
    return;
  }
  double* o = olap_.view();
  const size_t bytes = sizeof(double) * static_cast<size_t>(H_);
  // The input is saved before out is written, so both may be one buffer, and the old tail is moved
  // out before its half is zeroed.
  std::memcpy(o, in, bytes);
  std::memmove(out, o + H_, bytes);
  std::fill(o + H_, o + F_, 0.0);
  plan_->fwd(o);
  ampfi(spec_.view(), o, F_);
  plan_->inv(o);
  aafi_(o, out, H_);
}
