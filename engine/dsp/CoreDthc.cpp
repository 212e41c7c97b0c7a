/*
 * Reduces samples to a given word length, with optional dither and error feedback. dsgns turns the
 * table designs into four parallel sections and then calls rseed; quant carries the section states
 * and dither state from sample to sample. Set rate before dsgns, because the design frequencies
 * are divided by it.
 */
#include "engine/dsp/CoreDthc.h"

#include <cmath>

#include "engine/dsp/Denormal.h"
#include "engine/dsp/SeedGen.h"

namespace {

// roundaway: nearest integer, halves away from zero.
double roundaway(double v) noexcept { return v > 0.0 ? std::floor(v + 0.5) : std::ceil(v - 0.5); }

struct Matched {
  double fa, qa, fb, qb;
};
struct Shelf {
  double f, gaindb, q;
};

// Matched pole/zero designs of types 3, 4 and 5.
constexpr Matched kMatched[3][4] = {
    {{7773.08, 0.38165215009110004, 5321.33, 2.01836056758},
     {17500, 1.980011308491932, 14639.6, 5.128626376500001},
     {2538.22, 0.8844350071200001, 3759.357642, 0.28840274327742854},
     {8561.16, 1.9349366403999997, 8561.16, 1.0}},
    {{17125, 0.9440628354558094, 5834.84, 2.7436738857},
     {18107, 2.670969473331097, 14639.6, 5.9337997399999995},
     {2538.22, 0.8676270096800001, 2902.2007479999997, 0.293989789919146},
     {8561.16, 1.9349366403999997, 8561.16, 1.0}},
    {{2070.28, 2.0029403424, 8875.476685200001, 0.6285403782378776},
     {5572.22, 4.26578722544, 42368.37477, 0.10880964397283639},
     {8308.61, 3.1021819499, 9330.8182883, 0.8478766618395119},
     {13107.9, 7.052317060599999, 13107.9, 0.5148347387675589}},
};
// High-shelf designs of types 6 and 7.
constexpr Shelf kShelves[2][4] = {
    {{1000, 20.0, 0.707}, {8000, -15.0, 0.707}, {15000, -12.5, 0.5412}, {15000, -12.5, 1.3065}},
    {{1000, 12.0, 0.707}, {15000, -12.0, 0.5176}, {15000, -12.0, 0.7071}, {15000, -12.0, 1.9319}},
};

}  // namespace

uint32_t CoreDthc::next() noexcept { return triple32(++counter); }

double CoreDthc::quant(double x, int bits) noexcept {
  // 16 bits give c = 32767.5, so x = 0.5 scales to 16383.75 and rounds to 16384. One bit gives
  // 0.5; zero bits would make c zero and the divisions invalid.
  const double c = std::ldexp(1.0, bits - 1) - 0.5;
  if (type <= 0) return roundaway(c * x) / c;
  const uint32_t u = next();
  if (type == 1) {
    // One draw supplies both uniforms as 16-bit halves. The factor is 1/65535, so d stays within
    // -1 to 1 quantizer step.
    const double d = (static_cast<double>(u & 0xFFFFu) - static_cast<double>(u >> 16)) * 1.5259021896696422e-05;
    return roundaway(c * x + d) / c;
  }
  const double gn = u * 0x1p-32;
  // Each draw is added once and subtracted on the next call, which moves the dither energy towards
  // high frequencies.
  const double d = gn - g;
  g = gn;
  if (type == 2) return roundaway(c * x + d) / c;
  const double v = (x + y[0] + y[1] + y[2] + y[3]) * c + d;
  const double q = roundaway(v) / c;
  // The error is measured against the plain input, so it includes the dither and the fed-back sum.
  const double e = x - q;
  for (int k = 0; k < 4; ++k) {
    const NsSect& s = sect[k];
    // Both updates need the previous y[k], so it is overwritten last.
    const double yn = s.b1 * e + z[k] - s.a1 * y[k];
    z[k] = flushd(s.b2 * e - s.a2 * y[k]);
    y[k] = flushd(yn);
  }
  return q;
}

void CoreDthc::dsgns(int t) {
  type = t;
  for (NsSect& s : sect) s = NsSect{};
  if (t >= 3 && t <= 5) {
    for (int k = 0; k < 4; ++k) {
      const Matched& m = kMatched[t - 3][k];
      double v[4];
      nsmtch(m.fa / rate, m.qa, m.fb / rate, m.qb, v);
      if (t == 5)
        sect[k] = NsSect{v[2], v[3], v[0], v[1]};  // poles as denominator
      else
        sect[k] = NsSect{v[0], v[1], v[2], v[3]};  // poles as numerator
    }
  } else if (t == 6 || t == 7) {
    for (int k = 0; k < 4; ++k) {
      const Shelf& sh = kShelves[t - 6][k];
      double v[4];
      nsshlf(sh.f / rate, sh.gaindb, sh.q, v);
      sect[k] = NsSect{v[2], v[3], v[0], v[1]};
    }
  }
  // Types 8 and 9 skip this and keep cleared sections, so their feedback sum stays 0.
  if (t >= 3 && t <= 7) polyexpd(sect);
  rseed();
}

void CoreDthc::rseed() noexcept {
  g = 0.0;
  for (int k = 0; k < 4; ++k) y[k] = z[k] = 0.0;
  counter = triple32(nextseed());
}
