#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "engine/documents/Levels.h"

#if defined(__x86_64__) || defined(__SSE__)
#include <xmmintrin.h>
#endif

TEST(Levels, DecibelConversions) {
  struct Case {
    double x, db;
  } cases[] = {
      {1.0, 0.0},         {0.5, -6.0206},      {10.0, 20.0},
      {1e-12, -192.64},   {0.0, -192.64},      {-1.0, -192.64},
      {DBL_MIN / 4, -192.64},  // denormal
      {std::numeric_limits<double>::quiet_NaN(), -192.64},
  };
  for (const Case& c : cases) EXPECT_NEAR(lintodb(c.x), c.db, 1e-4) << c.x;

  EXPECT_NEAR(dbtolin(-6.0206), 0.5, 1e-5);
  EXPECT_DOUBLE_EQ(dbtolin(0.0), 1.0);
  EXPECT_DOUBLE_EQ(dbtolin(DBL_MIN / 4), 1.0);  // denormal counts as 0 dB
  EXPECT_NEAR(dbtolin(20.0), 10.0, 1e-12);
  EXPECT_NEAR(dbtolin(lintodb(0.25)), 0.25, 1e-12);
}

TEST(Levels, NameNormalisation) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  gain Left\t\r\n", "GAIN LEFT"},
      {"0", ""},     // the missing-value mark
      {" 0", "0"},   // compared before trimming: a read zero stays
      {"", ""},
      {"\xe4x", "\xe4X"},  // only a..z change
  };
  for (const Case& c : cases) EXPECT_STREQ(xmlnorm(CoreStrg(c.in)).text(), c.out) << c.in;
}

#if defined(__x86_64__) || defined(__SSE__)
TEST(Levels, ControlRegisterRestoredWithoutExceptionFlags) {
  const unsigned before = _mm_getcsr();
  // Flush-to-zero, denormals-are-zero, all masks, round toward zero, and the
  // divide-by-zero and precision flags raised.
  const std::uint32_t saved = 0x8000u | 0x0040u | 0x1F80u | 0x6000u | 0x04u | 0x20u;
  mxcsrset(&saved);
  const unsigned now = _mm_getcsr();
  _mm_setcsr(before);
  EXPECT_EQ(now & 0x3Fu, 0u);
  EXPECT_EQ(now & ~0x3Fu, saved & ~0x3Fu);
  mxcsrset(nullptr);  // no value: nothing happens
  EXPECT_EQ(_mm_getcsr(), before);
}
#endif
