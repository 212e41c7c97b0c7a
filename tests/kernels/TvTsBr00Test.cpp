/*
 * Checks an in-place resampler: one call reads the input samples from each channel buffer, writes
 * the result over them and returns the new sample count. Sines are resampled between common rates
 * and compared with the same sine computed at the target rate. The other tests pin the limits:
 * output stops at the capacity, and refused arguments return the input count with the samples
 * untouched.
 */
#include "kernels/TvTsBr00/TvTsBr00.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/support/Signals.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kMode = 0x2200000;

// The buffer is zero-filled up to the capacity because the output replaces the input and may be
// longer than it.
std::vector<double> sine(size_t n, double freq, double rate, size_t capacity) {
  std::vector<double> v = testsig::sine(n, freq, rate, 0.5);
  v.resize(std::max(n, capacity), 0.0);
  return v;
}

// RMS difference to the analytic sine over the middle of the output, in dB
// relative to the sine's RMS.
double errorDb(const std::vector<double>& y, size_t count, double freq, double rate) {
  double err = 0, ref = 0;
  // An eighth is skipped at each end, where the signal starts and stops abruptly; for 48000
  // outputs the sum covers 6000 to 41999.
  for (size_t i = count / 8; i < count - count / 8; ++i) {
    const double want = 0.5 * std::sin(2 * kPi * freq * i / rate);
    err += (y[i] - want) * (y[i] - want);
    ref += want * want;
  }
  return 10 * std::log10(err / ref);
}

}  // namespace

TEST(TvTsBr00, ResamplesSinesToTheRightLengthWithinTolerance) {
  struct Case {
    double from, to, freq;
  };
  // Each frequency lies below half of both rates, so the sine must survive the conversion.
  const Case cases[] = {{44100, 48000, 1000}, {48000, 44100, 997}, {44100, 88200, 5000},
                        {96000, 44100, 12000}, {22050, 48000, 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    SCOPED_TRACE(c.to);
    const int32_t in = 44100;
    const double ratio = c.to / c.from;
    // Going up, the output sets the size (44100 x 48000/44100 = 48000); going down, the input does
    // (96000 to 44100 gives about 20258, so 44100 stays).
    const int32_t capacity = std::max(in, static_cast<int32_t>(in * ratio));
    auto left = sine(in, c.freq, c.from, capacity);
    auto right = left;
    for (auto& v : right) v = -v;
    double* ch[2] = {left.data(), right.data()};
    const int32_t out = tmesbridge_times(ch, 2, static_cast<uint32_t>(c.from), in, capacity, ratio, kMode, 0);
    EXPECT_NEAR(out, in * ratio, 1.0);
    EXPECT_LE(out, capacity);
    // -80 dB means an error RMS of one ten-thousandth of the sine's.
    EXPECT_LT(errorDb(left, out, c.freq, c.to), -80.0);
    for (int32_t i = 0; i < out; ++i) ASSERT_EQ(right[i], -left[i]) << i;  // channels kept apart
  }
}

TEST(TvTsBr00, OutputNeverExceedsCapacity) {
  // A capacity below in x ratio caps the output (and nothing is written past it).
  std::vector<double> buf(1000 + 16, 0.25);
  for (size_t i = 1000; i < buf.size(); ++i) buf[i] = 9.0;  // guard cells
  double* ch[1] = {buf.data()};
  // 600 x 2.0 would be 1200 samples, so the result is cut to 1000.
  EXPECT_EQ(tmesbridge_times(ch, 1, 48000, 600, 1000, 2.0, kMode, 0), 1000);
  for (size_t i = 1000; i < buf.size(); ++i) EXPECT_EQ(buf[i], 9.0);
}

TEST(TvTsBr00, BadArgumentsLeaveTheBuffersAlone) {
  std::vector<double> buf(64, 0.5);
  double* ch[1] = {buf.data()};
  double* none[1] = {nullptr};
  const double nan = std::nan("");
  // 64 is the sign of refusal here: a call that ran with ratio 0.5 would return 32.
  EXPECT_EQ(tmesbridge_times(nullptr, 1, 48000, 64, 64, 0.5, kMode, 0), 64);
  EXPECT_EQ(tmesbridge_times(none, 1, 48000, 64, 64, 0.5, kMode, 0), 64);
  EXPECT_EQ(tmesbridge_times(ch, 0, 48000, 64, 64, 0.5, kMode, 0), 64);
  EXPECT_EQ(tmesbridge_times(ch, 1, 48000, 64, 64, 0.0, kMode, 0), 64);
  EXPECT_EQ(tmesbridge_times(ch, 1, 48000, 64, 64, -2.0, kMode, 0), 64);
  EXPECT_EQ(tmesbridge_times(ch, 1, 48000, 64, 64, nan, kMode, 0), 64);
  EXPECT_EQ(tmesbridge_times(ch, 1, 48000, 64, 64, INFINITY, kMode, 0), 64);
  // A negative count comes back as 0, not as the count given.
  EXPECT_EQ(tmesbridge_times(ch, 1, 48000, -1, 64, 0.5, kMode, 0), 0);
  // Ratio 1.0 has nothing to convert, so the count and the samples stay as they are.
  EXPECT_EQ(tmesbridge_times(ch, 1, 48000, 64, 64, 1.0, kMode, 0), 64);
  for (double v : buf) EXPECT_EQ(v, 0.5);
  EXPECT_EQ(tmesbridge_times(ch, 1, 48000, 0, 64, 0.5, kMode, 0), 0);
  // More input than the buffer holds: only `capacity` samples are read.
  EXPECT_EQ(tmesbridge_times(ch, 1, 0, 100, 64, 0.5, kMode, 0), 32);
}
