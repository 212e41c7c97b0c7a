/*
 * Supplies the shaping functions of the library and the named entries that give access to them.
 * Row 0 functions turn one value x into a waveform, a staircase or a held random level; row 1
 * functions combine two inputs a and b. Many row 1 laws share one path: uni takes the bipolar
 * inputs to 0..1, the arithmetic runs there, at times in decibels through dB and gain, and shlbBip
 * returns the result to bipolar. The functions never write the ShapeState. The constructor turns
 * two constant tables into rows, which find_ and names only read.
 */
#include "engine/modulation/CoreShlb.h"

#include <climits>
#include <cmath>

#include "engine/dsp/Denormal.h"
#include "engine/runtime/NumParse.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFloor = -192.64;                      // decibel floor of the library
constexpr double kInvFloor = 0.005191029900332226;      // 1 / 192.64
// Half the decibel floor as a gain: -96.32 / 20 = -4.816. The StoreBipolarDb laws multiply by it,
// so their output at a = 0 lies halfway down the decibel scale.
constexpr double kHalfFloorGain = 1.5275660582380732e-05;  // 10^-4.816

// uni: bipolar to 0..1, flushed.
inline double uni(double v) { return flushd((v + 1.0) * 0.5); }
// shlbBip: 0..1 to bipolar, flushed.
inline double shlbBip(double u) { return flushd(2.0 * flushd(u) - 1.0); }
// dB: decibel value of a gain, floored at -192.64 (also for 0, negatives and NaN).
inline double dB(double u) {
  // Denormals count as 0, so log10 never sees zero, a denormal or a negative. A gain of 1e-12
  // passes this test but would give -240 dB, hence the second floor below.
  if (flushd(u) != 0.0 && u > 0.0) {
    const double d = 20.0 * std::log10(u);
    return d > kFloor ? d : kFloor;
  }
  return kFloor;
}
// Db: the decibel value of uni(v) mapped from -192.64..0 dB onto -1..+1.
inline double Db(double v) { return shlbBip((dB(uni(v)) + 192.64) * kInvFloor); }
// pos: the "Positive" variant of a shape value.
inline double pos(double v) { return v * 0.5 + 0.5; }
// gain: 10^(0.05 x flush(d)), a decibel value as a gain.
inline double gain(double d) { return std::pow(10.0, 0.05 * flushd(d)); }
// trunc32: truncation to a 32-bit integer; NaN and values out of range give
// the integer-indefinite value INT32_MIN instead of undefined behaviour.
inline int32_t trunc32(double v) {
  // The bounds are open, so -2147483648.5 still truncates to a representable value while
  // 2147483648.0 is refused. The negated form matters: comparisons with NaN are false, so NaN is
  // caught here as well.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// ---- row 0 -------------------------------------------------------------

inline double tri(double x) {
  // Peaks at +1 for x = 0.5 and at -1 for x = -0.5, with zeros at -1, 0 and +1; x = 0.75 gives
  // 0.5. The input is not wrapped, so beyond -1..+1 the outer slopes simply continue.
  if (x > 0.5) return 2.0 * (1.0 - x);
  if (x < -0.5) return (x + 1.0) * -2.0;
  return 2.0 * x;
}
// Zero has its own level, so the positive variant gives 0.5 there instead of 0 or 1.
inline double square(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }

double sSine(double x, double, ShapeState*) { return std::sin(kPi * x); }
double sPSine(double x, double, ShapeState*) { return pos(std::sin(kPi * x)); }
double sSquare(double x, double, ShapeState*) { return square(x); }
double sPSquare(double x, double, ShapeState*) { return pos(square(x)); }
double sTri(double x, double, ShapeState*) { return tri(x); }
double sPTri(double x, double, ShapeState*) { return pos(tri(x)); }
double sRise(double x, double, ShapeState*) { return x; }
double sPRise(double x, double, ShapeState*) { return pos(x); }
double sFall(double x, double, ShapeState*) { return -x; }
double sPFall(double x, double, ShapeState*) { return 0.5 - x * 0.5; }
double sRamp(double x, double, ShapeState*) { return flushd(x); }

// Step family: floor(x N / 2) levels of c(N).
template <int N>
double step(double x) {
  // c is 2 / N, the height of one level. An N that is not listed falls through to the value for
  // 12, so a new step count needs its own case here.
  constexpr double c = N == 3    ? 0.6666666666666666
                       : N == 4  ? 0.5
                       : N == 5  ? 0.4
                       : N == 6  ? 0.3333333333333333
                       : N == 7  ? 0.2857142857142857
                       : N == 8  ? 0.25
                       : N == 10 ? 0.2
                                 : 0.16666666666666666;
  // floor rounds towards minus infinity, also below zero: with N = 4, x = 0.3 gives floor(0.6) *
  // 0.5 = 0 and x = -0.3 gives floor(-0.6) * 0.5 = -0.5.
  return std::floor(x * N * 0.5) * c;
}
template <int N>
double sStep(double x, double, ShapeState*) {
  return step<N>(x);
}
template <int N>
double sPStep(double x, double, ShapeState*) {
  return pos(step<N>(x));
}

// Random-step family: the previous result while the phase stays in the same
// of 2M intervals, else a new value from the thread's generator.
template <int M>
double sRand(double x, double, ShapeState* st) {
  // Stands in when the caller passes no state, so the code below needs no null checks.
  const ShapeState none;
  const ShapeState& s = st != nullptr ? *st : none;
  // Holding relies on the caller to store phase and result between calls. With M = 6 and a stored
  // phase of 0.40, x = 0.45 is still in interval 2 and holds, while x = 0.51 is in interval 3 and
  // draws anew.
  if (std::floor(x * M) == std::floor(M * s.phase)) return s.result;
  // A draw of 0 maps to -1 and a draw of 32767 to exactly +1.
  return randint(32768) / 32767.0 * 2.0 - 1.0;
}

// ---- row 1 -------------------------------------------------------------

// L: the semi-logarithmic law of the fader families.
double semilog(double a, double b) {
  // D is the depth in decibels set by b, and k the exponent range derived from it. With b = -0.8,
  // uni(b) is 0.1, D = 20, H = dB(10) = 20, k = -20 and G = 0.1.
  const double D = -dB(uni(b));
  const double H = dB(D * 0.5);
  const double k = H * D * -0.05;
  const double G = gain(k);
  // Negative inputs pass through unchanged, and so does NaN, because the comparison is negated.
  if (!(a >= 0.0)) return a;
  // m runs from -1 at a = 0 to 0 at a = 1. The G * m term pulls the curve down so that it starts
  // at exactly 0 and still ends at 1; with the values above, a = 0.5 gives 0.316 - 0.05 = 0.266.
  const double m = std::fabs(a) - 1.0;
  return gain(-(m * k)) + G * m;
}
// r, z: the integer ratios of the integer-ratio family.
int32_t ratio(double v) {
  double p = (v + 1.0) * 0.5;
  // A zero share is replaced by a huge one, so its inverse truncates to 0, meaning no ratio.
  // Otherwise p = 0.25 gives 4 and p = 0.3 gives 3.
  if (flushd(p) == 0.0) p = 10000000.0;
  return trunc32(1.0 / p);
}
int32_t zratio(double v) {
  const double p = (v + 1.0) * 0.5;
  const double i = flushd(p) == 0.0 ? 0.0 : 1.0 / p;
  // Works out as i + 0.05 before truncation, so an inverse just below a whole number still counts
  // as it: 3.96 gives 4, but 3.9 gives 3.
  return trunc32((i * 10.0 + 0.5) * 0.1);
}
double unidiv(double a, double b) {
  const double ub = uni(b);
  // A zero divisor gives a quotient of 0, which is -1 in bipolar terms. The quotient may exceed 1:
  // a = 0 and b = -0.5 give 0.5 / 0.25 = 2, returned as 3; cUniDivBounded clamps that to 1.
  return shlbBip(ub == 0.0 ? 0.0 : uni(a) / ub);
}
double clamp1(double v) { return v < -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v); }
// u0: ub, or 0 when it equals 1 (the gain-pad laws' divisor base).
double u0(double b) {
  const double ub = uni(b);
  // Callers divide by 1 - u0(b); swapping 1 for 0 keeps that divisor from becoming zero.
  return ub == 1.0 ? 0.0 : ub;
}

