#pragma once
// CoreTstp: the time record shared by a plug-in context, its engine object
// and every instance: a fixed reference value and the system uptime in days
// when the context was made.
#include "engine/platform/Clock.h"

struct CoreTstp {
  // Reference value handed on to the engine and its instances.
  static constexpr double kReference = 1.0;

  double reference = kReference;
  // Uptime in days at construction (millisecond clock x 0.001 / 86400).
  double days = static_cast<double>(plat::monoMs()) * 0.001 / 86400.0;
};
