// A test-only GPU bridge: every function answers trivially. Built several
// times with STUB_KIND to give the binding's failure cases:
//   1 incomplete: cudabridge_cnm17 is missing;
//   2 failing: cudabridge_cudav answers false (the runtime is not usable);
//   3 no device: cudabridge_devcs answers 0.
#include <cstdint>
#include <cstring>

#include "kernels/TvCuBr03/TvCuBr03.h"

// extern "C" keeps the plain names and default visibility exports them even in a build that hides
// symbols, so they can be found by name at run time.
#define STUB_API extern "C" __attribute__((visibility("default")))

namespace {
const char kText[] = "stub bridge";
uint8_t put(char** buf, int32_t cap) {
  // sizeof counts the terminator: the text needs 12 bytes, so a capacity of 11 is refused and 12
  // is enough. Nothing is written on refusal, so a cut text cannot appear.
  if (!buf || !*buf || cap < static_cast<int32_t>(sizeof kText)) return 0;
  std::memcpy(*buf, kText, sizeof kText);
  return 1;
}
}  // namespace

STUB_API int32_t cudabridge_devcs(void) { return STUB_KIND == 3 ? 0 : 1; }
STUB_API int32_t cudabridge_init_(int32_t) { return 1; }
STUB_API int32_t cudabridge_stop_(int32_t) { return 1; }
// Kind 2 returns before put runs, so the caller's buffer holds no text to report.
STUB_API uint8_t cudabridge_cudav(int32_t, char** buf, int32_t cap) { return STUB_KIND == 2 ? 0 : put(buf, cap); }
STUB_API uint8_t cudabridge_check(void) { return 1; }
STUB_API uint8_t cudabridge_versn(char** buf, int32_t cap) { return put(buf, cap); }
// Allocation fails in every kind, and the caller's pointer is nulled so that no stale address is
// mistaken for memory.
STUB_API uint8_t cudabridge_mallc(void** p, int64_t) { if (p) *p = nullptr; return 0; }
STUB_API void cudabridge_free_(void*) {}
// Planning is refused the same way, with a null plan; that is why cudabridge_despl and
// cudabridge_exect have nothing to work on.
STUB_API uint8_t cudabridge_plan_(int32_t, void*, void*, int32_t, int32_t, void** plan, int64_t, int64_t) {
  if (plan) *plan = nullptr;
  return 0;
}
STUB_API void cudabridge_despl(void*) {}
STUB_API uint8_t cudabridge_exect(void*) { return 0; }
// No instance can be created, as the handle comes back null with a 0. The destroy and clear
// functions of this family can therefore be empty.
STUB_API uint8_t cudabridge_op32p(const TvCuBrParm*, void** h) { if (h) *h = nullptr; return 0; }
STUB_API void cudabridge_op32d(void*, void*) {}
STUB_API void cudabridge_op32c(void*, void*, uint8_t) {}
STUB_API uint8_t cudabridge_opchp(void*, void**, int32_t, int32_t) { return 0; }
STUB_API void cudabridge_opchd(void*, void*) {}
// Convolution reports failure without touching the output, the ring or the change flag.
STUB_API uint8_t cudabridge_cnm15(void*, const double*, double*, const double*, double*, int32_t, int32_t,
                                  uint8_t*, int32_t) { return 0; }
STUB_API uint8_t cudabridge_cnm16(void*, const double*, double*, const double*, double*, int32_t, uint8_t,
                                  int32_t, uint8_t*, int16_t, int32_t) { return 0; }
// The second family answers like the first: creation fails with a null handle.
STUB_API uint8_t cudabridge_af32p(const TvCuBrParm*, void** h) { if (h) *h = nullptr; return 0; }
STUB_API void cudabridge_af32d(void*, void*) {}
STUB_API void cudabridge_af32c(void*, void*, uint8_t) {}
STUB_API uint8_t cudabridge_afchp(void*, void**, int32_t, int32_t) { return 0; }
STUB_API void cudabridge_afchd(void*, void*) {}
#if STUB_KIND != 1
STUB_API uint8_t cudabridge_cnm17(void*, const double*, double*, const double*, double*, int32_t, uint8_t,
                                  int32_t, uint8_t*, int16_t, int32_t) { return 0; }
#endif