double cA(double a, double, ShapeState*) { return a; }
double cDbDiff(double a, double b, ShapeState*) { return Db(a) - Db(b); }
double cScaleDbAtoB(double a, double b, ShapeState*) {
  // E is the lowest level in decibels: -192.64 for b = -1 and 0 for b = +1. The gain then climbs
  // from E at a = -1 to 0 dB at a = +1.
  const double E = kFloor - uni(b) * kFloor;
  return shlbBip(flushd(gain(E - uni(a) * E)));
}
double cAdd(double a, double b, ShapeState*) { return a + b; }
double cSub(double a, double b, ShapeState*) { return a - b; }
double cMean(double a, double b, ShapeState*) { return (a + b) * 0.5; }
double cHalfA(double a, double b, ShapeState*) { return a * 0.5 + b; }
double cQuarterA(double a, double b, ShapeState*) { return a * 0.25 + b * 0.5; }
double cThird(double a, double b, ShapeState*) { return (b + b + a) * 0.33333333333333; }
double cMul(double a, double b, ShapeState*) { return a * b; }
double cNegMul(double a, double b, ShapeState*) { return -(a * b); }
double cPow10(double a, double b, ShapeState*) { return std::pow(10.0, b) * a; }
double cAbsAdd(double a, double b, ShapeState*) { return std::fabs(a + b); }
double cAbsSub(double a, double b, ShapeState*) { return std::fabs(a - b); }
double cMin(double a, double b, ShapeState*) { return a < b ? a : b; }
double cMax(double a, double b, ShapeState*) { return a > b ? a : b; }
// Quantize b to a: with fewer than one level (floor(16a) = 0) b is returned.
double cQuant(double a, double b, ShapeState*) {
  // c is the number of levels: a = 0.25 gives 4, and b = 0.3 becomes floor(2.6) / 4 = 0.5, or 0 in
  // bipolar terms. A negative a makes c negative and so rounds up: a = -0.25 gives floor(-2.6) /
  // -4 = 0.75, or 0.5.
  const double c = std::floor(16.0 * a);
  if (c == 0.0) return b;
  return shlbBip(std::floor(uni(b) * c) / c);
}
double cDiv(double a, double b, ShapeState*) { return b / (1.0 - a); }
double cSq(double a, double b, ShapeState*) { return (a + b) * (a + b); }
double cSin(double a, double b, ShapeState*) { return std::sin(kPi * (a + b)); }
double cCos(double a, double b, ShapeState*) { return std::cos(kPi * (a + b)); }
double cTri(double a, double b, ShapeState*) { return tri(a + b); }
double cWarp(double a, double b, ShapeState*) {
  // A triangle over b whose peaks sit at -m and +m instead of -0.5 and +0.5; a = 0.5 gives the
  // same curve as tri. With a = 0.25, b = 0.7 lies on the falling side: -0.3 / -0.75 = 0.4.
  const double m = std::fabs(a);
  if (b > m) return (b - 1.0) / (m - 1.0);
  if (b < -m) return (b + 1.0) / (m - 1.0);
  return b / m;
}
// Results are 0 or 1, not -1 or +1, and an input of exactly 0 counts as false.
double cAnd(double a, double b, ShapeState*) { return a > 0.0 && b > 0.0 ? 1.0 : 0.0; }
double cOr(double a, double b, ShapeState*) { return a > 0.0 || b > 0.0 ? 1.0 : 0.0; }
double cRampAdd(double a, double b, ShapeState*) { return (a + b) * 25.0; }
double cRampSub(double a, double b, ShapeState*) { return (a - b) * 25.0; }
double cRampQuarter(double a, double b, ShapeState*) { return (a + b) * 25.0 * 0.25; }
double cRampMul(double a, double b, ShapeState*) { return a * b * 25.0; }
double cRampNegMul(double a, double b, ShapeState*) { return a * b * -25.0; }
double cRampPow10(double a, double b, ShapeState*) { return std::pow(10.0, b) * a * 25.0; }
template <int Q>  // offset c = Q / 4
double cDiode(double a, double b, ShapeState*) {
  const double v = (a - b) + Q * 0.25;
  return v > 0.0 ? v : 0.0;
}
// Serves "a-limithigh(b)" too: a = +1 gives b and a = -1 gives -1, so b acts as the ceiling.
double cUniMul(double a, double b, ShapeState*) { return shlbBip(uni(b) * uni(a)); }
double cUniDiv(double a, double b, ShapeState*) { return unidiv(a, b); }
double cDbA(double a, double, ShapeState*) { return Db(a); }
double cGainpadPlus(double a, double b, ShapeState*) {
  const double D = -dB(uni(b));
  double G0 = gain(D);
  // For b = +1 the depth is 0 dB and G0 would be 1, making the divisor below zero; with 0 instead,
  // the result is -1 for every finite a.
  if (G0 == 1.0) G0 = 0.0;
  const double G = gain(uni(a) * D);
  return shlbBip(flushd((1.0 - G) / (1.0 - G0)));
}
double cGainpadMinus(double a, double b, ShapeState*) {
  // With b = -0.8 and a = 0 this is gain(-10) = 0.316, and (1 - 0.316) / (1 - 0.1) = 0.76, or 0.52
  // in bipolar terms.
  const double G = gain(uni(a) * dB(uni(b)));
  return shlbBip(flushd((1.0 - G) / (1.0 - u0(b))));
}
double cScaleDb(double a, double b, ShapeState*) { return shlbBip(flushd(gain(uni(a) * dB(uni(b))))); }
double cExp(double a, double b, ShapeState*) { return shlbBip(std::pow(uni(a), 1.0 / uni(b))); }
double cAUniB(double a, double b, ShapeState*) { return a * uni(b); }
// b sets the slope. At b = -1, a = 0.5 gives +96.32 dB, which cancels the half-floor gain and
// yields +1; at b = +1 the slope is 0 and a has no effect.
double cStoreDb(double a, double b, ShapeState*) { return shlbBip(flushd(gain(-(dB(uni(b)) * a)) * kHalfFloorGain)); }
double cUniDivBounded(double a, double b, ShapeState*) { return clamp1(unidiv(a, b)); }
double cBipolar(double a, double, ShapeState*) { return flushd(2.0 * flushd(a) - 1.0); }
double cGainpad(double a, double b, ShapeState*) { return shlbBip(flushd((1.0 - uni(a)) / (1.0 - u0(b)))); }
// Unlike cGainpad, takes a as already being in 0..1.
double cGainpadUnip(double a, double b, ShapeState*) { return shlbBip(flushd((1.0 - a) / (1.0 - u0(b)))); }
double cLogSemilin(double a, double b, ShapeState*) { return semilog(a, b); }
// The negative half repeats the curve one unit lower, so -1 maps to -1 and both halves meet at 0.
double cLogLin(double a, double b, ShapeState*) { return a >= 0.0 ? semilog(a, b) : semilog(a + 1.0, b) - 1.0; }
double cNegBound(double a, double b, ShapeState*) {
  const double v = -(2.0 * uni(a) / uni(b) - 1.0);
  // Also settles b = -1: for a from -1 to +1 the quotient is then infinite or NaN, and either one
  // ends as -1.
  return v > -1.0 ? v : -1.0;
}
double cFaderLogLin(double a, double b, ShapeState*) {
  // Only the positive half follows b; the negative half has a fixed depth of about 46 dB, as
  // uni(-0.99) = 0.005.
  return a >= 0.0 ? semilog(a, b) : semilog(a + 1.0, -0.99) - 1.0;
}
double cSign(double a, double b, ShapeState*) { return a > b ? 1.0 : -1.0; }
double cStoreDbInv(double a, double b, ShapeState*) { return shlbBip(flushd(gain(dB(uni(b)) * a) * kHalfFloorGain)); }
double cStoreDbHalf(double a, double b, ShapeState*) {
  // Only positive a moves the level; any other a gives the same result as a = 0. cStoreDbHalfInv
  // does the same for negative a.
  const double p = a > 0.0 ? a : 0.0;
  return shlbBip(flushd(gain(-(p * dB(uni(b)))) * kHalfFloorGain));
}
double cStoreDbHalfInv(double a, double b, ShapeState*) {
  const double n = a < 0.0 ? a : 0.0;
  return shlbBip(flushd(gain(n * dB(uni(b))) * kHalfFloorGain));
}
double cSymmetric(double a, double b, ShapeState*) {
  const double ub = uni(b);
  // Folds values above 1 back by inversion: b = 3 has uni 2 and g = 0.5, the same as b = 0.
  const double g = ub == 0.0 ? 0.0 : (ub <= 1.0 ? ub : 1.0 / ub);
  return a - shlbBip(g);
}
double cMoveMiddle(double a, double b, ShapeState*) {
  // Mirrors the scale when a is at or above b, so one formula serves both sides. The point a = b
  // lands on 0 while -1 and +1 stay put: with b = 0.5, a = 0 gives -0.333 and a = 0.75 gives 0.5.
  const double s = b > a ? 1.0 : -1.0;
  const double p = flushd((s * a + 1.0) * 0.5);
  const double q = flushd((s * b + 1.0) * 0.5);
  return s * shlbBip(p / q * 0.5);
}
double cBounded(double a, double b, ShapeState*) {
  const double ub = uni(b);
  return a - shlbBip(ub < 1.0 ? ub : 1.0);
}
double cBoundedSym(double a, double b, ShapeState*) {
  const double ub = uni(b);
  return a - shlbBip(1.0 / (ub > 1.0 ? ub : 1.0));
}
double cSymDeform(double a, double b, ShapeState*) {
  const double ua = uni(a), ub = uni(b);
  // b = 0 leaves a unchanged, since 2 * 0.5 = 1 in both halves. Lower b pushes the halves out
  // towards -1 and +1; higher b pulls them towards the middle and past it.
  return ua <= 0.5 ? shlbBip(2.0 * ua * ub) : shlbBip(1.0 - 2.0 * (1.0 - ua) * ub);
}
double cDeform(double a, double b, ShapeState*) {
  const double ua = uni(a);
  return ua <= 0.5 ? shlbBip(2.0 * ua * uni(b)) : a;
}
double cLimitLow(double a, double b, ShapeState*) {
  const double ub = uni(b);
  // Raises the bottom of the range to b: a = -1 gives b, while a = +1 stays at +1.
  return shlbBip((1.0 - ub) * uni(a) + ub);
}
double cMid(double a, double b, ShapeState*) { return shlbBip((uni(b) + uni(a)) * 0.5); }
double cSide(double a, double b, ShapeState*) { return shlbBip((uni(a) - uni(b)) * 0.5); }
double cInvOr(double a, double b, ShapeState*) {
  // The ratios are joined bit by bit: a = -0.5 gives 4, b = 0 gives 2, and 4 | 2 = 6 returns 1/6
  // as -0.667. m is 0 only when neither input has a ratio.
  const int32_t m = ratio(a) | ratio(b);
  return m != 0 ? shlbBip(1.0 / m) : shlbBip(0.0);
}
double cZInvOr(double a, double b, ShapeState*) {
  const int32_t m = zratio(a) | zratio(b);
  return m != 0 ? shlbBip(1.0 / m) : shlbBip(0.0);
}
double cZMute(double a, double b, ShapeState*) {
  const int32_t za = zratio(a);
  // +1 when the two ratios share a bit, or when a has none: 6 and 2 give +1, 4 and 2 give -1.
  // cZGain asks for equal ratios instead.
  return (za & zratio(b)) != 0 || za == 0 ? 1.0 : -1.0;
}
double cZGain(double a, double b, ShapeState*) {
  const int32_t za = zratio(a);
  return za == zratio(b) || za == 0 ? 1.0 : -1.0;
}
double cDbRev(double a, double, ShapeState*) { return Db(-a); }
double cOcean(double a, double b, ShapeState*) {
  const double ua = uni(a), ub = uni(b);
  // b = 0 returns a unchanged; lower b scales it towards -1 and higher b moves it towards +1. With
  // a = 0, b = -0.5 gives -0.5 and b = 0.5 gives 0.5.
  const double r = ub < 0.5 ? ua - 2.0 * (0.5 - ub) * ua : ua + 2.0 * (ub - 0.5) * (1.0 - ua);
  return shlbBip(r);
}

