/*
 * Makes a library plan in two steps, the plan and then its work area, and fills in the members
 * only when both succeeded. A throw on the way therefore leaves the object not ready, and fwd and
 * inv do nothing.
 */
#include "engine/dsp/CoreFftp.h"

#include <cstdio>

#include "engine/runtime/CoreAnsx.h"
#include "kernels/TvArBr01/TvArBr01Fft.h"

namespace {
const char* const kSevere = ">>>>>>>>>>>>>>>>>>>>> SEVERE ERROR";
}  // namespace

CoreFftp::~CoreFftp() {
  if (ready_ != 0) affr_(plan_);
  work_.free_();
}

// Counts the bits of n, less one for a power of two: 3000 and 4096 both give 12.
int32_t CoreFftp::order(int64_t n) noexcept {
  if (n <= 0) return 0;
  int32_t bits = 0;
  for (int64_t v = n; v != 0; v >>= 1) ++bits;
  const bool pow2 = (n & (n - 1)) == 0;
  return (pow2 && n >= 2) ? bits - 1 : bits;
}

void CoreFftp::init_(int32_t n) {
  if (ready_ != 0) {
    if (static_cast<uint32_t>(n) == size_) return;
    std::fputs(kSevere, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    throw CoreAnsx(CoreStrg(kSevere));
  }
  const int32_t ord = order(n);
  int64_t plan = plan_;
  const int32_t rc = afir_(&plan, ord, 2, 2);
  if (rc == TVARBR01_ERR_SIZE_CHANGE) {
    std::fputs(kSevere, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    throw CoreAnsx(CoreStrg(kSevere));
  }
  if (rc != TVARBR01_OK) throw CoreAnsx(CoreStrg(""));
  int32_t w = 0;
  try {
    if ((gridOnly_ != 0 ? afgrg(plan, &w) : afgr_(plan, &w)) != TVARBR01_OK) throw CoreAnsx(CoreStrg(""));
    work_.reszb(pool_, w);
  } catch (...) {
    // plan_ does not hold the new plan yet, so the destructor would not free it.
    affr_(plan);
    throw;
  }
  plan_ = plan;
  size_ = static_cast<uint32_t>(n);
  points_ = int32_t{1} << ord;
  ready_ = 1;
}

void CoreFftp::fwd(double* buf) noexcept {
  if (ready_ != 0) affri(buf, plan_, work_.raw());
}

void CoreFftp::inv(double* buf) noexcept {
  if (ready_ != 0) afrri(buf, plan_, work_.raw());
}
