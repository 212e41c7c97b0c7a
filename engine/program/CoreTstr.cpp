/*
 * Maps a job value to a stretch ratio and applies it to the job's node.
 */
#include "engine/program/CoreTstr.h"

#include <cmath>

#include "engine/runtime/CoreLock.h"

CoreTstr::CoreTstr() { regst(CoreStrg("timestretch"), CoreStrg("timestretch"), &CoreTstr::tsrun); }

// With bounds 0.5, 1 and 2, a = 0.75 gives lerp(1, 2, 0.5) = 1.5.
double CoreTstr::ratio(double a, double low, double mid, double high) noexcept {
  // lerp is exact at both ends of each half.
  return a <= 0.5 ? std::lerp(low, mid, 2.0 * a) : std::lerp(mid, high, 2.0 * (a - 0.5));
}

void CoreTstr::tsrun(Job* job, Entry*) {
  if (job == nullptr || !job->node.valid()) return;
  CoreNode& node = *job->node;
  const double r = ratio(job->value, job->low, job->mid, job->high);
  CoreLock set(node.lkset);
  node.tscmp(r);
  // Taken after tscmp, so lkts is not held during the computation.
  CoreLock ts(node.lkts);
  node.tsins(r);
}
