// The inter-channel delay block: the geometry's delay table, the delays a
// table value gives each channel, the glide to them, the distance gain.
#include "engine/blocks/CoreItdl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/runtime/CorePool.h"
#include "tests/support/AllocGuard.h"

namespace {

CoreItdl::Setup base() {
  CoreItdl::Setup a;
  a.rate = 48000;
  a.maxUs = 2000.0;  // 96 samples
  a.fadeUs = 0.0;
  a.scale = 1.0;
  a.smoothing = 0.0;
  a.swapUs = 0.0;
  a.speed = 343.0;
  return a;
}

// Left delay, right delay after setps and enough samples to settle.
std::pair<int32_t, int32_t> settle(CoreItdl& d, double a) {
  d.setps(a, 0.0, 0.0, 0.0);
  std::vector<double> l(400, 0.0), r(400, 0.0);
  double* ch[2] = {l.data(), r.data()};
  d.procs(ch, 400);
  return {d.smoother[0].current, d.smoother[1].current};
}

}  // namespace

// Geometry: a source straight ahead is 0 us; at 90 degrees the path
// difference is the ear spacing for a distant source (d >> a); the table
// runs from start to end angle.
TEST(CoreItdl, GeometryTable) {
  struct Row {
    const char* label;
    double start, end;
    int32_t columns;
    double want0, wantLast, tol;
  };
  const double ears = 0.2, far = 1000.0;
  const double side = 0.2 / 343.0 * 1e6;  // the path difference of a side source, us
  const Row rows[] = {{"ahead", 0.0, 0.0, 1, 0.0, 0.0, 1e-9},
                      {"ahead to the side", 0.0, 90.0, 3, 0.0, -side, 0.01},
                      {"side to side", -90.0, 90.0, 5, side, -side, 0.01}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    CoreItdl d(CoreHndl<CorePool>(new CorePool()));
    CoreItdl::Setup a = base();
    a.ears = ears;
    a.startAngle = r.start;
    a.endAngle = r.end;
    a.columns = r.columns;
    a.distanceList = true;
    d.setup(CoreStrg("0"), CoreStrg(std::to_string(far).c_str()), CoreStrg("0.2"), a);
    ASSERT_EQ(d.table.count(), static_cast<uint32_t>(r.columns));
    EXPECT_NEAR(*d.table.at(0), r.want0, r.tol);
    EXPECT_NEAR(*d.table.at(d.table.count() - 1), r.wantLast, r.tol);
  }
}

// A table value v us delays the left channel by int(v * 1e-6 * rate) when
// positive and the right one when negative; 0 delays neither. A single row
// or column of a two-level table has step 0.
TEST(CoreItdl, TableValuesToDelays) {
  CoreItdl d(CoreHndl<CorePool>(new CorePool()));
  d.setup(CoreStrg("-500;0;1000"), CoreStrg("1"), CoreStrg("0"), base());
  EXPECT_EQ(settle(d, 0.5), std::make_pair(0, 0));
  EXPECT_EQ(settle(d, 1.0), std::make_pair(48, 0));
  EXPECT_EQ(settle(d, 0.0), std::make_pair(0, 24));
  // An impulse on both channels leaves the right one 24 samples late.
  std::vector<double> l(100, 0.0), r(100, 0.0);
  l[10] = r[10] = 1.0;
  double* ch[2] = {l.data(), r.data()};
  EXPECT_NO_ALLOC(d.procs(ch, 100));
  EXPECT_EQ(l[10], 1.0);
  EXPECT_EQ(r[34], 1.0);
  // A value beyond the lines is not applied and converts safely.
  d.setup(CoreStrg("1e300;0"), CoreStrg("1"), CoreStrg("0"), base());
  settle(d, 0.0);
  std::vector<double> l2(50, 0.0), r2(50, 0.0);
  l2[5] = 1.0;
  double* ch2[2] = {l2.data(), r2.data()};
  d.procs(ch2, 50);
  EXPECT_EQ(l2[5], 1.0) << "beyond the line: not applied";

  CoreItdl two(CoreHndl<CorePool>(new CorePool()));
  CoreItdl::Setup a = base();
  a.ears = 0.2;
  a.twoLevel = true;
  a.rows = 1;
  a.columns = 1;
  two.setup(CoreStrg("0"), CoreStrg("1"), CoreStrg("0.2"), a);
  EXPECT_EQ(two.angleStep, 0.0);
  EXPECT_EQ(two.elevationStep, 0.0);
  EXPECT_TRUE(std::isfinite(*two.table2.at(0)->at(0)));
}

// The delays glide from 0 to their target, one smoothing step every F + 1
// samples; the distance list gives the gain reference / distance, 1 for a
// distance that is not above 0.
TEST(CoreItdl, GlideAndDistanceGain) {
  CoreItdl d(CoreHndl<CorePool>(new CorePool()));
  CoreItdl::Setup a = base();
  a.fadeUs = 100.0;  // F = 4
  a.smoothing = 1.0;  // h = 4, m = 0.25
  a.distanceList = true;
  d.setup(CoreStrg("0;1000"), CoreStrg("2;4;0"), CoreStrg("0"), a);
  d.setps(1.0, 0.0, 0.0, 0.0);
  EXPECT_EQ(d.smoother[0].current, 12) << "first step: a quarter of 48";
  std::vector<double> l(5, 0.0), r(5, 0.0);
  double* ch[2] = {l.data(), r.data()};
  d.procs(ch, 5);
  EXPECT_EQ(d.smoother[0].current, 21) << "one more step after F + 1 samples";
  d.setps(1.0, 0.5, 0.0, 0.0);
  EXPECT_DOUBLE_EQ(d.gain, 0.5);
  d.setps(1.0, 1.0, 0.0, 0.0);
  EXPECT_EQ(d.gain, 1.0);
}
