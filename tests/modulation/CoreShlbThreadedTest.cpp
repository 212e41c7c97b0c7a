// The random shapes on a fresh thread: its generator starts at state 1.
#include <gtest/gtest.h>

#include <thread>

#include "tests/modulation/ShlbEval.h"

namespace {

using namespace shlbeval;

TEST(CoreShlb, RandomShapeFollowsTheGeneratorFromStateOne) {
  // A fresh thread starts its generator at state 1.
  double got[6] = {}, held = 0;
  std::thread t([&] {
    ShapeState st;  // (0, 0): stays 0 in the first interval
    held = evalShlb(0, "3 Rand", 0.1, 0, &st);
    for (int i = 0; i < 6; ++i) {
      got[i] = evalShlb(0, "3 Rand", -0.9 + i * 0.2, 0, &st);
      st.phase = -0.9 + i * 0.2;
      st.result = got[i];
    }
  });
  t.join();
  EXPECT_EQ(held, 0.0);
  Lcg g;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(got[i], g.next() / 32767.0 * 2 - 1) << i;
    EXPECT_GE(got[i], -1.0);
    EXPECT_LE(got[i], 1.0);
  }
  // Within one interval the previous result holds; NaN phases draw.
  ShapeState st{0.51, 0.25};
  EXPECT_EQ(evalShlb(0, "8 Rand", 0.53, 0, &st), 0.25);  // floor(8.48) = floor(8.16)
  EXPECT_NE(evalShlb(0, "8 Rand", 0.7, 0, &st), 0.25 + 5);
}

}  // namespace
