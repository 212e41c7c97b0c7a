#pragma once
// CoreEvf5: dual-rate peak follower with slower ballistics.
#include "engine/dsp/CoreEvf4.h"

class CoreEvf5 : public CoreEvf4 {
 public:
  CoreEvf5() : CoreEvf4(200.0f, 860.0f, 4.0f, 0.5141f) {}
};
