// The polyphase resampler against zita-resampler at equal taps (its half
// length set to our taps per side, so both run the same 2 x 24 multiply-adds
// per output) and against libsoxr at a similar (16-bit, medium) quality, on
// the same streaming conversions: time per block of input, and the image
// rejection each reaches, measured on tones whose images must not pass:
//   image9k6_dB: 48000 -> 192000, a 9.6 kHz tone; the strongest of its
//                images at 38.4 and 57.6 kHz relative to the tone;
//   image18k_dB: the same for an 18 kHz tone (images at 30 and 66 kHz);
//   image_dB:    44100 -> 48000, a 20 kHz tone; its image at 24.1 kHz
//                relative to the tone.
// The BM_Ratio_* runs time ours and zita-resampler on alternate blocks of
// one loop (SideBySide); ratio = ours / zita.
#include <benchmark/benchmark.h>
#include <soxr.h>
#include <zita-resampler/resampler.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/dsp/CoreRsmp.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> tone(size_t n, double f, double rate) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(0.5 * std::sin(2 * kPi * f * static_cast<double>(i) / rate));
  return x;
}

// level: amplitude of frequency f in the middle half of y (Blackman window), dB.
double level(const std::vector<float>& y, double f, double rate) {
  const size_t a = y.size() / 4, len = y.size() / 2;
  double re = 0, im = 0, wsum = 0;
  for (size_t k = 0; k < len; ++k) {
    const double w = 0.42 - 0.5 * std::cos(2 * kPi * k / (len - 1)) + 0.08 * std::cos(4 * kPi * k / (len - 1));
    const double ph = 2 * kPi * f * static_cast<double>(a + k) / rate;
    re += w * y[a + k] * std::cos(ph);
    im += w * y[a + k] * std::sin(ph);
    wsum += w;
  }
  return 20 * std::log10(2 * std::hypot(re, im) / wsum + 1e-300);
}

// Streaming converters with one interface: feed n input samples, get the
// outputs made so far.
struct Ours {
  CoreRsmp r;
  Ours(unsigned in, unsigned out) { r.setup(in, out, 1.0); }
  size_t run(const float* x, size_t n, float* y, size_t cap) {
    r.blk.in = x;
    r.blk.inCount = static_cast<uint32_t>(n);
    r.blk.out = y;
    r.blk.outCount = static_cast<uint32_t>(cap);
    r.procs();
    return cap - r.blk.outCount;
  }
};

struct Soxr {
  soxr_t s = nullptr;
  Soxr(unsigned in, unsigned out) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_MQ, 0);
    s = soxr_create(in, out, 1, nullptr, &io, &q, nullptr);
  }
  ~Soxr() { soxr_delete(s); }
  Soxr(const Soxr&) = delete;
  Soxr& operator=(const Soxr&) = delete;
  size_t run(const float* x, size_t n, float* y, size_t cap) {
    size_t idone = 0, odone = 0;
    soxr_process(s, x, n, &idone, y, cap, &odone);
    return odone;
  }
};

// Zita: zita-resampler with half length kTaps, our tap count per side.
struct Zita {
  static constexpr unsigned kTaps = 24;
  Resampler r;
  Zita(unsigned in, unsigned out) { r.setup(in, out, 1, kTaps); }
  size_t run(const float* x, size_t n, float* y, size_t cap) {
    r.inp_data = const_cast<float*>(x);  // only read
    r.inp_count = static_cast<unsigned>(n);
    r.out_data = y;
    r.out_count = static_cast<unsigned>(cap);
    r.process();
    return cap - r.out_count;
  }
};

template <class C>
std::vector<float> convert(unsigned in, unsigned out, const std::vector<float>& x) {
  C c(in, out);
  std::vector<float> y;
  std::vector<float> buf(4096);
  for (size_t at = 0; at < x.size(); at += 512) {
    const size_t n = std::min<size_t>(512, x.size() - at);
    const size_t m = c.run(x.data() + at, n, buf.data(), buf.size());
    y.insert(y.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(m));
  }
  return y;
}

template <class C>
void quality(benchmark::State& state) {
  for (const double f : {9600.0, 18000.0}) {
    const auto y = convert<C>(48000, 192000, tone(48000, f, 48000));
    const double t = level(y, f, 192000);
    const double img = std::max(level(y, 48000 - f, 192000), level(y, 48000 + f, 192000)) - t;
    state.counters[f < 10000 ? "image9k6_dB" : "image18k_dB"] = img;
  }
  const auto y = convert<C>(44100, 48000, tone(44100, 20000, 44100));
  state.counters["image_dB"] = level(y, 24100, 48000) - level(y, 20000, 48000);
}

template <class C>
void BM_Convert(benchmark::State& state, unsigned in, unsigned out) {
  C c(in, out);
  const auto x = tone(static_cast<size_t>(state.range(0)), 1000, in);
  std::vector<float> y(x.size() * out / in + 64);
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.run(x.data(), x.size(), y.data(), y.size()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  quality<C>(state);
}

// Ratio: ours and zita-resampler on alternate blocks; reports each one's
// time per block and ours / zita.
void BM_Ratio(benchmark::State& state, unsigned in, unsigned out) {
  Ours a(in, out);
  Zita b(in, out);
  const auto x = tone(static_cast<size_t>(state.range(0)), 1000, in);
  std::vector<float> y(x.size() * out / in + 64);
  SideBySide::run(
      state, "zita", [&] { benchmark::DoNotOptimize(a.run(x.data(), x.size(), y.data(), y.size())); },
      [&] { benchmark::DoNotOptimize(b.run(x.data(), x.size(), y.data(), y.size())); });
}

void BM_Ratio_4x(benchmark::State& s) { BM_Ratio(s, 48000, 192000); }
void BM_Ratio_44to48(benchmark::State& s) { BM_Ratio(s, 44100, 48000); }
void BM_Ours_4x(benchmark::State& s) { BM_Convert<Ours>(s, 48000, 192000); }
void BM_Zita_4x(benchmark::State& s) { BM_Convert<Zita>(s, 48000, 192000); }
void BM_Soxr_4x(benchmark::State& s) { BM_Convert<Soxr>(s, 48000, 192000); }
void BM_Ours_44to48(benchmark::State& s) { BM_Convert<Ours>(s, 44100, 48000); }
void BM_Zita_44to48(benchmark::State& s) { BM_Convert<Zita>(s, 44100, 48000); }
void BM_Soxr_44to48(benchmark::State& s) { BM_Convert<Soxr>(s, 44100, 48000); }
void BM_Ours_48to44(benchmark::State& s) { BM_Convert<Ours>(s, 48000, 44100); }
void BM_Soxr_48to44(benchmark::State& s) { BM_Convert<Soxr>(s, 48000, 44100); }

}  // namespace

BENCHMARK(BM_Ratio_4x)->Arg(512)->Arg(8192);
BENCHMARK(BM_Ratio_44to48)->Arg(512)->Arg(8192);
BENCHMARK(BM_Ours_4x)->Arg(512)->Arg(8192);
BENCHMARK(BM_Zita_4x)->Arg(512)->Arg(8192);
BENCHMARK(BM_Soxr_4x)->Arg(512)->Arg(8192);
BENCHMARK(BM_Ours_44to48)->Arg(512)->Arg(8192);
BENCHMARK(BM_Zita_44to48)->Arg(512)->Arg(8192);
BENCHMARK(BM_Soxr_44to48)->Arg(512)->Arg(8192);
BENCHMARK(BM_Ours_48to44)->Arg(512)->Arg(8192);
BENCHMARK(BM_Soxr_48to44)->Arg(512)->Arg(8192);