struct Def {
  const char* key;
  const char* name;  // null: the key
  ShapeFn* fn;
};

// Order matters: the position becomes the entry's index, and the first one is the fallback of
// find_. Keys, not the longer names, are what find_ compares.
const Def kRow0[CoreShlb::kShapes] = {
    {"Sine", nullptr, sSine},
    {"+Sine", "Positive Sine", sPSine},
    {"Square", nullptr, sSquare},
    {"+Squar", "Positive Square", sPSquare},
    {"Triang", "Triangle", sTri},
    {"+Trian", "Positive Triangle", sPTri},
    {"Rise S", "Rising Sawtooth", sRise},
    {"+Rise", "Positive Rising Sawtooth", sPRise},
    {"Fall S", "Falling Sawtooth", sFall},
    {"+Fall", "Positive Falling Sawtooth", sPFall},
    {"3 Step", nullptr, sStep<3>},
    {"+3 Ste", "Positive 3 Step", sPStep<3>},
    {"4 Step", nullptr, sStep<4>},
    {"+4 Ste", "Positive 4 Step", sPStep<4>},
    {"5 Step", nullptr, sStep<5>},
    {"+5 Ste", "Positive 5 Step", sPStep<5>},
    {"6 Step", nullptr, sStep<6>},
    {"+6 Ste", "Positive 6 Step", sPStep<6>},
    {"7 Step", nullptr, sStep<7>},
    {"+7 Ste", "Positive 7 Step", sPStep<7>},
    {"8 Step", nullptr, sStep<8>},
    {"+8 Ste", "Positive 8 Step", sPStep<8>},
    {"10 Ste", "10 Step", sStep<10>},
    {"+10 St", "Positive 10 Step", sPStep<10>},
    {"12 Ste", "12 Step", sStep<12>},
    {"+12 St", "Positive 12 Step", sPStep<12>},
    {"Ramp", nullptr, sRamp},
    {"3 Rand", nullptr, sRand<6>},
    {"4 Rand", nullptr, sRand<8>},
    {"5 Rand", nullptr, sRand<10>},
    {"8 Rand", nullptr, sRand<16>},
    {"10 Ran", nullptr, sRand<20>},
    {"12 Ran", nullptr, sRand<24>},
};

