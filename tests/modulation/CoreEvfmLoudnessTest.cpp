// Loudness kinds 46 to 57 against libebur128 run directly on the same
// programme: a 1 kHz tone at -23 dBFS with a louder burst and a quiet
// stretch, long enough for a loudness range.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/modulation/EvfmRig.h"
#include "tests/support/Signals.h"

namespace {

constexpr double kEvfmLoudnessRate = 48000.0;

// The levels are peak amplitudes: -23 dBFS gives 10^(-23/20), about 0.0708. The closing 7 s
// outlast the 3 s short-term window, so the momentary and short-term values see that last tone
// alone.
std::vector<float> programme() {
  std::vector<float> x;
  const struct {
    double seconds, dbfs;
  } segs[] = {{10, -23}, {5, -13}, {10, -30}, {7, -23}};
  for (const auto& s : segs) {
    const auto part = testsig::sine<float>(static_cast<size_t>(s.seconds * kEvfmLoudnessRate), 1000.0, kEvfmLoudnessRate,
                                           std::pow(10.0, s.dbfs / 20.0));
    x.insert(x.end(), part.begin(), part.end());
  }
  return x;
}

struct Ref {
  double momentary, shortTerm, global, range, gate, truePeak, samplePeak;
};

Ref library(const std::vector<float>& x) {
  // The mode flags decide which of the queries below the library can answer. HISTOGRAM makes it
  // bin the block loudness instead of storing every block.
  ebur128_state* st = ebur128_init(1, static_cast<unsigned long>(kEvfmLoudnessRate),
                                   EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK |
                                       EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_HISTOGRAM);
  ebur128_set_channel(st, 0, EBUR128_CENTER);
  ebur128_add_frames_float(st, x.data(), x.size());
  Ref r{};
  ebur128_loudness_momentary(st, &r.momentary);
  ebur128_loudness_shortterm(st, &r.shortTerm);
  ebur128_loudness_global(st, &r.global);
  ebur128_loudness_range(st, &r.range);
  ebur128_relative_threshold(st, &r.gate);
  ebur128_true_peak(st, 0, &r.truePeak);
  ebur128_sample_peak(st, 0, &r.samplePeak);
  ebur128_destroy(&st);
  return r;
}

// Readings are linear factors even for loudness, so a follower reporting -23 must read about
// 0.0708.
double dB(double v) { return 20.0 * std::log10(v); }

}  // namespace

TEST(CoreEvfmLoudness, KindsReadTheLibrary) {
  const auto x = programme();
  // The follower works in passes of 16 samples. The 32 s make 1536000 samples, exactly 96000
  // passes, so none is left over that only the library has seen.
  ASSERT_EQ(x.size() % 16, 0u);
  const Ref ref = library(x);
  struct Row {
    const char* label;
    int16_t kind;
    double want;  // dB
    double tol;
  };
  // Row 55 turns the sign: a range of 7 is expected as -10 dB, a factor of about 0.316.
  const Row rows[] = {
      {"46 meter momentary", 46, ref.momentary, 0.1},
      {"48 short-term + 3", 48, ref.shortTerm + 3, 0.01},
      {"49 momentary + 3", 49, ref.momentary + 3, 0.01},
      {"50 true peak", 50, dB(std::max(ref.truePeak, ref.samplePeak)), 0.01},
      {"51 sample peak", 51, dB(ref.samplePeak), 0.01},
      {"52 meter integrated", 52, ref.global, 0.1},
      {"53 global + 3", 53, ref.global + 3, 0.01},
      {"54 meter range", 54, ref.range, 0.3},
      {"55 -(range + 3)", 55, -(ref.range + 3), 0.01},
      {"56 meter relative gate", 56, ref.gate, 0.1},
      {"57 relative gate + 3", 57, ref.gate + 3, 0.01},
  };
  for (const Row& row : rows) {
    EvfmRig rig(1, false);  // a meter: the reading is not limited to 1
    rig.f->setup(EvfmRig::args(row.kind, 10, 100));
    for (float v : x) rig.f->push_(v, 0, 0);
    rig.f->run(false);
    EXPECT_NEAR(dB(rig.f->reading()), row.want, row.tol) << row.label;
  }
}

// With a scope, a loudness kind pushes the same value as its reading.
TEST(CoreEvfmLoudness, ScopePushesTheReading) {
  EvfmRig rig(1, false);
  CoreEvfm::Args a = EvfmRig::args(49, 10, 100);
  // At 48 kHz this is a period of 4800 samples, so the one second pushed below yields 48000 / 4800
  // = 10 scope values, well within the 64 places.
  a.scoperate = 100000;  // 100 ms
  a.scopedim = 64;
  rig.f->setup(a);
  const auto x = testsig::sine(static_cast<size_t>(kEvfmLoudnessRate), 1000.0, kEvfmLoudnessRate, 0.1);
  for (double v : x) rig.f->push_(v, 0, 0);
  rig.f->run(false);
  const int32_t n = rig.f->scope()->drain(0);
  ASSERT_EQ(n, 10);
  double last = 0.0;
  // Values come out oldest first, so the loop ends on the one pushed at sample 48000, where the
  // reading is taken too.
  for (int32_t i = 0; i < n; ++i) last = rig.f->scope()->next();
  EXPECT_NEAR(dB(last), dB(rig.f->reading()), 0.01);
}
