// The FFT magnitude analyser: bin magnitudes of a biquad's impulse response
// against its analytic response, the transform size rounding and the band
// limits.
#include "engine/blocks/CoreFmag.h"

#include <gtest/gtest.h>

#include "tests/blocks/FitRig.h"

namespace {

// Checks the analyser against a closed-form response and against a table of sizes and bands. A
// call to setup comes first and fills f with the bin frequencies and mag with as many entries;
// measr then writes one scaled magnitude per bin into that same mag.
constexpr double kFmagRate = 48000.0;

TEST(CoreFmag, PeakingBiquadMatchesAnalyticMagnitudeAtEveryBin) {
  CoreHndl<CorePool> pool(new CorePool());
  const fitrig::Biquad q = fitrig::rbj(0, 1000.0, 9.0, 2.0, kFmagRate);
  const std::vector<double> ir = fitrig::response(q, 4096);
  CoreAbuf buf(pool, 4096, 1);
  std::copy(ir.begin(), ir.end(), buf.chanl(0));
  CoreFmag m(pool);
  CoreVect<double> f, mag;
  m.setup(kFmagRate, 4096, 20.0, 20000.0, f, mag);
  // Keeps the loop below from passing on an empty band.
  ASSERT_GT(f.count(), 100u);
  m.measr(2.0, &buf, mag);
  for (uint32_t i = 0; i < f.count(); ++i) {
    EXPECT_NEAR(*mag.at(i), 2.0 * fitrig::magnitude(q, *f.at(i), kFmagRate), 1e-9) << *f.at(i);
  }
  // A missing buffer measures silence.
  m.measr(1.0, nullptr, mag);
  // The previous call left non-zero magnitudes in mag, so zeros here show that they were
  // overwritten.
  for (uint32_t i = 0; i < mag.count(); ++i) EXPECT_EQ(*mag.at(i), 0.0);
}

TEST(CoreFmag, SizeRoundingAndBand) {
  struct Row {
    const char* label;
    int32_t size;
    double low, high;
    int32_t N, first, end;
  };
  // The end bin is exclusive. With 16 points a bin is 3000 Hz wide, so 22050 Hz falls at 7.35 and
  // end becomes 8, making bin 7 the last. A high of 48000 Hz is held to N / 2.
  const Row rows[] = {
      {"power of two", 8, 0.0, 48000.0, 8, 0, 4},
      {"size 1 gives 2", 1, 0.0, 48000.0, 2, 0, 1},
      {"size 3 gives 4", 3, 0.0, 48000.0, 4, 0, 2},
      {"size 5 gives 8", 5, 0.0, 48000.0, 8, 0, 4},
      {"high 0 means 22050", 16, 3000.0, 0.0, 16, 1, 8},
      {"band inside", 16, 6000.0, 12000.0, 16, 2, 4},
      {"low at high: empty", 16, 12000.0, 12000.0, 16, 4, 4},
      {"low above high: empty", 16, 15000.0, 6000.0, 16, 5, 2},
      {"size 0", 0, 0.0, 48000.0, 0, -1, -1},
  };
  CoreHndl<CorePool> pool(new CorePool());
  for (const Row& r : rows) {
    CoreFmag m(pool);
    CoreVect<double> f, mag;
    m.setup(kFmagRate, r.size, r.low, r.high, f, mag);
    EXPECT_EQ(m.size(), r.N) << r.label;
    EXPECT_EQ(m.first, r.first) << r.label;
    EXPECT_EQ(m.end, r.end) << r.label;
    EXPECT_EQ(static_cast<int32_t>(f.count()), m.bins()) << r.label;
    EXPECT_EQ(mag.count(), f.count()) << r.label;
    for (uint32_t i = 0; i < f.count(); ++i) EXPECT_EQ(*f.at(i), (m.first + i) * kFmagRate / r.N) << r.label;
  }
}

}  // namespace