// Row 1; the reserved entries carry a null key here and take theirs from
// CoreShlb::kReserved.
const Def kRow1[CoreShlb::kCombos] = {
    {"a", nullptr, cA},
    {"Db(a)-Db(b)", nullptr, cDbDiff},
    {"ScaleDb a to b", nullptr, cScaleDbAtoB},
    {"a+b", nullptr, cAdd},
    {"a-b", nullptr, cSub},
    {"(a+b)/2", nullptr, cMean},
    {"a/2+b", nullptr, cHalfA},
    {"a/4+b/2", nullptr, cQuarterA},
    {"(a+2b)/3", nullptr, cThird},
    {"a*b", nullptr, cMul},
    {"-a*b", nullptr, cNegMul},
    {"a*10^b", nullptr, cPow10},
    {"|a+b|", nullptr, cAbsAdd},
    {"|a-b|", nullptr, cAbsSub},
    {"min(a,b)", nullptr, cMin},
    {"max(a,b)", nullptr, cMax},
    {"Quantize b to a", nullptr, cQuant},
    {"b/(1-a)", nullptr, cDiv},
    {"(a+b)^2", nullptr, cSq},
    {"sin(a+b)", nullptr, cSin},
    {"cos(a+b)", nullptr, cCos},
    {"tri(a+b)", nullptr, cTri},
    {"warp(a,b)", nullptr, cWarp},
    {"a AND b", nullptr, cAnd},
    {"a OR b", nullptr, cOr},
    {"ramp(f=a+b)", nullptr, cRampAdd},
    {"ramp(f=a-b)", nullptr, cRampSub},
    {"ramp(f=(a+b)/4)", nullptr, cRampQuarter},
    {"ramp(f=a*b)", nullptr, cRampMul},
    {"ramp(f=-a*b)", nullptr, cRampNegMul},
    {"ramp(f=a*10^b)", nullptr, cRampPow10},
    {"Diode(a-b)", nullptr, cDiode<0>},
    {"Diode(a-b+.5)", nullptr, cDiode<2>},
    {"Diode(a-b-.5)", nullptr, cDiode<-2>},
    {"Diode(a-b+.25)", nullptr, cDiode<1>},
    {"a(*unipolar)b", nullptr, cUniMul},
    {"a(/unipolar)b", nullptr, cUniDiv},
    {"Db(a)", nullptr, cDbA},
    {"gainpad+", nullptr, cGainpadPlus},
    {"gainpad-", nullptr, cGainpadMinus},
    {"ScaleDb(a,b)", nullptr, cScaleDb},
    {"exp(a,1/b)", nullptr, cExp},
    {"a*unipolar(b)", nullptr, cAUniB},
    {"CoreII", nullptr, cA},
    {"StoreBipolarDb", nullptr, cStoreDb},
    {"a(/unipolarl)b", nullptr, cUniDivBounded},
    {"bipolar", nullptr, cBipolar},
    {"gainpad", nullptr, cGainpad},
    {"gainpadunip", nullptr, cGainpadUnip},
    {"BipolarLogSemilin", nullptr, cLogSemilin},
    {"BipolarLogLin", nullptr, cLogLin},
    {"-a(bound)b", nullptr, cNegBound},
    {"FaderLogLin", nullptr, cFaderLogLin},
    {"sign(a,b)", nullptr, cSign},
    {"StoreBipolarDbInv", "StoreBipolarInv", cStoreDbInv},
    {"StoreBipolarDbHalf", nullptr, cStoreDbHalf},
    {"StoreBipolarDbHalfInv", "StoreBipolarHalfInv", cStoreDbHalfInv},
    {"a-symmetric(b)", nullptr, cSymmetric},
    {"move b to middle", nullptr, cMoveMiddle},
    {"a-boundedb", nullptr, cBounded},
    {"a-boundedsymmetric(b)", nullptr, cBoundedSym},
    {"symmetricdeform(a,b)", nullptr, cSymDeform},
    {"deform(a,b)", nullptr, cDeform},
    {nullptr, "RESERVED", cThird},
    {"a-limitlow(b)", nullptr, cLimitLow},
    {"a-limithigh(b)", nullptr, cUniMul},
    {"mid(a,b)", nullptr, cMid},
    {"side(a,b)", nullptr, cSide},
    {"inverseor(a,b)", nullptr, cInvOr},
    {"zinverseor(a,b)", nullptr, cZInvOr},
    {"zinversemute(a,b)", nullptr, cZMute},
    {"zinversegain(a,b)", nullptr, cZGain},
    {nullptr, "RESERVED", cQuarterA},
    {nullptr, "RESERVED", cMul},
    {nullptr, "RESERVED", cNegMul},
    {"Dbreversed(a)", nullptr, cDbRev},
    {"ocean(a,b)", nullptr, cOcean},
};

}  // namespace

