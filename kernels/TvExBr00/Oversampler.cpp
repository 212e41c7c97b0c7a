// The oversampler of TvExBr00 (see TvExBr00.h): polyphase windowed-sinc
// interpolation into per-channel buffers, the caller's callback in place on
// them, windowed-sinc decimation back.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "TvExBr00.h"

namespace {

// Kaiser window shape.
constexpr double kBeta = 5.0;
// Delay of the up path and of the down path, in base-rate samples.
constexpr int kUpDelay = 3;
int downDelay(int factor) { return factor == 2 ? 3 : 4; }

double bessel0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// Low-pass at the base-rate Nyquist frequency for the rate F x base:
// length 2 x half + 1, centred, Kaiser-windowed sinc with unit centre tap.
std::vector<double> lowpass(int factor, int half) {
  const int n = 2 * half + 1;
  std::vector<double> h(static_cast<size_t>(n));
  const double pi = 3.14159265358979323846;
  for (int k = 0; k < n; ++k) {
    const double t = static_cast<double>(k - half) / factor;
    const double s = k == half ? 1.0 : std::sin(pi * t) / (pi * t);
    const double r = static_cast<double>(k - half) / half;
    h[static_cast<size_t>(k)] = s * bessel0(kBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / bessel0(kBeta);
  }
  return h;
}

struct Oversampler {
  int channels = 0;
  int frames = 0;
  int factor = 1;
  int upTaps = 0;    // taps per interpolation phase
  int downLen = 0;   // decimation filter length
  extrbridge_block callback = nullptr;
  void* context = nullptr;
  std::vector<double> up;    // phase p's taps at [p x upTaps, (p + 1) x upTaps)
  std::vector<double> down;  // decimation taps
  std::vector<std::vector<double>> inHist;  // upTaps - 1 history + one block
  std::vector<std::vector<double>> osBuf;   // downLen - 1 history + one block x F
  std::vector<double*> table;               // the callback's channel table

  bool build() {
    const int F = factor;
    const int upHalf = kUpDelay * F;
    const std::vector<double> hu = lowpass(F, upHalf);
    upTaps = (2 * upHalf) / F + 1;
    up.assign(static_cast<size_t>(F * upTaps), 0.0);
    for (int p = 0; p < F; ++p) {
      double sum = 0.0;
      for (int j = 0; j < upTaps; ++j) {
        const int k = p + j * F;
        if (k < static_cast<int>(hu.size())) {
          up[static_cast<size_t>(p * upTaps + j)] = hu[static_cast<size_t>(k)];
          sum += hu[static_cast<size_t>(k)];
        }
      }
      // Each phase passes DC at unit gain, so a constant stays constant.
      for (int j = 0; j < upTaps; ++j) up[static_cast<size_t>(p * upTaps + j)] /= sum;
    }
    down = lowpass(F, downDelay(F) * F);
    downLen = static_cast<int>(down.size());
    double sum = 0.0;
    for (double v : down) sum += v;
    for (double& v : down) v /= sum;
    inHist.assign(static_cast<size_t>(channels), std::vector<double>(static_cast<size_t>(upTaps - 1 + frames), 0.0));
    osBuf.assign(static_cast<size_t>(channels),
                 std::vector<double>(static_cast<size_t>(downLen - 1 + frames * F), 0.0));
    table.assign(static_cast<size_t>(channels), nullptr);
    for (int c = 0; c < channels; ++c) table[static_cast<size_t>(c)] = osBuf[static_cast<size_t>(c)].data() + downLen - 1;
    return true;
  }

  void piece(double** chans, int n) {
    const int F = factor;
    const int N = n * F;
    for (int c = 0; c < channels; ++c) {
      double* xb = inHist[static_cast<size_t>(c)].data();
      std::memcpy(xb + upTaps - 1, chans[c], sizeof(double) * static_cast<size_t>(n));
      double* y = table[static_cast<size_t>(c)];
      for (int i = 0; i < n; ++i) {
        const double* x = xb + upTaps - 1 + i;  // x[-j] is the input j samples back
        for (int p = 0; p < F; ++p) {
          const double* h = up.data() + p * upTaps;
          double acc = 0.0;
          for (int j = 0; j < upTaps; ++j) acc += h[j] * x[-j];
          y[i * F + p] = acc;
        }
      }
      std::memmove(xb, xb + n, sizeof(double) * static_cast<size_t>(upTaps - 1));
    }
    callback(context, table.data(), N);
    for (int c = 0; c < channels; ++c) {
      double* buf = osBuf[static_cast<size_t>(c)].data();
      double* out = chans[c];
      const double* h = down.data();
      for (int i = 0; i < n; ++i) {
        const double* z = buf + downLen - 1 + i * F;  // z[-k] is k samples back
        double acc = 0.0;
        for (int k = 0; k < downLen; ++k) acc += h[k] * z[-k];
        out[i] = acc;
      }
      std::memmove(buf, buf + N, sizeof(double) * static_cast<size_t>(downLen - 1));
    }
  }
};

}  // namespace

extern "C" {

int32_t extrbridge_hovri(void** slot, int32_t channels, int32_t frames, int32_t rate, int32_t factor,
                         extrbridge_block callback, void* context) {
  (void)rate;
  if (slot == nullptr) return -1;
  *slot = nullptr;
  if (channels < 1 || channels > 64 || frames < 1 || frames > TVEXBR00_MAX_FRAMES || factor < 1 ||
      factor > TVEXBR00_MAX_FACTOR || callback == nullptr)
    return -1;
  auto* o = new (std::nothrow) Oversampler();
  if (o == nullptr) return -1;
  o->channels = channels;
  o->frames = frames;
  o->factor = factor;
  o->callback = callback;
  o->context = context;
  if (factor > 1) {
    try {
      o->build();
    } catch (...) {
      delete o;
      return -1;
    }
  }
  *slot = o;
  return 0;
}

void extrbridge_hovrp(void* handle, double** channels, int32_t frames) {
  auto* o = static_cast<Oversampler*>(handle);
  if (o == nullptr || channels == nullptr || frames < 1) return;
  for (int c = 0; c < o->channels; ++c)
    if (channels[c] == nullptr) return;
  if (o->factor == 1) {
    o->callback(o->context, channels, frames);
    return;
  }
  double* at[64];
  for (int32_t done = 0; done < frames;) {
    const int n = std::min(o->frames, frames - done);
    for (int c = 0; c < o->channels; ++c) at[c] = channels[c] + done;
    o->piece(at, n);
    done += n;
  }
}

void extrbridge_hovrf(void* handle) { delete static_cast<Oversampler*>(handle); }

}  // extern "C"
