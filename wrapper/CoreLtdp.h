#pragma once
// CoreLtdp: the stereo pair of bypass delay lines and their last outputs.
#include "wrapper/CoreLtdl.h"

struct CoreLtdp {
  CoreLtdl left, right;
  double lastLeft = 0.0, lastRight = 0.0;

  explicit CoreLtdp(int32_t length) : left(length), right(length) {}
};
