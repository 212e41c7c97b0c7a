/*
 * Checks that dragstep moves a value by the pointer's travel, holds it within 0 to 1 and stores
 * the new position in its last coordinates.
 */
#include "engine/modulation/DragStep.h"

#include <gtest/gtest.h>

TEST(DragStep, StepsByThePointerMoveAndLimits) {
  struct Row {
    const char* label;
    double value, lastx, lasty, x, y, want;
  };
  // Ten up adds 0.12 and ten right 0.012, so 0.5 becomes 0.632.
  const Row rows[] = {
      {"up and right", 0.5, 10, 10, 20, 0, 0.632},
      {"down", 0.5, 0, 0, 0, 10, 0.38},
      {"left", 0.5, 10, 0, 0, 0, 0.488},
      {"no move", 0.25, 3, 4, 3, 4, 0.25},
      {"above 1", 0.99, 0, 0, 0, -10, 1.0},
      {"below 0", 0.01, 0, 0, 0, 10, 0.0},
  };
  for (const Row& r : rows) {
    double lx = r.lastx, ly = r.lasty;
    EXPECT_NEAR(dragstep(r.value, lx, ly, r.x, r.y), r.want, 1e-12) << r.label;
    EXPECT_EQ(lx, r.x) << r.label;
    EXPECT_EQ(ly, r.y) << r.label;
  }
}
