#pragma once
// Numeric helpers on doubles and arrays of doubles: curve-table reads, fade and
// window tables, sample-block copies, PCM sample unpacking, a balanced search
// tree over level keys and a few integer utilities. No state and no
// allocation; every function may run on any thread on data the caller owns.
#include <cmath>
#include <cstddef>
#include <cstdint>

// CoreLvnd: node of a level tree built by bsttree.
struct CoreLvnd {
  double key = 0;             // value the tree is ordered by (e.g. a signal level)
  void* item = nullptr;       // the caller's object for this key
  int32_t index = 0;          // the caller's index for this key
  CoreLvnd* left = nullptr;   // child with smaller keys, or null
  CoreLvnd* right = nullptr;  // child with larger keys, or null
};

// tablerp: table of n values read at position x in 0..1 with linear
// interpolation. n < 1 gives 0; x below 0 (and a NaN x) gives the first value,
// x at or above 1 the last.
double tablerp(const double* table, int n, double x);

// timetick: square wave on the 32-bit millisecond tick: true while
// sin((now in days - phase) * rate) > 0, with pair = {rate (radians per day),
// phase (days)}.
bool timetick(const double* pair);
// timetick (pair, now): the same wave read at `now` in days.
bool timetick(const double* pair, double now);

// fadecrv: fill n values of a falling fade curve of type t.
//   t <= 19: linear ramp 1 -> 0, raised to the power t when t > 1;
//   20..30: ramp 0 dB -> -100 dB as gain, raised to the power t - 20 when above 1;
//   t >= 31: second half (from the peak) of the window of type t - 31 over
//            2n - 1 points, computed directly without a scratch table;
//            types without a window give ones.
// Denormal and negative values become 0. One point gives the single value 1.
void fadecrv(int n, double* out, int16_t t);

// fadeinv: replace each value v by 1 - v (the rising complement of a fade);
// denormal results become 0.
void fadeinv(int n, double* table);

// wndmul: multiply n values in place by a window: 0 Hann, 1 Hamming, 2 flat
// top, 3 Blackman-Nuttall, 4 11-term cosine sum; other types leave the buffer
// as it is. A window of fewer than 2 points is the single value 1, so such a
// buffer is left as it is.
void wndmul(double* buf, int n, int16_t type);

// cpypad: copy min(n, c) values and zero-fill the rest up to n.
void cpypad(int n, int c, double* dst, const double* src);

// cpygain: copy c values, zero-fill up to n, then scale the copied values by
// gain unless gain is exactly 1 or exactly 0 (0 copies unscaled). A count c
// above n is cut to n.
void cpygain(int n, int c, double* dst, const double* src, double gain);

// smpunp: unpack one little-endian PCM sample of `width` bytes at `offset`:
// 4 or more a 32-bit float; 2 and 3 signed integers divided by 32767 and
// 8388607; 1 an unsigned byte around 128 divided by 127; 0 or less gives 0.
double smpunp(const unsigned char* bytes, std::size_t offset, int width);

// bsttree: sort the nodes by ascending key, drop everything from the first
// duplicate key on, link them into a balanced search tree (the upper middle of
// each range is its root) and return the root; null for no nodes.
CoreLvnd* bsttree(CoreLvnd* nodes, int count);

// Value that nextpow2 returns when the next power of two is beyond the int
// range (inputs above 2^30 that are not powers of two): the largest int, so
// the result is never below a positive input.
inline constexpr int kNextpow2Saturated = INT32_MAX;

// nextpow2: the next power of two of x: 0 for x < 1, 2 for 1, x itself for a
// power of two from 2 on, kNextpow2Saturated past 2^30.
int nextpow2(int x);

// ppmscale: a scaled by b parts per million, truncated towards zero; b < 1
// gives b itself. Results beyond the int range saturate.
int ppmscale(int a, int b);

// oneimp: is the block a single impulse? Counts the values whose magnitude
// exceeds the threshold, writes each such magnitude to *out (the last one
// stays), and is true when there is exactly one.
bool oneimp(const double* values, int count, double threshold, double* out);

// argmaxt: index of the largest value above both 0 and the threshold, the
// first one on ties; 0 when there is none.
int argmaxt(const double* values, int count, double threshold);

// truncsat: v truncated toward zero and limited to lo..hi (lo <= 0 <= hi);
// a value that is not a number gives 0. Converts any double without
// undefined behaviour.
inline int64_t truncsat(double v, int64_t lo, int64_t hi) noexcept {
  if (v != v) return 0;
  if (v <= static_cast<double>(lo)) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(v);
}

// minint, maxint: the smaller, the larger of two ints.
// bitrl: the program bit rule: with d := current - base, bit `bit` of d is
// set to bit 0 of `value` (mode < 0), flipped (mode 0, for a value >= 0)
// or flipped when value != 0 (mode 1); a flipped result is base + d with
// that bit flipped, otherwise current; as an unsigned 16-bit value.
uint16_t bitrl(int16_t current, int16_t value, int16_t bit, int16_t base, int16_t mode) noexcept;

inline int minint(int a, int b) { return a < b ? a : b; }
inline int maxint(int a, int b) { return a > b ? a : b; }

// uni2bip: unipolar to bipolar: 2x - 1, so 0..1 becomes -1..1; a non-finite
// input or result gives 0.
inline double uni2bip(double x) noexcept {
  const double y = 2.0 * x - 1.0;
  return std::isfinite(y) ? y : 0.0;
}
