/*
 * Exercises CoreRsmp by filling its public blk fields with pointers and frame counts, calling
 * procs, and reading what was taken or made from how far the counts fell. One test recomputes the
 * outputs with Direct, from the same coefficient table, over a stream cut into irregular, silent
 * or discarded runs. Others check the setup figures, the sharing of tables between equal setups,
 * and tone levels measured with a windowed projection. A setup must succeed before procs will run,
 * and a window of 2T frames must fill before the first output, so output counts fall slightly
 * short of input times ratio.
 */
#include "engine/dsp/CoreRsmp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Signals.h"

namespace {

constexpr double kResamplerPi = 3.14159265358979323846;

// level: amplitude of frequency f in y (Blackman window), in dB re 1.0.
double level(const std::vector<float>& y, size_t from, double f, double rate) {
  // Needs from at least two below y.size(): a larger from wraps the unsigned length, and a length
  // of 1 makes the window divide by zero.
  const size_t len = y.size() - from;
  double re = 0, im = 0, wsum = 0;
  for (size_t k = 0; k < len; ++k) {
    const double w = 0.42 - 0.5 * std::cos(2 * kResamplerPi * k / (len - 1)) + 0.08 * std::cos(4 * kResamplerPi * k / (len - 1));
    const double ph = 2 * kResamplerPi * f * static_cast<double>(from + k) / rate;
    re += w * y[from + k] * std::cos(ph);
    im += w * y[from + k] * std::sin(ph);
    wsum += w;
  }
  // A sine of amplitude 1 projects to half the window sum, hence the factor 2, which brings it to
  // 0 dB. The 1e-300 keeps the logarithm finite when the projection is exactly zero.
  return 20 * std::log10(2 * std::hypot(re, im) / wsum + 1e-300);
}

// run: resamples x in one run; answers every output produced.
std::vector<float> runResampler(CoreRsmp& r, const std::vector<float>& x, double ratio) {
  // The 8 spare outputs let the run end for lack of input rather than lack of room, so the
  // outCount left over measures exactly what was not produced.
  std::vector<float> y(static_cast<size_t>(std::ceil(x.size() * ratio)) + 8);
  r.blk.in = x.data();
  r.blk.inCount = static_cast<uint32_t>(x.size());
  r.blk.out = y.data();
  r.blk.outCount = static_cast<uint32_t>(y.size());
  // EXPECT rather than ASSERT, because gtest's fatal checks return without a value and so cannot
  // stand in a function that returns a vector.
  EXPECT_EQ(r.procs(), 0);
  y.resize(y.size() - r.blk.outCount);
  return y;
}

// Direct: the resampler's filter written out plainly, one output at a time
// over the whole input stream, from the rows of its table. Output n takes
// the window of 2T frames from frame floor(n step / P), at phase
// (n step) mod P; each half of the sum runs over four partial sums (term k
// into sum k mod 4, the last T mod 4 terms into sum 0), added as
// (s0 + s1) + (s2 + s3).
struct Direct {
  uint32_t P = 0, step = 0, T = 0;
  std::vector<std::vector<float>> rows;  // rows 0 .. P, each reversed

  explicit Direct(const CoreRsmp& r) : P(r.phases()), step(r.step()), T(r.taps()) {
    // P + 1 rows are copied, since at phase 0 the newer half of the window reads row P.
    for (uint32_t i = 0; i <= P; ++i) {
      const float* row = r.table()->coef.data() + static_cast<size_t>(i) * T;
      rows.emplace_back(row, row + T);
    }
  }