// Handed out in the order in which null keys occur in the tables, so this order must follow
// theirs, and a fifth null key would read past the end.
const char* const CoreShlb::kReserved[4] = {"reserved:third", "reserved:quarter", "reserved:product",
                                            "reserved:negproduct"};

CoreShlb::CoreShlb() {
  const Def* tables[kRows] = {kRow0, kRow1};
  const uint32_t counts[kRows] = {kShapes, kCombos};
  for (uint32_t r = 0; r < kRows; ++r) {
    Row& row = rows_[r];
    row.entries.resize(counts[r]);
    row.count = counts[r];
    uint32_t reserved = 0;
    for (uint32_t i = 0; i < counts[r]; ++i) {
      const Def& d = tables[r][i];
      const char* key = d.key != nullptr ? d.key : kReserved[reserved++];
      const char* name = d.name != nullptr ? d.name : key;
      *row.entries.at(i) = CoreHndl<CoreNent>(new CoreNent(CoreStrg(key), CoreStrg(name), CoreNent::fnval(d.fn)));
    }
  }
}

// Text that matches no key gives entry 0, "Sine" in row 0 and "a" in row 1; if keys were equal,
// the last would win. row is not checked and must be below kRows.
CoreHndl<CoreNent> CoreShlb::find_(uint32_t row, const CoreStrg& text) const {
  const Row& r = rows_[row];
  uint32_t found = 0;
  if (text.size() > 0 && text != CoreStrg("0")) {
    for (uint32_t i = 0; i < r.count; ++i)
      if ((*r.entries.at(i))->name == text) found = i;
  }
  return *r.entries.at(found);
}

// The caller sizes both vectors beforehand: a shorter one receives only the first entries, and
// extra elements of a longer one stay untouched.
void CoreShlb::names(uint32_t row, CoreVect<CoreStrg>& longnames, CoreVect<CoreStrg>& keys) const {
  const Row& r = rows_[row];
  for (uint32_t i = 0; i < r.count; ++i) {
    const CoreNent& e = **r.entries.at(i);
    if (i < longnames.count()) *longnames.at(i) = e.sname;
    if (i < keys.count()) *keys.at(i) = e.name;
  }
}
