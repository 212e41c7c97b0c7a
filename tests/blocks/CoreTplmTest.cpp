// The look-ahead peak limiter block: pass-through below 1, the ramped gain
// of a single over, look-ahead 0, and detector and audio channels apart.
#include "engine/blocks/CoreTplm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/runtime/CorePool.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {
const double kW[3] = {1.0, 0.3, 0.3};
}

// Peaks at or below 1: the audio delayed by L samples, untouched.
TEST(CoreTplm, BelowOneIsAPureDelay) {
  for (int32_t L : {0, 5}) {
    CoreTplm t(CoreHndl<CorePool>(new CorePool()));
    t.setup(48000, kW, 0.0, 50.0, L);
    std::vector<double> a = testsig::noise(256, 1, 1.0), b = testsig::noise(256, 2, 1.0);
    const std::vector<double> a0 = a, b0 = b;
    double* ch[2] = {a.data(), b.data()};
    EXPECT_NO_ALLOC(t.procs(ch, ch, 256, 0, 0));
    for (size_t i = static_cast<size_t>(L); i < 256; ++i) {
      ASSERT_NEAR(a[i], a0[i - static_cast<size_t>(L)], 1e-12) << i;
      ASSERT_NEAR(b[i], b0[i - static_cast<size_t>(L)], 1e-12) << i;
    }
  }
}

// A single detector sample of 2 with attack 0: gain 0.5 on the sample it
// arrives with, ramped in (linearly in dB) over the L samples before it; the
// audio channels (here 2 and 3 of one table) are separate from the detector
// channels (4 and 5). With L = 0 the gain applies at once.
TEST(CoreTplm, SingleOverIsRampedIn) {
  for (int32_t L : {0, 4}) {
    SCOPED_TRACE(L);
    CoreTplm t(CoreHndl<CorePool>(new CorePool()));
    t.setup(48000, kW, 0.0, 1000.0, L);
    const size_t n = 32, at = 10;
    std::vector<std::vector<double>> c(6, std::vector<double>(n, 0.0));
    c[2].assign(n, 0.5);
    c[3].assign(n, -0.5);
    c[4][at] = 2.0;
    double* ch[6] = {c[0].data(), c[1].data(), c[2].data(), c[3].data(), c[4].data(), c[5].data()};
    t.procs(ch, ch, static_cast<int32_t>(n), 4, 2);
    const size_t out = at + static_cast<size_t>(L);
    EXPECT_NEAR(c[0][out], 0.25, 1e-12);
    EXPECT_NEAR(c[1][out], -0.25, 1e-12);
    for (int32_t k = 1; k <= L; ++k) {
      const double db = -6.020599913279624 * (1.0 - static_cast<double>(k) / (L + 1));
      EXPECT_NEAR(c[0][out - static_cast<size_t>(k)], 0.5 * std::pow(10.0, db / 20.0), 1e-9) << k;
    }
    EXPECT_NEAR(c[0][out - static_cast<size_t>(L) - 1], 0.5, 1e-12) << "before the ramp";
    EXPECT_LT(c[0][out + 1], 0.5) << "released slowly";
  }
}