  float output(const std::vector<float>& x, uint64_t n) const {
    // For 44.1 to 48 kHz, P is 160 and step 147: output 2 gives 294, so the window starts at frame
    // 1 with phase 134, and the newer half uses row 26. The caller must supply all 2T frames from
    // that position.
    const uint64_t pos = n * step / P;
    const uint32_t ph = static_cast<uint32_t>(n * step % P);
    const float* h = x.data() + pos;
    float old[4] = {0, 0, 0, 0}, neu[4] = {0, 0, 0, 0};
    const uint32_t T4 = T / 4 * 4;
    for (uint32_t k = 0; k < T; ++k) {
      const uint32_t lane = k < T4 ? k % 4 : 0;
      old[lane] += rows[ph][k] * h[k];
      // The newer half walks backwards from the last frame of the window, so both halves work from
      // the outer edge towards the centre.
      neu[lane] += rows[P - ph][k] * h[2 * T - 1 - k];
    }
    // The order of these additions is part of the check: float sums taken in another order round
    // differently. Adding and then removing 1e-20 turns sums far below it into exact zeros and
    // leaves ordinary samples unchanged.
    const float y = 1e-20f + ((old[0] + old[1]) + (old[2] + old[3])) + ((neu[0] + neu[1]) + (neu[2] + neu[3]));
    return y - 1e-20f;
  }
};

// Calls: how a stream is cut into runs.
enum class Calls { Whole, Small, FewOutputs, Mixed };

struct DirectCase {
  const char* label;
  uint32_t in, out;
  Calls calls;
};

TEST(CoreRsmp, MatchesTheDirectSum) {
  const DirectCase cases[] = {
      {"4x whole", 48000, 192000, Calls::Whole},
      {"4x small runs", 48000, 192000, Calls::Small},
      {"44.1 to 48 whole", 44100, 48000, Calls::Whole},
      {"44.1 to 48 few outputs", 44100, 48000, Calls::FewOutputs},
      {"44.1 to 48 mixed", 44100, 48000, Calls::Mixed},
      {"48 to 44.1 (27 taps) small runs", 48000, 44100, Calls::Small},
      {"48 to 44.1 mixed", 48000, 44100, Calls::Mixed},
      {"3x down (72 taps) mixed", 48000, 16000, Calls::Mixed},
      {"44.1 to 8 (133 taps) few outputs", 44100, 8000, Calls::FewOutputs},
      {"2x up mixed", 22050, 44100, Calls::Mixed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CoreRsmp r;
    ASSERT_EQ(r.setup(c.in, c.out, 1.0), 0);
    const Direct d(r);
    // 6000 frames give at most 1041 outputs in the 44.1 to 8 case, the lowest yield here and just
    // above the 1000 demanded below.
    const auto x = testsig::lcgNoise<float>(6000, 17);
    std::vector<float> fed;  // every frame the resampler took, silence as 0
    std::vector<float> got;
    std::vector<bool> written;
    uint32_t seed = 5;
    size_t at = 0;
    // The call limit ends the test if the resampler stops taking input; otherwise the loop ends
    // once the whole signal is consumed.
    for (int call = 0; at < x.size() && call < 100000; ++call) {
      // The generator wraps modulo 2^32 and restarts at 5 for each case, so a failing cut pattern
      // repeats exactly.
      seed = seed * 1664525u + 1013904223u;
      uint32_t n = static_cast<uint32_t>(x.size() - at), want = 1u << 20;
      bool silent = false, skip = false;
      // Run lengths span 0 to 299 frames, so empty runs are covered too.
      if (c.calls != Calls::Whole) n = std::min<uint32_t>(n, (seed >> 20) % 300);
      if (c.calls == Calls::FewOutputs || c.calls == Calls::Mixed) want = (seed >> 8) % 23;
      if (c.calls == Calls::Mixed) {
        silent = (seed >> 4) % 7 == 0;  // stretches of silence, some longer than the window
        skip = (seed >> 12) % 5 == 0;   // outputs counted but not written
      }
      // Room for twice the expected outputs plus 64, unless want is smaller. The product is formed
      // in 32 bits: its largest value here, 2 * 6000 * 192000 = 2304000000, fits, but a signal
      // above 11184 frames would wrap it in the 4x cases.
      std::vector<float> y(std::min<size_t>(want, 2 * n * c.out / c.in + 64), -7.0f);
      r.blk.in = silent ? nullptr : x.data() + at;
      r.blk.inCount = n;
      r.blk.out = skip ? nullptr : y.data();
      r.blk.outCount = static_cast<uint32_t>(y.size());
      ASSERT_EQ(r.procs(), 0);
      const uint32_t took = n - r.blk.inCount;
      // Silent runs enter the reference stream as zeros, so Direct sees the same frame positions
      // as the resampler.
      for (uint32_t i = 0; i < took; ++i) fed.push_back(silent ? 0.0f : x[at + i]);
      at += took;
      const size_t made = y.size() - r.blk.outCount;
      // Skipped outputs are appended as the -7 filler to keep the index of got equal to the output
      // number; written marks them so the comparison passes over them.
      got.insert(got.end(), y.begin(), y.begin() + static_cast<ptrdiff_t>(made));
      written.insert(written.end(), made, !skip);
    }
    ASSERT_GT(got.size(), 1000u);
    for (size_t i = 0; i < got.size(); ++i) {
      if (!written[i]) continue;
      // For outputs above roughly 1e-5 this tolerance is finer than one float step, so it demands
      // equal bits.
      ASSERT_NEAR(got[i], d.output(fed, i), 1e-12) << "output " << i;
    }
  }
}

// The expected figures follow from the reduced ratio: 48000 to 44100 divides by 300 into 147
// phases and step 160, and downsampling stretches 24 taps by 160/147 to 26.1, rounded up to 27.
struct SetupCase {
  uint32_t in, out;
  int32_t result;
  uint32_t phases, step, taps, block;
};

TEST(CoreRsmp, SetupTable) {
  const SetupCase cases[] = {
      {48000, 192000, 0, 4, 1, 24, 250},     {44100, 48000, 0, 160, 147, 24, 250},
      {48000, 44100, 0, 147, 160, 27, 273},  {48000, 3000, 0, 1, 16, 384, 4000},
      {1000, 1001, 1, 0, 0, 0, 0},           {32000, 1000, 1, 0, 0, 0, 0},
      {0, 48000, 1, 0, 0, 0, 0},             {48000, 0, 1, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
    CoreRsmp r;
    ASSERT_EQ(r.setup(c.in, c.out, 1.0), c.result);
    // A refused setup must leave no table, and procs must then report 1. 16:1 down is accepted
    // above while 32:1 is refused.
    if (c.result != 0) {
      EXPECT_EQ(r.table(), nullptr);
      EXPECT_EQ(r.procs(), 1);
      continue;
    }
    EXPECT_EQ(r.phases(), c.phases);
    EXPECT_EQ(r.step(), c.step);
    EXPECT_EQ(r.taps(), c.taps);
    EXPECT_EQ(r.blockLength(), c.block);
  }
}

TEST(CoreRsmp, RefusedSetupDropsThePreviousTable) {
  CoreRsmp r;
  ASSERT_EQ(r.setup(48000, 96000, 1.0), 0);
  // Counted while r holds its table, so the refused setup has to bring the count down by exactly
  // one.
  const int32_t live = rsmplive();
  EXPECT_EQ(r.setup(1000, 1001, 1.0), 1);
  EXPECT_EQ(r.table(), nullptr);
  EXPECT_EQ(rsmplive(), live - 1);
  // A refused run must leave the caller's counts alone, so the 10 must still be there afterwards.
  r.blk.outCount = 10;
  EXPECT_EQ(r.procs(), 1);
  EXPECT_EQ(r.blk.outCount, 10u);
}

TEST(CoreRsmp, EqualSetupsShareOneTableUntilTheLastRelease) {
  const int32_t live = rsmplive();
  {
    CoreRsmp a, b, c;
    ASSERT_EQ(a.setup(48000, 192000, 1.0), 0);
    // 96000 to 384000 also reduces to 4 phases and step 1, so b can join a's table although the
    // rates differ.
    ASSERT_EQ(b.setup(96000, 384000, 1.0005), 0);  // same phases and taps, cutoff within 0.1 %
    ASSERT_EQ(c.setup(48000, 192000, 0.9), 0);     // another cutoff
    EXPECT_EQ(a.table(), b.table());
    EXPECT_NE(a.table(), c.table());
    EXPECT_EQ(a.table()->uses, 2);
    EXPECT_EQ(rsmplive(), live + 2);
    // Releasing one of two users lowers the use count but keeps the table alive for b; the end of
    // the block releases b and c.
    a.relse();
    EXPECT_EQ(b.table()->uses, 1);
    EXPECT_EQ(rsmplive(), live + 2);
  }
  EXPECT_EQ(rsmplive(), live);
}

TEST(CoreRsmp, FourTimesUpKeepsTheInputSamplesAtPhaseZero) {
  CoreRsmp r;
  ASSERT_EQ(r.setup(48000, 192000, 1.0), 0);
  const auto x = testsig::lcgNoise<float>(2000, 7);
  const auto y = runResampler(r, x, 4.0);
  // 2T = 48 frames fill the window, then each frame gives four outputs
  ASSERT_EQ(y.size(), 4u * (x.size() - 47));
  // Output 4m has phase 0, and its value is frame T - 1 = 23 of its window, so output 0 equals
  // x[23] and output 4 equals x[24].
  for (size_t m = 0; m * 4 < y.size(); ++m) ASSERT_NEAR(y[4 * m], x[23 + m], 1e-5) << m;
}

TEST(CoreRsmp, FourTimesUpRejectsImages) {
  CoreRsmp r;
  ASSERT_EQ(r.setup(48000, 192000, 1.0), 0);
  // The resampler is reused without a reset, so its window still holds the previous tone.
  // Measuring from output 4096, or 1024 input frames, leaves that well behind.
  for (const double f : {1000.0, 9600.0, 18000.0}) {
    SCOPED_TRACE(f);
    const auto y = runResampler(r, testsig::sine<float>(24000, f, 48000), 4.0);
    const double tone = level(y, 4096, f, 192000);
    EXPECT_NEAR(tone, 0.0, 0.05);
    // images of the zero-stuffed spectrum around multiples of 48 kHz
    for (const double img : {48000 - f, 48000 + f, 96000 - f, 96000 + f}) {
      EXPECT_LT(level(y, 4096, img, 192000) - tone, f < 15000 ? -110.0 : -100.0) << img;
    }
  }
}

struct PassCase {
  uint32_t in, out;
  double f;
};

TEST(CoreRsmp, PassbandToneKeepsItsLevel) {
  const PassCase cases[] = {{44100, 48000, 1000}, {48000, 44100, 1000}, {48000, 16000, 3000}, {22050, 44100, 8000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
    CoreRsmp r;
    ASSERT_EQ(r.setup(c.in, c.out, 1.0), 0);
    const double ratio = static_cast<double>(c.out) / c.in;
    const auto y = runResampler(r, testsig::sine<float>(c.in, c.f, c.in), ratio);
    EXPECT_GT(y.size(), static_cast<size_t>(0.9 * c.out));
    // 0.05 dB is about 0.6 % of amplitude; the first quarter of the output is left out of the
    // measurement.
    EXPECT_NEAR(level(y, y.size() / 4, c.f, c.out), 0.0, 0.05);
  }
}

TEST(CoreRsmp, DownsamplingRemovesWhatWouldAlias) {
  CoreRsmp r;
  ASSERT_EQ(r.setup(48000, 16000, 1.0), 0);
  // 11 kHz lies above the new Nyquist and would fold to 5 kHz
  const auto y = runResampler(r, testsig::sine<float>(48000, 11000, 48000), 1.0 / 3);
  EXPECT_LT(level(y, y.size() / 4, 5000, 16000), -70.0);
}

TEST(CoreRsmp, ShortRunsContinueWithoutLoss) {
  const auto x = testsig::lcgNoise<float>(3000, 3);
  for (const uint32_t out : {192000u, 48000u, 44100u}) {
    SCOPED_TRACE(out);
    CoreRsmp whole, parts;
    ASSERT_EQ(whole.setup(44100, out, 1.0), 0);
    ASSERT_EQ(parts.setup(44100, out, 1.0), 0);
    const double ratio = out / 44100.0;
    const auto ref = runResampler(whole, x, ratio);
    std::vector<float> y;
    size_t at = 0;
    testsig::Lcg rng(11);
    while (at < x.size()) {
      const uint32_t seed = rng.next();
      // Runs of 1 to 40 frames against 1 to 37 outputs make either side the limit in turn.
      const uint32_t n = std::min<uint32_t>(1 + (seed >> 24) % 40, static_cast<uint32_t>(x.size() - at));
      const uint32_t want = 1 + (seed >> 8) % 37;  // sometimes fewer outputs than the input allows
      std::vector<float> out(want);
      parts.blk.in = x.data() + at;
      parts.blk.inCount = n;
      parts.blk.out = out.data();
      parts.blk.outCount = want;
      ASSERT_EQ(parts.procs(), 0);
      // The input pointer must advance by exactly the frames taken. Frames not taken are offered
      // again next time, because at moves by the same amount.
      ASSERT_EQ(parts.blk.in, x.data() + at + (n - parts.blk.inCount));
      at += n - parts.blk.inCount;
      y.insert(y.end(), out.begin(), out.end() - parts.blk.outCount);
    }
    // drain what the last run could still produce
    std::vector<float> tail(64);
    parts.blk.inCount = 0;
    parts.blk.out = tail.data();
    parts.blk.outCount = 64;
    parts.procs();
    y.insert(y.end(), tail.begin(), tail.end() - parts.blk.outCount);
    ASSERT_EQ(y.size(), ref.size());
    // Exact equality: the way a stream is cut must not change a single bit.
    for (size_t i = 0; i < y.size(); ++i) ASSERT_EQ(y[i], ref[i]) << i;
  }
}

TEST(CoreRsmp, SilentInputGivesZerosAfterTwiceTheTaps) {
  CoreRsmp r;
  ASSERT_EQ(r.setup(48000, 192000, 1.0), 0);
  // Noise first, so that the silent run starts with a window full of signal.
  runResampler(r, testsig::lcgNoise<float>(500, 5), 4.0);
  // Prefilled with 1 so an output that was never written cannot pass as silence; 200 frames at 4
  // outputs each fill it exactly.
  std::vector<float> y(4 * 200, 1.0f);
  r.blk.in = nullptr;
  r.blk.inCount = 200;
  r.blk.out = y.data();
  r.blk.outCount = static_cast<uint32_t>(y.size());
  ASSERT_EQ(r.procs(), 0);
  EXPECT_EQ(r.blk.outCount, 0u);
  EXPECT_NE(y[0], 0.0f);  // the window still holds signal
  // once 48 silent frames are in, outputs are written as exact zeros
  for (size_t i = 4 * 48; i < y.size(); ++i) ASSERT_EQ(y[i], 0.0f) << i;
}

TEST(CoreRsmp, NoOutputPointerCountsWithoutWriting) {
  CoreRsmp r;
  ASSERT_EQ(r.setup(48000, 96000, 1.0), 0);
  const auto x = testsig::lcgNoise<float>(100, 9);
  r.blk.in = x.data();
  r.blk.inCount = 100;
  r.blk.out = nullptr;
  r.blk.outCount = 20;
  ASSERT_EQ(r.procs(), 0);
  EXPECT_EQ(r.blk.outCount, 0u);
  // The first output needs 48 frames, and at two outputs per frame the twentieth starts 9 frames
  // later, so 57 are taken and 43 remain.
  EXPECT_EQ(r.blk.inCount, 100u - 48u - 9u);
}

}  // namespace
