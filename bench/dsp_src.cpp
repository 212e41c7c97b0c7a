// The block sample-rate converter against libsoxr on the same conversions:
// libsoxr called directly at 16- and 20-bit quality (the 16-bit recipe is
// the one whose attenuation compares with ours: both reach about -120 dB on
// the image, ours less on the stop band), and through the ratio
// resampler library (very high quality). Time per block, and the stop-band
// attenuation each reaches, measured on tones that must not pass:
//   stopband_dB: 48000 -> 44100, a 23 kHz tone (above the new Nyquist); the
//                level of what aliases to 21.1 kHz, relative to the tone;
//   image_dB:    44100 -> 48000, a 20 kHz tone; the level of its image at
//                23.9 kHz relative to the tone.
// BM_Ratio_44to48 times ours (stages cached) and libsoxr at 16-bit quality
// on alternate blocks of one loop (SideBySide); ratio = ours / libsoxr.
#include <benchmark/benchmark.h>

#include <soxr.h>

#include <cmath>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/dsp/CoreRptb.h"
#include "engine/dsp/CoreSrcv.h"
#include "kernels/TvTsBr00/TvTsBr00.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<double> tone(int64_t n, double f, double rate) {
  std::vector<double> x(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) x[static_cast<size_t>(i)] = std::sin(2 * kPi * f * i / rate);
  return x;
}

// level: amplitude of frequency f in the middle half of y (Blackman window),
// in dB relative to a full-scale sine.
double level(const double* y, int64_t n, double f, double rate) {
  const int64_t a = n / 4, len = n / 2;
  double re = 0, im = 0, wsum = 0;
  for (int64_t k = 0; k < len; ++k) {
    const double w = 0.42 - 0.5 * std::cos(2 * kPi * k / (len - 1)) + 0.08 * std::cos(4 * kPi * k / (len - 1));
    const double ph = 2 * kPi * f * (a + k) / rate;
    re += w * y[a + k] * std::cos(ph);
    im += w * y[a + k] * std::sin(ph);
    wsum += w;
  }
  return 20 * std::log10(2 * std::hypot(re, im) / wsum + 1e-300);
}

// Converter: a block through one of our plans, or through libsoxr.
struct Ours {
  CoreHndl<CorePool> pool{new CorePool()};
  CoreHndl<CoreRptb> table{new CoreRptb(pool)};
  CoreSrcv cv{pool, table};
  // run: converts x; the converter only reads its input (no residual step
  // here), so the block is not copied first.
  std::vector<double> run(const std::vector<double>& x, double from, double to) {
    double rate = to;
    int32_t outn = 0;
    const double* y = cv.convt(const_cast<double*>(x.data()), static_cast<int32_t>(x.size()), outn, from, rate, -1);
    return std::vector<double>(y, y + outn);
  }
};

std::vector<double> soxr(std::vector<double> x, double from, double to) {
  const double ratio = to / from;
  const int32_t in = static_cast<int32_t>(x.size());
  const int32_t cap = static_cast<int32_t>(std::max<double>(in, std::floor(in * ratio)) + 1);
  x.resize(static_cast<size_t>(cap));
  double* ch = x.data();
  const int32_t out = tmesbridge_times(&ch, 1, static_cast<uint32_t>(from), in, cap, ratio, 0x2200000, 0);
  x.resize(static_cast<size_t>(out));
  return x;
}

// soxrAt: libsoxr called directly with a quality recipe.
std::vector<double> soxrAt(unsigned long recipe, const std::vector<double>& x, double from, double to) {
  std::vector<double> y(static_cast<size_t>(std::ceil(static_cast<double>(x.size()) * to / from)) + 1);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
  const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
  size_t done = 0;
  soxr_oneshot(from, to, 1, x.data(), x.size(), nullptr, y.data(), y.size(), &done, &io, &q, &rt);
  y.resize(done);
  return y;
}

template <class F>
void quality(benchmark::State& state, F convert) {
  const auto down = convert(tone(48000, 23000, 48000), 48000, 44100);
  state.counters["stopband_dB"] = level(down.data(), static_cast<int64_t>(down.size()), 21100, 44100);
  const auto up = convert(tone(44100, 20000, 44100), 44100, 48000);
  state.counters["image_dB"] = level(up.data(), static_cast<int64_t>(up.size()), 23900, 48000) -
                               level(up.data(), static_cast<int64_t>(up.size()), 20000, 48000);
}

// Our converter with its stages cached (the second channel of a file, or
// files of equal length).
void BM_Ours_44to48_cached(benchmark::State& state) {
  Ours o;
  const auto x = tone(state.range(0), 1000, 44100);
  o.run(x, 44100, 48000);
  for (auto _ : state) benchmark::DoNotOptimize(o.run(x, 44100, 48000));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  quality(state, [&](std::vector<double> v, double a, double b) { return o.run(v, a, b); });
}

// Our converter building its stages for every block (a new file length).
void BM_Ours_44to48_cold(benchmark::State& state) {
  const auto x = tone(state.range(0), 1000, 44100);
  for (auto _ : state) {
    Ours o;
    benchmark::DoNotOptimize(o.run(x, 44100, 48000));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Soxr_44to48(benchmark::State& state) {
  const auto x = tone(state.range(0), 1000, 44100);
  for (auto _ : state) benchmark::DoNotOptimize(soxr(x, 44100, 48000));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  quality(state, soxr);
}

template <unsigned long Recipe>
void BM_SoxrQ_44to48(benchmark::State& state) {
  const auto x = tone(state.range(0), 1000, 44100);
  for (auto _ : state) benchmark::DoNotOptimize(soxrAt(Recipe, x, 44100, 48000));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  quality(state, [](std::vector<double> v, double a, double b) { return soxrAt(Recipe, v, a, b); });
}

void BM_Ratio_44to48(benchmark::State& state) {
  Ours o;
  const auto x = tone(state.range(0), 1000, 44100);
  o.run(x, 44100, 48000);
  SideBySide::run(
      state, "soxr", [&] { benchmark::DoNotOptimize(o.run(x, 44100, 48000)); },
      [&] { benchmark::DoNotOptimize(soxrAt(SOXR_16_BITQ, x, 44100, 48000)); });
}

BENCHMARK(BM_Ratio_44to48)->Arg(4410)->Arg(44100)->Arg(441000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoxrQ_44to48<SOXR_16_BITQ>)->Arg(4410)->Arg(44100)->Arg(441000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoxrQ_44to48<SOXR_20_BITQ>)->Arg(4410)->Arg(44100)->Arg(441000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_44to48_cached)->Arg(4410)->Arg(44100)->Arg(441000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_44to48_cold)->Arg(4410)->Arg(44100)->Arg(441000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Soxr_44to48)->Arg(4410)->Arg(44100)->Arg(441000)->Unit(benchmark::kMillisecond);

}  // namespace
