// Per-sample cost of the envelope follower's detector kinds, one benchmark
// per block-algorithm family, side by side with a naive loop doing the same
// arithmetic on a plain array; the loudness kinds side by side with
// libebur128 fed the same samples directly. Each run measures 4800 samples
// of a 440 Hz sine with a control tick every 32 samples.
#include <ebur128.h>

#include <cmath>
#include <memory>
#include <vector>

#include "SideBySide.h"
#include "engine/modulation/CoreEvfm.h"

namespace {

// 4800 is a multiple of 32, so a pass ends exactly on its 150th control tick. It also holds 44
// whole periods of 440 Hz, so passes run back to back join without a phase jump.
constexpr int kN = 4800;
constexpr double kRate = 48000.0;

std::vector<double> signal() {
  std::vector<double> x(kN);
  for (int i = 0; i < kN; ++i) x[i] = 0.5 * std::sin(2 * 3.14159265358979 * 440.0 * i / kRate);
  return x;
}

// pool and reg are declared before f, so the follower is destroyed first, while the registry whose
// slots it was given still exists.
struct Follower {
  CoreHndl<CorePool> pool{new CorePool};
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  std::unique_ptr<CoreEvfm> f;
  explicit Follower(int16_t kind, int32_t order = 1, double smooth = 0.0) {
    const CoreStrg u("bench");
    f = std::make_unique<CoreEvfm>(pool, CoreStrg("EVF1"), true, reg, reg->find_("EVF1", u), reg->find_("EAT1", u),
                                   reg->find_("ERT1", u), reg->find_("ECT1", u));
    CoreEvfm::Args a;
    a.kind = kind;
    // Minimum and maximum are equal, and 48 and 480 are the same counts that ka and kr are built
    // from, so both sides of a comparison use matching times.
    a.minatk = a.maxatk = 48;
    a.minrel = a.maxrel = 480;
    a.atksrc = a.relsrc = a.bussrc = a.datksrc = a.drelsrc = a.oatksrc = a.orelsrc = a.filttext = a.insrc = "OFF";
    a.outbal = 1.0;
    a.order = order;
    a.smooth = smooth;
    f->setup(a);
  }
  void run(const std::vector<double>& x) {
    for (int i = 0; i < kN; ++i) {
      f->push_(x[i], 0, 0);
      // True at i = 31, 63 and so on up to 4799, after the 32nd sample of each group has been
      // pushed.
      if ((i & 31) == 31) f->run(false);
    }
  }
};

// Per-sample decay factors, about 0.97938 and 0.99792: the distance to a constant input shrinks to
// 1/e after 48 samples of attack or 480 of release.
double ka = std::exp(-1.0 / 48.0), kr = std::exp(-1.0 / 480.0);
double sink = 0.0;

// Naive references: the family's per-sample arithmetic in one loop.
void naiveOnePole(const std::vector<double>& x, bool sq) {
  double e = 0.0;
  for (double v : x) {
    v = sq ? v * v : std::fabs(v);
    // Keeps the fraction ka or kr of the distance to v. From e = 0 with v = 0.5 the first attack
    // step gives about 0.0103.
    e = (e - v) * (v > e ? ka : kr) + v;
  }
  sink += e;
}
void naivePeakHold(const std::vector<double>& x) {
  double e = 0.0, run = 0.0, held = 0.0;
  // Starting at 1 makes the first sample open a block. held then stays 0 for 48 samples, and
  // afterwards carries the peak of the previous complete block.
  int c = 1;
  for (double v : x) {
    if (--c <= 0) {
      c = 48;
      held = run;
      run = 0.0;
    }
    run = std::max(run, std::fabs(v));
    e = held > e ? held : (e - held) * kr + held;
  }
  sink += e;
}
void naiveCascade(const std::vector<double>& x, int stages) {
  // Room for six stages; the count must lie between 1 and 6, since the result is read from
  // s[stages - 1].
  double s[6] = {0, 0, 0, 0, 0, 0};
  for (double v : x) {
    double in = std::fabs(v);
    for (int j = 0; j < stages; ++j) {
      s[j] = (s[j] - in) * (in > s[j] ? ka : kr) + in;
      in = std::fabs(s[j]);
    }
  }
  sink += s[stages - 1];
}
void naiveWindow(const std::vector<double>& x, std::vector<double>& w) {
  double e = 0.0;
  size_t k = 0;
  const double n = static_cast<double>(w.size());
  for (double v : x) {
    k = k + 1 == w.size() ? 0 : k + 1;
    // Slots hold squares already divided by the window length, so swapping the oldest for the
    // newest updates the mean without summing the window again.
    e -= w[k];
    w[k] = v * v / n;
    e += w[k];
  }
  sink += e;
}
void naiveSoft(const std::vector<double>& x, int order, double sm) {
  double s[6] = {0, 0, 0, 0, 0, 0};
  for (double v : x) {
    double in = v * v;
    for (int j = 0; j < order; ++j) {
      const double old = s[j];
      // Smooth maximum of old and in, exact when sm is 0. With old = 0, in = 0.25 and sm = 0.01 it
      // gives about 0.2451. The next line moves the stage towards it at the attack rate.
      double u = (std::sqrt((old - in) * (old - in) + sm * sm) - sm + old + in) * 0.5;
      u = (old - u) * ka + u;
      // Smooth minimum of the attacked value and the input. On a rising input it stays close to u,
      // so the release step changes little; on a falling one it approaches in, and the release
      // takes over.
      const double w = (u + in - (std::sqrt((u - in) * (u - in) + sm * sm) - sm)) * 0.5;
      s[j] = (u - w) * kr + w;
      in = std::sqrt(sm * sm + s[j] * s[j]) - sm;
    }
  }
  sink += s[order - 1];
}
void naiveMax(const std::vector<double>& x) {
  double m = 0.0;
  for (double v : x) m = std::max(m, std::fabs(v));
  sink += m;
}

// kind selects both the detector and its reference loop, so a new kind needs its own case here or
// it is compared with the running maximum. The follower keeps its state from pass to pass, while
// the naive envelopes restart at zero.
void family(benchmark::State& state, int16_t kind, int32_t order, double smooth) {
  const auto x = signal();
  Follower f(kind, order, smooth);
  std::vector<double> w(480, 0.0);
  SideBySide::run(state, "naive", [&] { f.run(x); },
                  [&] {
                    switch (kind) {
                      case 3: naiveOnePole(x, false); break;
                      case 4: naiveOnePole(x, true); break;
                      case 2: naivePeakHold(x); break;
                      case 7: case 24: naiveCascade(x, order); break;
                      case 30: naiveWindow(x, w); break;
                      case 31: naiveSoft(x, order, smooth); break;
                      default: naiveMax(x); break;
                    }
                  });
  state.SetItemsProcessed(state.iterations() * kN);
}

void BM_A_OnePoleMagnitude(benchmark::State& s) { family(s, 3, 1, 0); }
void BM_A_OnePolePower(benchmark::State& s) { family(s, 4, 1, 0); }
void BM_B_PeakHold(benchmark::State& s) { family(s, 2, 1, 0); }
void BM_C_Cascade3(benchmark::State& s) { family(s, 7, 3, 0); }
void BM_G_InstantCascade5(benchmark::State& s) { family(s, 24, 5, 0); }
void BM_H_WindowMean(benchmark::State& s) { family(s, 30, 1, 0); }
void BM_I_SoftCascade3(benchmark::State& s) { family(s, 31, 3, 0.01); }
void BM_Q_RunningMaximum(benchmark::State& s) { family(s, 63, 1, 0); }

// Loudness kinds against the library alone on the same float samples.
void loudness(benchmark::State& state, int16_t kind, int mode) {
  const auto x = signal();
  // Converted once, ahead of the timed part, so the library's time does not include the
  // conversion.
  std::vector<float> xf(x.begin(), x.end());
  Follower f(kind);
  ebur128_state* st = ebur128_init(1, static_cast<unsigned long>(kRate), mode | EBUR128_MODE_HISTOGRAM);
  ebur128_set_channel(st, 0, EBUR128_CENTER);
  double v = 0.0;
  SideBySide::run(state, "libebur128", [&] { f.run(x); },
                  [&] {
                    for (int i = 0; i < kN; i += 16) {
                      ebur128_add_frames_float(st, xf.data() + i, 16);
                      // i advances by 16, so this skips the first half of each 32-sample group.
                      // The reading comes after the second half, at the same spacing as the
                      // follower's ticks.
                      if ((i & 31) != 16) continue;
                      // the reading the kind takes at its tick
                      if (kind == 49) {
                        ebur128_loudness_momentary(st, &v);
                      } else if (kind == 48) {
                        ebur128_loudness_shortterm(st, &v);
                      } else {
                        double t = 0.0;
                        ebur128_sample_peak(st, 0, &v);
                        ebur128_true_peak(st, 0, &t);
                        v = std::max(v, t);
                      }
                    }
                  });
  sink += v;
  ebur128_destroy(&st);
  state.SetItemsProcessed(state.iterations() * kN);
}

// The mode has to cover the reading that loudness() takes for the kind; the short-term reading,
// for instance, needs EBUR128_MODE_S.
void BM_L_Momentary(benchmark::State& s) { loudness(s, 49, EBUR128_MODE_M); }
void BM_L_ShortTerm(benchmark::State& s) { loudness(s, 48, EBUR128_MODE_S); }
void BM_L_TruePeak(benchmark::State& s) { loudness(s, 50, EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK); }

}  // namespace

BENCHMARK(BM_A_OnePoleMagnitude);
BENCHMARK(BM_A_OnePolePower);
BENCHMARK(BM_B_PeakHold);
BENCHMARK(BM_C_Cascade3);
BENCHMARK(BM_G_InstantCascade5);
BENCHMARK(BM_H_WindowMean);
BENCHMARK(BM_I_SoftCascade3);
BENCHMARK(BM_Q_RunningMaximum);
BENCHMARK(BM_L_Momentary);
BENCHMARK(BM_L_ShortTerm);
BENCHMARK(BM_L_TruePeak);
