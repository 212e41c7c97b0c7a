// The DL analysis's two costs, side by side with plain references (ratio =
// ours / reference):
// - image: the three images (mid and side magnitude, mid phase) of a 2 s
//   stereo segment at 48 kHz, window 2048, 256 frames x 128 pixels, against
//   FFTW's r2c short-time transform of the mid signal with the same window
//   and frames and its magnitudes (one of our three spectrograms);
// - feed: one 256-frame stereo block captured by the audio thread, against
//   a memcpy of its samples.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/dsp/CoreDlan.h"
#include "tests/support/PlainContainer.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kSamples = 2 * kRate;
constexpr int kN = 2048, kFrames = 256;

// analysis: an enabled analysis of 256 x 128 pixels, 3 channels, a window of
// 2048 samples at 48 kHz and 2 s segments, from a container in a scratch
// folder.
CoreHndl<CoreDlan> analysis() {
  char templ[] = "/tmp/tvbenchdl.XXXXXX";
  const std::string dir = mkdtemp(templ) != nullptr ? templ : "/tmp";
  const std::string path = dir + "/dl.bin";
  const std::string rom =
      "<ROM><DLSETUP><DLAQTIME>2</DLAQTIME><DLTIMEPX>256</DLTIMEPX><DLFREQPX>128</DLFREQPX><DLCHINPX>3</DLCHINPX>"
      "<DLDBMIN>-90</DLDBMIN><DLFFTSIZE>42667</DLFFTSIZE><DLTEMPLATE>T.XML</DLTEMPLATE>"
      "<SETUP><PROGRAM><FILENAME>A.xml</FILENAME></PROGRAM></SETUP></DLSETUP></ROM>";
  const std::string c = plaincntr({{"ROM.XML", rom}, {"T.XML", "<PROGRAM><MIX1>0</MIX1></PROGRAM>"}});
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(c.data(), 1, c.size(), f);
    std::fclose(f);
  }
  CoreHndl<CoreDlan> a(new CoreDlan(CoreStrg(path.c_str()), -20.0, 8000000, CoreHndl<CorePool>(new CorePool()),
                                    CoreHndl<CoreModh>(new CoreModh()), {}));
  std::remove(path.c_str());
  rmdir(dir.c_str());
  return a;
}

std::vector<double> tone(double f, double phase) {
  std::vector<double> x(kSamples);
  for (int i = 0; i < kSamples; ++i) x[i] = 0.5 * std::sin(2 * M_PI * f * i / kRate + phase) + 0.01 * ((i * 7919) % 13 - 6);
  return x;
}

void BM_DlImage(benchmark::State& state) {
  CoreHndl<CoreDlan> a = analysis();
  if (!a->enabled() || CoreDlan::winlen(0.042667, kRate) != kN) {
    state.SkipWithError("analysis set-up refused");
    return;
  }
  const std::vector<double> l = tone(440, 0), r = tone(660, 1);
  // The reference: mid signal, Hann window, r2c per frame, magnitudes.
  std::vector<double> mid(kSamples);
  for (int i = 0; i < kSamples; ++i) mid[i] = (l[i] + r[i]) / 2;
  double* in = fftw_alloc_real(kN);
  fftw_complex* out = fftw_alloc_complex(kN / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(kN, in, out, FFTW_ESTIMATE);
  std::vector<double> win(kN), mags(static_cast<size_t>(kFrames) * (kN / 2 + 1));
  for (int k = 0; k < kN; ++k) win[k] = 0.5 * (1 - std::cos(2 * M_PI * k / (kN - 1)));
  const double hop = static_cast<double>(kSamples) / kFrames;
  SideBySide::run(
      state, "fftw",
      [&] { benchmark::DoNotOptimize(a->image(l, r, kRate)); },
      [&] {
        for (int j = 0; j < kFrames; ++j) {
          const int s = static_cast<int>(j * hop);
          for (int k = 0; k < kN; ++k) in[k] = s + k < kSamples ? mid[s + k] * win[k] : 0.0;
          fftw_execute(plan);
          for (int k = 0; k <= kN / 2; ++k)
            mags[static_cast<size_t>(j) * (kN / 2 + 1) + k] = std::hypot(out[k][0], out[k][1]);
        }
        benchmark::DoNotOptimize(mags.data());
      });
  fftw_destroy_plan(plan);
  fftw_free(out);
  fftw_free(in);
}
BENCHMARK(BM_DlImage)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DlFeed(benchmark::State& state) {
  CoreHndl<CoreDlan> a = analysis();
  if (!a->enabled()) {
    state.SkipWithError("analysis set-up refused");
    return;
  }
  a->setsr(kRate);
  std::vector<float> l(256), r(256), cl(256), cr(256);
  for (int i = 0; i < 256; ++i) l[i] = r[i] = 0.3f * static_cast<float>(std::sin(0.05 * i));
  const void* in[2] = {l.data(), r.data()};
  SideBySide::run(
      state, "memcpy", [&] { a->feed_(in, 256, false, 2); },
      [&] {
        std::memcpy(cl.data(), l.data(), sizeof(float) * 256);
        std::memcpy(cr.data(), r.data(), sizeof(float) * 256);
        benchmark::DoNotOptimize(cl.data());
        benchmark::DoNotOptimize(cr.data());
      });
}
BENCHMARK(BM_DlFeed);

}  // namespace
