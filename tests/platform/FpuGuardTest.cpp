#include "engine/platform/FpuGuard.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {
// Kept out of the optimiser's reach so the products are computed at run time.
volatile double tiny = DBL_MIN;
volatile double half = 0.5;
}  // namespace

TEST(FpuGuard, FlushesDenormalsWhileAliveAndRestoresAfter) {
  const double before = tiny * half;  // a denormal result in the default mode
  ASSERT_NE(before, 0.0);
  {
    plat::FpuGuard g;
#if defined(TALVON_FPU_MXCSR) || defined(TALVON_FPU_FPCR)
    EXPECT_EQ(tiny * half, 0.0);
    volatile double denormal = before;
    EXPECT_EQ(denormal * 1.0, 0.0);  // a denormal input reads as zero
#endif
    {
      plat::FpuGuard nested;  // nesting restores the outer mode, not the default
    }
#if defined(TALVON_FPU_MXCSR) || defined(TALVON_FPU_FPCR)
    EXPECT_EQ(tiny * half, 0.0);
#endif
  }
  EXPECT_EQ(tiny * half, before);
}
