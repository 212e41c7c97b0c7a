/*
 * Computes second-order filter coefficients and turns a cascade of four sections into a parallel
 * sum. nsmtch and nsshlf each design one section independently, denominator terms first, with both
 * polynomials scaled to a leading 1, so overall gain is dropped. polyexpd simulates four filled
 * sections, sets up the normal equations of a least-squares fit and lets trisolv8 solve them.
 * Nothing is kept between calls.
 */
#include "engine/dsp/NoiseShape.h"

#include <cmath>

namespace {

// Squared magnitude form of the analogue pair at the normalised position x.
double nmag(double x, double q) {
  const double t = x / 3.0;
  const double a = t / q;
  const double b = 1.0 - t * t;
  return a * a + b * b;
}

}  // namespace

void nsmtch(double fa, double qa, double fb, double qb, double out[4]) {
  const double w = 2.0 * std::acos(-1.0) * fa;
  const double zeta = 1.0 / (2.0 * qa);
  const double r = std::exp(-w / (2.0 * qa));
  // Above Q 0.5 the poles are a complex pair and need cos; otherwise they are real, and cosh keeps
  // the root's argument non-negative.
  const double P1 = qa > 0.5 ? -2.0 * r * std::cos(w * std::sqrt(1.0 - zeta * zeta))
                             : -2.0 * r * std::cosh(w * std::sqrt(zeta * zeta - 1.0));
  const double P2 = std::exp(-w / qa);
  const double uA = 0.5 / fa;
  const double uB = 0.5 / fb;
  // d1 and d2 are the squared magnitudes of 1 + P1 z^-1 + P2 z^-2 at fs/6 and fs/3; W is its value
  // at DC.
  const double d1 = 1.0 + P1 - P2 + P1 * P1 + P1 * P2 + P2 * P2;
  const double d2 = 1.0 - P1 - P2 + P1 * P1 - P1 * P2 + P2 * P2;
  const double W = 1.0 + P1 + P2;
  const double P = nmag(uB, qb) * d1 / nmag(uA, qa);
  const double M = nmag(2.0 * uB, qb) * d2 / nmag(2.0 * uA, qa);
  const double V = std::sqrt(std::fabs(W * W - 2.0 * P + 2.0 * M));
  // For a numerator n0 + R z^-1 + S z^-2, DC gives n0 + S = W - R, and the targets give P - M = 2
  // R (W - R); this is the smaller root.
  const double R = (W - V) / 2.0;
  const double T = std::sqrt(std::fabs(12.0 * P - 3.0 * W * W - 6.0 * W * R - 3.0 * R * R));
  const double Wp = W - R;
  const double S = (3.0 * Wp - T) / 6.0;
  out[0] = P1;
  out[1] = P2;
  out[2] = R / (Wp - S);
  out[3] = S / (Wp - S);
}

void nsshlf(double f, double gaindb, double q, double out[4]) {
  const double w = 2.0 * std::acos(-1.0) * f;
  const double cs = std::cos(w);
  const double sn = std::sin(w);
  const double g = std::pow(10.0, gaindb / 80.0);
  // At 0 dB, A is 1, dz equals dp and the numerator equals the denominator, so the section passes
  // its input unchanged.
  const double A = g * g;
  const double beta = sn / (2.0 * q) * 2.0 * g;
  const double dz = (A + 1.0) + (A - 1.0) * cs + beta;
  const double dp = (A + 1.0) - (A - 1.0) * cs + beta;
  out[0] = 2.0 * ((A - 1.0) - (A + 1.0) * cs) / dp;
  out[1] = ((A + 1.0) - (A - 1.0) * cs - beta) / dp;
  out[2] = -2.0 * ((A - 1.0) + (A + 1.0) * cs) / dz;
  out[3] = ((A + 1.0) + (A - 1.0) * cs - beta) / dz;
}

void trisolv8(double G[8][8], double r[8], double x[8]) {
  for (int p = 0; p < 8; ++p) {
    for (int i = p + 1; i < 8; ++i) {
      // Every pivot must be non-zero; for polyexpd's matrix that needs linearly independent basis
      // rows, hence four different denominators.
      const double f = G[i][p] / G[p][p];
      for (int j = p; j < 8; ++j) G[i][j] -= f * G[p][j];
      r[i] -= f * r[p];
    }
  }
  for (int i = 7; i >= 0; --i) {
    double s = r[i];
    for (int j = i + 1; j < 8; ++j) s -= G[i][j] * x[j];
    x[i] = s / G[i][i];
  }
}

void polyexpd(NsSect sect[4]) {
  constexpr int kTaps = 18;
  // Impulse response of the cascade, each section in transposed form, b0 = 1.
  double h[kTaps];
  double z1[4] = {}, z2[4] = {};
  for (int t = 0; t < kTaps; ++t) {
    double x = t == 0 ? 1.0 : 0.0;
    for (int k = 0; k < 4; ++k) {
      const NsSect& s = sect[k];
      const double y = x + z1[k];
      z1[k] = s.b1 * x + z2[k] - s.a1 * y;
      z2[k] = s.b2 * x - s.a2 * y;
      x = y;
    }
    h[t] = x;
  }
  // Impulse responses of the four all-pole denominators.
  double rho[4][kTaps - 1];
  for (int k = 0; k < 4; ++k) {
    double y1 = 0.0, y2 = 0.0;
    for (int t = 0; t < kTaps - 1; ++t) {
      const double y = (t == 0 ? 1.0 : 0.0) - sect[k].a1 * y1 - sect[k].a2 * y2;
      rho[k][t] = y;
      y2 = y1;
      y1 = y;
    }
  }
  double basis[8][16];
  for (int k = 0; k < 4; ++k)
    for (int t = 0; t < 16; ++t) {
      // Tap t + 2 of a parallel section is b1 * rho[t + 1] + b2 * rho[t], so each section supplies
      // two basis rows.
      basis[2 * k][t] = rho[k][t + 1];
      basis[2 * k + 1][t] = rho[k][t];
    }
  double G[8][8], r[8], beta[8];
  for (int i = 0; i < 8; ++i) {
    r[i] = 0.0;
    for (int t = 0; t < 16; ++t) r[i] += basis[i][t] * h[t + 2];
    for (int j = 0; j < 8; ++j) {
      double s = 0.0;
      for (int t = 0; t < 16; ++t) s += basis[i][t] * basis[j][t];
      G[i][j] = s;
    }
  }
  trisolv8(G, r, beta);
  for (int k = 0; k < 4; ++k) {
    sect[k].b1 = beta[2 * k];
    sect[k].b2 = beta[2 * k + 1];
  }
}
