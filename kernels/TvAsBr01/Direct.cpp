// Direct convolution of single samples into mirrored rings.
#include "kernels/TvAsBr01/TvAsBr01.h"
#include "kernels/TvAsBr01/Vector.h"

#include <cstdint>

namespace {

// A ring of 3u cells is used at positions u .. 2u - 1; the two-sample routine
// also touches p + 1 + u, so it needs p <= 2u - 2.
bool ringPosOk(int32_t u, int32_t p, int32_t extra) {
  return u >= 1 && u <= INT32_MAX / 3 && p >= u && p <= 2 * u - 1 - extra;
}

// ring[p + i] += x * kernel[i], copied to ring[p + i - u], for i < u. The two
// cell ranges are disjoint, which lets the loop run on whole vectors.
TVASBR01_VECTOR void addTaps(double x, const double* __restrict kernel, double* ring, int32_t u,
                    int32_t p) {
  double* __restrict hi = ring + p;
  double* __restrict lo = ring + p - u;
  for (int32_t i = 0; i < u; ++i) {
    const double v = kernel[i] * x + hi[i];
    hi[i] = v;
    lo[i] = v;
  }
}

// One channel of the one-sample slot: add, read at p, clear p and p + u.
inline double convolveOne(double x, const double* kernel, double* ring, int32_t u,
                          int32_t p) {
  addTaps(x, kernel, ring, u, p);
  const double out = ring[p];
  ring[p] = 0.0;
  ring[p + u] = 0.0;
  return out;
}

int32_t convolveStereo(double* inLeft, double* inRight, double* outLeft, double* outRight,
                       const double* kernelLeft, const double* kernelRight, double* ringLeft,
                       double* ringRight, int32_t u, int32_t p) {
  if (!inLeft || !inRight || !outLeft || !outRight || !kernelLeft || !kernelRight ||
      !ringLeft || !ringRight || !ringPosOk(u, p, 0))
    return -1;
  *outLeft = convolveOne(*inLeft, kernelLeft, ringLeft, u, p);
  *outRight = convolveOne(*inRight, kernelRight, ringRight, u, p);
  return 0;
}

// Two samples x0 (at p) and x1 (at p + 1) of one channel.
TVASBR01_VECTOR int32_t convolveTwo(const double* in, double* out, const double* __restrict kernel,
                    double* ring, int32_t u, int32_t p) {
  if (!in || !out || !kernel || !ring || !ringPosOk(u, p, 1)) return -1;
  const double x0 = in[0];
  const double x1 = in[1];
  double* __restrict hi = ring + p;
  double* __restrict lo = ring + p - u;
  {
    const double v = hi[0] + x0 * kernel[0] + x1 * 0.0;  // kernel[-1] is 0
    hi[0] = v;
    lo[0] = v;
  }
  for (int32_t i = 1; i < u; ++i) {
    const double v = hi[i] + x0 * kernel[i] + x1 * kernel[i - 1];
    hi[i] = v;
    lo[i] = v;
  }
  out[0] = ring[p];
  ring[p] = 0.0;
  ring[p + u] = 0.0;
  // x1's last tap falls one ring unit ahead of p, i.e. on the cell just read.
  const double v = ring[p + u] + x1 * kernel[u - 1];
  ring[p + u] = v;
  ring[p] = v;
  out[1] = ring[p + 1];
  ring[p + 1] = 0.0;
  ring[p + 1 + u] = 0.0;
  return 0;
}

}  // namespace

extern "C" {

int32_t asmbridge_cnvs1(double* inLeft, double* inRight, double* outLeft, double* outRight,
                        const double* kernelLeft, const double* kernelRight, double* ringLeft,
                        double* ringRight, int32_t u, int32_t p, void* /*state*/) {
  return convolveStereo(inLeft, inRight, outLeft, outRight, kernelLeft, kernelRight, ringLeft,
                        ringRight, u, p);
}

int32_t asmbridge_cnvs5(double* inLeft, double* inRight, double* outLeft, double* outRight,
                        const double* kernelLeft, const double* kernelRight, double* ringLeft,
                        double* ringRight, int32_t u, int32_t p, void* /*state*/) {
  return convolveStereo(inLeft, inRight, outLeft, outRight, kernelLeft, kernelRight, ringLeft,
                        ringRight, u, p);
}

int32_t asmbridge_cnvm4(int32_t u, int32_t p, const double* x, const double* kernel,
                        double* ring) {
  if (!x || !kernel || !ring || !ringPosOk(u, p, 0)) return -1;
  addTaps(*x, kernel, ring, u, p);
  return 0;
}

int32_t asmbridge_cnvm2(const double* in, double* out, const double* kernel, double* ring,
                        int32_t u, int32_t p) {
  return convolveTwo(in, out, kernel, ring, u, p);
}

int32_t asmbridge_cnvm6(const double* in, double* out, const double* kernel, double* ring,
                        int32_t u, int32_t p) {
  return convolveTwo(in, out, kernel, ring, u, p);
}

}  // extern "C"
