/*
 * Fills and applies fade and window curves, unpacks samples and links level keys into a tree,
 * working in the caller's arrays. fadecrv and wndmul share the formulas in window and ask
 * hasWindow first, since window itself gives 1 for an unknown type. bsttree sorts and cuts the
 * node array before build links it; the links point into that array, so it must stay in place
 * while the tree is used.
 */
#include "engine/runtime/NumUtil.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>

#include "engine/platform/Clock.h"

namespace {

bool denormal(double v) { return std::fpclassify(v) == FP_SUBNORMAL; }

// A fade point: denormal and negative values become 0.
double clean(double v) { return (denormal(v) || v < 0) ? 0.0 : v; }

// v raised to a whole power p >= 1 by repeated multiplication.
double ipow(double v, int p) {
  double r = v;
  for (int k = 1; k < p; ++k) r *= v;
  return r;
}

// Coefficients of the 11-term cosine-sum window (they sum to 1).
constexpr double kCos11[11] = {
    0.2151527506679809,    0.3731348357785249,    0.242424335844666,   0.1166907592689211,
    0.04077422105878731,   0.01000904500852923,   0.001639806917362033, 0.0001651660820997142,
    8.88466316854148e-06,  1.938617116029048e-07, 8.48248559933047e-10};

// The window types.
constexpr int kHann = 0, kHamming = 1, kFlatTop = 2, kBlackmanNuttall = 3, kCosineSum11 = 4;

bool hasWindow(int type) { return type >= kHann && type <= kCosineSum11; }

// Value of window `type` (0..4) at point i of a window whose last point is a
// (a >= 1).
double window(int type, double i, double a) {
  // Half the phase: cos(2q) runs through one full period as i goes from 0 to a, which puts the
  // peak at i = a / 2.
  const double q = std::numbers::pi * i / a;
  switch (type) {
    case kHann: return 0.5 * (1.0 - std::cos(2.0 * q));
    case kHamming: return 0.53836 - 0.46164 * std::cos(2.0 * q);
    case kFlatTop:
      return 1.0 - 1.93 * std::cos(2.0 * q) + 1.29 * std::cos(4.0 * q) - 0.388 * std::cos(6.0 * q) +
             0.032 * std::cos(8.0 * q);
    case kBlackmanNuttall:
      return 0.3635819 - 0.4891775 * std::cos(2.0 * q) + 0.1365995 * std::cos(4.0 * q) -
             0.0106411 * std::cos(6.0 * q);
    case kCosineSum11: {
      double s = 0;
      // Odd terms are subtracted. At the centre cos(2kq) is -1 for odd k, so there every term adds
      // up and the peak is 1.
      for (int k = 0; k <= 10; ++k) s += ((k & 1) ? -kCos11[k] : kCos11[k]) * std::cos(2.0 * k * q);
      return s;
    }
    default: return 1.0;
  }
}

// The limits are tested before the cast because converting an out-of-range double to int is
// undefined.
int saturate(double v) {
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

CoreLvnd* build(CoreLvnd* nodes, int lo, int hi) {
  if (hi < lo) return nullptr;
  // For lo = 0 and hi = 3 the root is node 2, with nodes 0..1 on its left and node 3 on its right.
  int root = lo + (hi - lo + 1) / 2;  // upper middle on an even count
  nodes[root].left = build(nodes, lo, root - 1);
  nodes[root].right = build(nodes, root + 1, hi);
  return &nodes[root];
}

}  // namespace

double tablerp(const double* table, int n, double x) {
  if (n < 1) return 0.0;
  if (std::isnan(x)) return table[0];
  const double t = (x > 0 ? x : 0.0) * (n - 1);
  // Past this line t is below n - 1, so table[i + 1] exists. With n = 5, x = 0.3 gives t = 1.2: a
  // fifth of the way from table[1] to table[2].
  if (!(t < n - 1)) return table[n - 1];  // also catches inf * 0 with one entry
  const double f = std::floor(t);
  const int i = static_cast<int>(f);
  return table[i] + (table[i + 1] - table[i]) * (t - f);
}

bool timetick(const double* pair) { return timetick(pair, plat::tickMs() * 0.001 / 86400.0); }

// A cycle lasts 2 * pi / rate days and is true in its first half, counted from the phase.
bool timetick(const double* pair, double now) { return std::sin((now - pair[1]) * pair[0]) > 0; }

void fadecrv(int n, double* out, int16_t t) {
  if (n < 1) return;
  if (t >= 31) {
    const int type = t - 31;
    // The peak lies at n - 1: for n = 5, a is 8 and points 4 to 8 are taken. One point makes a =
    // 0, which window would divide by.
    const double a = 2.0 * n - 2.0;  // last point of the 2n - 1 point window
    for (int j = 0; j < n; ++j) out[j] = (hasWindow(type) && a > 0) ? window(type, n - 1.0 + j, a) : 1.0;
    return;
  }
  if (t <= 19) {
    const double step = n > 1 ? 1.0 / (n - 1) : 0.0;
    double r = 1.0;
    // Repeated subtraction can leave the last r slightly below 0 through rounding, which clean
    // turns into 0. n = 5, t = 2 gives 1, 0.5625, 0.25, 0.0625, 0.
    for (int j = 0; j < n; ++j, r -= step) out[j] = clean(t > 1 ? ipow(r, t) : r);
    return;
  }
  const int e = t - 20;
  const double step = n > 1 ? 100.0 / (n - 1) : 0.0;
  double r = 0.0;  // ramp in decibels
  for (int j = 0; j < n; ++j, r -= step) {
    // The power multiplies the decibels: the plain curve ends at 0.00001 (-100 dB), t = 22 at -200
    // dB. Neither reaches 0.
    const double gain = std::pow(10.0, 0.05 * (denormal(r) ? 0.0 : r));
    out[j] = clean(e > 1 ? ipow(gain, e) : gain);
  }
}

void fadeinv(int n, double* table) {
  for (int j = 0; j < n; ++j) {
    const double v = 1.0 - table[j];
    table[j] = denormal(v) ? 0.0 : v;
  }
}

void wndmul(double* buf, int n, int16_t type) {
  if (n < 2 || !hasWindow(type)) return;
  const double a = n - 1;
  for (int i = 0; i < n; ++i) buf[i] *= window(type, i, a);
}

void cpypad(int n, int c, double* dst, const double* src) {
  if (n < 1) return;
  const int m = c < n ? (c > 0 ? c : 0) : n;
  // memmove allows the two buffers to overlap; the zero fill must follow it, as it could otherwise
  // erase source values not yet copied.
  if (m > 0) std::memmove(dst, src, sizeof(double) * static_cast<std::size_t>(m));
  for (int j = m; j < n; ++j) dst[j] = 0.0;
}

void cpygain(int n, int c, double* dst, const double* src, double gain) {
  if (n < 1) return;
  if (c > n) c = n;
  if (c < 0) c = 0;
  if (c > 0) std::memmove(dst, src, sizeof(double) * static_cast<std::size_t>(c));
  for (int j = c; j < n; ++j) dst[j] = 0.0;
  if (gain == 1.0 || gain == 0.0) return;
  for (int j = 0; j < c; ++j) dst[j] *= gain;
}

double smpunp(const unsigned char* bytes, std::size_t offset, int width) {
  const unsigned char* p = bytes + offset;
  if (width >= 4) {
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
  }
  switch (width) {
    case 3: {
      int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
      // Extends the sign from bit 23: FF FF FF becomes -1. The lowest value, -8388608, comes out
      // slightly below -1.0.
      if (v & 0x800000) v -= 0x1000000;
      return v / 8388607.0;
    }
    case 2: {
      int32_t v = p[0] | (p[1] << 8);
      if (v & 0x8000) v -= 0x10000;
      return v / 32767.0;
    }
    case 1: return (p[0] - 128) / 127.0;
    default: return 0.0;
  }
}

CoreLvnd* bsttree(CoreLvnd* nodes, int count) {
  if (count < 1) return nullptr;
  for (int i = 0; i < count; ++i) nodes[i].left = nodes[i].right = nullptr;
  // Whole nodes are swapped, item and index included, so a node pointer taken before the call may
  // afterwards show another entry.
  for (int i = 0; i < count; ++i)
    for (int j = i + 1; j < count; ++j)
      if (nodes[j].key < nodes[i].key) std::swap(nodes[i], nodes[j]);
  for (int i = 1; i < count; ++i) {
    if (nodes[i].key == nodes[i - 1].key) {
      // Keys 1, 2, 2, 3 leave a tree of 1 and 2; the 3 is left out as well, with null links.
      count = i;
      break;
    }
  }
  return build(nodes, 0, count - 1);
}

int nextpow2(int x) {
  if (x < 1) return 0;
  if (x == 1) return 2;
  const auto u = static_cast<uint32_t>(x);
  if ((u & (u - 1)) == 0) return x;
  // Beyond 2^30 the next power is 2^31, which an int cannot hold.
  if (u > (1u << 30)) return kNextpow2Saturated;
  uint32_t p = 1;
  while (p <= u) p <<= 1;
  return static_cast<int>(p);
}

int ppmscale(int a, int b) {
  if (b < 1) return b;
  // The product is formed in double, where two large ints cannot overflow.
  return saturate(std::trunc(static_cast<double>(a) * b / 1000000.0));
}

bool oneimp(const double* values, int count, double threshold, double* out) {
  int found = 0;
  for (int j = 0; j < count; ++j) {
    const double m = std::fabs(values[j]);
    if (m > threshold) {
      ++found;
      if (out) *out = m;
    }
  }
  return found == 1;
}

int argmaxt(const double* values, int count, double threshold) {
  double best = 0.0;
  int index = 0;
  for (int j = 0; j < count; ++j) {
    // Index 0 can also mean that nothing qualified; only values[0] tells the two apart.
    if (values[j] > best && values[j] > threshold) {
      best = values[j];
      index = j;
    }
  }
  return index;
}

uint16_t bitrl(int16_t current, int16_t value, int16_t bit, int16_t base, int16_t mode) noexcept {
  const int32_t d = static_cast<int32_t>(current) - base;
  const uint32_t mask = 1u << (static_cast<uint32_t>(bit) & 31u);
  bool flip = false;
  if (mode < 0) {
    const bool have = (static_cast<uint32_t>(d) & mask) != 0;
    flip = have != ((value & 1) != 0);
  } else if (mode == 0) {
    flip = value >= 0;
  } else if (mode == 1) {
    flip = value != 0;
  }
  if (!flip) return static_cast<uint16_t>(current);
  // Unsigned arithmetic wraps instead of overflowing. Current 5, base 1, bit 1: d = 4 becomes 6,
  // and the result is 7.
  return static_cast<uint16_t>(static_cast<uint32_t>(base) + (static_cast<uint32_t>(d) ^ mask));
}
