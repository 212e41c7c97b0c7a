#pragma once
// Fixtures for the section fitter and the hybrid filter engine tests: biquad
// coefficients with their impulse and magnitude responses, and a one-channel
// kernel engine whose row 0 blends kernels written as WAV files.
#include <cmath>
#include <string>
#include <vector>

#include "engine/blocks/CoreVfir.h"
#include "engine/dsp/KsetBuild.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavImage.h"

namespace fitrig {

struct Biquad {
  double b[3] = {1, 0, 0};
  double a[3] = {1, 0, 0};
};

// rbj: kind 0 peaking, 3 low shelf, 4 high shelf (shelves with Q), at
// frequency f, gain g dB and quality q; the other kinds give the identity.
inline Biquad rbj(int kind, double f, double g, double q, double rate) {
  const double A = std::pow(10.0, g / 40.0), w = 2.0 * testsig::kPi * f / rate;
  const double cs = std::cos(w), al = std::sin(w) / (2.0 * q), sq = 2.0 * std::sqrt(A) * al;
  double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
  if (kind == 0) {
    b0 = 1 + al * A, b1 = -2 * cs, b2 = 1 - al * A, a0 = 1 + al / A, a1 = -2 * cs, a2 = 1 - al / A;
  } else if (kind == 3) {
    b0 = A * ((A + 1) - (A - 1) * cs + sq), b1 = 2 * A * ((A - 1) - (A + 1) * cs);
    b2 = A * ((A + 1) - (A - 1) * cs - sq), a0 = (A + 1) + (A - 1) * cs + sq;
    a1 = -2 * ((A - 1) + (A + 1) * cs), a2 = (A + 1) + (A - 1) * cs - sq;
  } else if (kind == 4) {
    b0 = A * ((A + 1) + (A - 1) * cs + sq), b1 = -2 * A * ((A - 1) + (A + 1) * cs);
    b2 = A * ((A + 1) + (A - 1) * cs - sq), a0 = (A + 1) - (A - 1) * cs + sq;
    a1 = 2 * ((A - 1) - (A + 1) * cs), a2 = (A + 1) - (A - 1) * cs - sq;
  }
  return Biquad{{b0 / a0, b1 / a0, b2 / a0}, {1.0, a1 / a0, a2 / a0}};
}

// response: the first n samples of the biquad's impulse response.
inline std::vector<double> response(const Biquad& q, size_t n) {
  std::vector<double> y(n);
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double x = i == 0 ? 1.0 : 0.0;
    y[i] = q.b[0] * x + q.b[1] * x1 + q.b[2] * x2 - q.a[1] * y1 - q.a[2] * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y[i];
  }
  return y;
}

// magnitude: |H| of the biquad at f Hz.
inline double magnitude(const Biquad& q, double f, double rate) {
  const double w = 2.0 * testsig::kPi * f / rate;
  auto poly = [w](const double* c, double& re, double& im) {
    re = c[0] + c[1] * std::cos(w) + c[2] * std::cos(2 * w);
    im = -c[1] * std::sin(w) - c[2] * std::sin(2 * w);
  };
  double br, bi, ar, ai;
  poly(q.b, br, bi);
  poly(q.a, ar, ai);
  return std::sqrt((br * br + bi * bi) / (ar * ar + ai * ai));
}

// Entry: a kernel engine of one channel and n coordinates whose row 0
// blends `kernels` (klen samples each) evenly spaced by coordinate 1, the
// fitter's parameter 0.
struct Entry {
  TempDir dir;
  CoreHndl<CorePool> pool{new CorePool()};
  CoreHndl<CoreVfir> engine;

  Entry(const std::vector<std::vector<double>>& kernels, int klen, int n = 1, int offset = 0)
      : engine(new CoreVfir(1, n, 0, 0)) {
    std::string list;
    for (size_t i = 0; i < kernels.size(); ++i) {
      const std::string name = "k" + std::to_string(i) + ".wav";
      writeWavF64(dir / name, {kernels[i]});
      list += name + ";";
    }
    CoreList<nmtext> map;
    map.insnm(CoreStrg("K"))->value = CoreStrg("A");
    map.insnm(CoreStrg("KAOUTPUT"))->value = CoreStrg(list.c_str());
    CoreSvcs* root = ksetbld2(pool, CoreHndl<CoreFsys>(), 48000, klen, engine->row(0).nodes, map, CoreStrg("K"),
                              CoreStrg("K"), CoreStrg("OUTPUT"), CoreStrg((dir.path() + "/").c_str()), 0, 0, 0);
    if (root != nullptr) engine->setkn(0, root, pool, 48000, 0.0, 0.0, offset);
  }
};

}  // namespace fitrig
