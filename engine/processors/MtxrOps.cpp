/*
 * Builds the registry of two-channel matrix operations, each a coefficient function paired with a
 * sample function. The coefficient function turns the controls a and b of an operation block into
 * values in c; the sample function loads them and rewrites one left/right pair in place. It must
 * therefore run after a control change before the samples follow it, except for operations paired
 * with pNone, which use no coefficients. The values are relaxed atomics: each one is whole, but a
 * sample may briefly combine an old coefficient with a new one.
 */
#include "engine/processors/MtxrOps.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/dsp/Denormal.h"
#include "engine/modulation/CoreNfun.h"
#include "engine/runtime/CoreStrg.h"

namespace {

using Op = CoreMtxr::Opblk;
// A finite floor keeps later products finite: with minus infinity for silence, a control of 0
// times the level would be NaN.
constexpr double kFloorDb = -192.64;
constexpr double kHalfSqrt2 = std::numbers::sqrt2 / 2.0;
constexpr double kQuarterPi = std::numbers::pi / 4.0;

// Coefficient access: whole values, no ordering needed between them.
inline double cf(const Op* o, int i) noexcept { return o->c[i].load(std::memory_order_relaxed); }
inline void set(Op* o, int i, double v) noexcept { o->c[i].store(v, std::memory_order_relaxed); }
// Leaves c[2] and c[3] as they were, so it suits only sample functions that read the first two
// slots.
inline void set2(Op* o, double c0, double c1) noexcept {
  set(o, 0, c0);
  set(o, 1, c1);
}

// Decibels to a linear factor: 0 gives 1, -20 gives 0.1.
inline double gain(double d) noexcept { return std::pow(10.0, flushd(d) / 20.0); }

// ---- sample functions --------------------------------------------------------

void sGains(Op* o, double* l, double* r) {
  *l *= cf(o, 0);
  *r *= cf(o, 1);
}
// c[0] weights the sum and c[1] the difference; the halving undoes the encoding, so 1 and 1 return
// the input pair. Both are taken before *l is overwritten.
void sMsGains(Op* o, double* l, double* r) {
  const double m = *l + *r, s = *l - *r;
  const double x = cf(o, 0) * m, y = cf(o, 1) * s;
  *l = (x + y) / 2.0;
  *r = (x - y) / 2.0;
}
void sDuckMono(Op* o, double* l, double* r) { *l = *r = cf(o, 0) * *l + cf(o, 1) * *r; }
// *r is written first because the mix still needs the incoming *l; sDuckMuteR mirrors this order.
void sDuckMuteL(Op* o, double* l, double* r) {
  *r = cf(o, 0) * *l + cf(o, 1) * *r;
  *l = 0.0;
}
void sDuckMuteR(Op* o, double* l, double* r) {
  *l = cf(o, 0) * *l + cf(o, 1) * *r;
  *r = 0.0;
}
// Symmetric cross-feed. The inputs are copied first, since each output needs both.
void sLink(Op* o, double* l, double* r) {
  const double a = *l, b = *r, c0 = cf(o, 0), c1 = cf(o, 1);
  *l = c0 * a + c1 * b;
  *r = c0 * b + c1 * a;
}
void sCommon(Op* o, double* l, double* r) {
  const double c0 = cf(o, 0);
  *l *= c0;
  *r *= c0;
}
void sMuteL(Op*, double* l, double*) { *l = 0.0; }
void sMuteR(Op*, double*, double* r) { *r = 0.0; }
void sCrossMuteL(Op*, double* l, double* r) {
  *r = *l;
  *l = 0.0;
}
void sCrossMuteR(Op*, double* l, double* r) {
  *l = *r;
  *r = 0.0;
}
void sMonoL(Op*, double* l, double* r) { *r = *l; }
void sMonoR(Op*, double* l, double* r) { *l = *r; }
void sSum(Op*, double* l, double* r) { *l = *r = *l + *r; }
// A full 2x2 matrix: c[0] and c[1] send the left input to left and right, c[2] and c[3] do the
// same for the right input.
void sPanEach(Op* o, double* l, double* r) {
  const double a = *l, b = *r;
  *l = cf(o, 0) * a + cf(o, 2) * b;
  *r = cf(o, 1) * a + cf(o, 3) * b;
}
// Reads slots 0 and 2, the two that pBalance writes.
void sBalance(Op* o, double* l, double* r) {
  *l *= cf(o, 0);
  *r *= cf(o, 2);
}
void sMsPan(Op* o, double* l, double* r) {
  const double m = *l + *r, s = *l - *r;
  const double x = cf(o, 0) * m + cf(o, 2) * s, y = cf(o, 1) * m + cf(o, 3) * s;
  *l = (x + y) / 2.0;
  *r = (x - y) / 2.0;
}
void sMsBalance(Op* o, double* l, double* r) {
  const double m = *l + *r, s = *l - *r;
  const double x = cf(o, 0) * m, y = cf(o, 2) * s;
  *l = (x + y) / 2.0;
  *r = (x - y) / 2.0;
}
void sSumDiff(Op*, double* l, double* r) {
  const double m = *l + *r, s = *l - *r;
  *l = m;
  *r = s;
}
// Inverse of sSumDiff: 3 and 1 encode to 4 and 2, which come back here as 3 and 1.
void sHalfSumDiff(Op*, double* l, double* r) {
  const double m = *l + *r, s = *l - *r;
  *l = m / 2.0;
  *r = s / 2.0;
}
void sSwapSumDiff(Op*, double* l, double* r) {
  const double m = *l + *r, s = *l - *r;
  *l = s;
  *r = m;
}
// Inverse of sSwapSumDiff: the difference arrives on the left, so the right output needs the minus
// sign. The pair 2 and 4 encodes to -2 and 6 and returns as 2 and 4.
void sSwapHalfSumDiff(Op*, double* l, double* r) {
  const double m = *l + *r, s = *l - *r;
  *l = m / 2.0;
  *r = -s / 2.0;
}
void sSwap(Op*, double* l, double* r) { std::swap(*l, *r); }

// ---- coefficient functions ---------------------------------------------------

void pNone(Op*) {}
// Crossfade weights that add up to 1: c0 is how far a lies above b, as a share of 1 - b. With b =
// 0.5, a = 0.75 gives 0.5 and 0.5, while a at or below 0.5 gives 0 and 1. The tests on b and div
// avoid dividing by zero.
void pDuck(Op* o) {
  const double a = o->a, b = o->b;
  double c0 = 0.0;
  if (b != 1.0) {
    const double div = flushd(1.0 - b);
    c0 = div != 0.0 ? std::max(a - b, 0.0) / div : 0.0;
  }
  set2(o, c0, 1.0 - c0);
}
// a = 0 keeps the channels apart; a = 1 gives 0.5 and 0.5, so both outputs become the mean.
void pLink(Op* o) { set2(o, 1.0 - o->a / 2.0, o->a / 2.0); }
void pFlip(Op* o) { set2(o, o->a > 0.5 ? -1.0 : 1.0, o->b > 0.5 ? -1.0 : 1.0); }
void pDirect(Op* o) { set2(o, o->a, o->b); }
void pDouble(Op* o) { set2(o, 2.0 * o->a, 2.0 * o->b); }
// panAngle: (2x' - 1)' with x' = x flushed, then the product with pi/4 flushed.
double panTerm(double x) noexcept { return flushd(2.0 * flushd(x) - 1.0); }
// Constant-power pan for each input: controls 0..1 map to angles -pi/4..pi/4, and the squares of
// each pair add up to 1. Control 0 gives 1 and 0, 0.5 gives about 0.707 twice, 1 gives 0 and 1.
void pPanPair(Op* o) {
  const double ta = flushd(panTerm(o->a) * kQuarterPi), tb = flushd(panTerm(o->b) * kQuarterPi);
  set(o, 0, (std::cos(ta) - std::sin(ta)) * kHalfSqrt2);
  set(o, 1, (std::sin(ta) + std::cos(ta)) * kHalfSqrt2);
  set(o, 2, (std::cos(tb) - std::sin(tb)) * kHalfSqrt2);
  set(o, 3, (std::sin(tb) + std::cos(tb)) * kHalfSqrt2);
}
// The angle runs from 0 to pi/2, and the sqrt2 factor makes the centre unity: a = 0.5 gives 1 and
// 1, a = 0 gives about 1.414 and 0.
void pBalance(Op* o) {
  const double t = flushd((panTerm(o->a) + 1.0) * kQuarterPi);
  set(o, 0, std::numbers::sqrt2 * std::cos(t));
  set(o, 2, std::numbers::sqrt2 * std::sin(t));
}
// b scales the decibel value of a, and the side gets the reciprocal of the mid factor: a = 2, b =
// 1 gives 2 and 0.5. The floor in db() gives a = 0 a tiny nonzero factor at b = 1, so 1 / r stays
// finite.
void pSpread(Op* o) {
  const double r = std::pow(10.0, flushd(MtxrOps::db(o->a) * o->b / 20.0));
  set2(o, r, 1.0 / r);
}
void pInverse(Op* o) {
  const double v = o->a > 0.0 ? 1.0 / o->a : 0.0;
  set2(o, v, v);
}
void pPad(Op* o) { set2(o, MtxrOps::padgn(o->a), MtxrOps::padgn(o->b)); }
// The left factor holds 1 up to a = 0.5 and then falls to 0 at 1; the right one rises from 0 and
// holds 1 from b = 0.5. So a = 0.75 and b = 0.25 both give 0.5.
void pHoldPad(Op* o) { set2(o, o->a < 0.5 ? 1.0 : 2.0 * (1.0 - o->a), o->b > 0.5 ? 1.0 : 2.0 * o->b); }
// Both factors follow a; b only sets how deep the first one falls above 0.5. At a = 1, b = 1 gives
// 0, b = 0.5 gives 0.5 and b = 0 keeps 1.
void pHoldPadTrim(Op* o) {
  const double a = o->a, b = o->b;
  set2(o, a < 0.5 ? 1.0 : 2.0 * (1.0 - ((a - 0.5) * b + 0.5)), a > 0.5 ? 1.0 : 2.0 * a);
}
// b = 0 maps to 1, which cancels the boost in both callers instead of dividing by zero.
double bxK(double b) noexcept { return b != 0.0 ? 1.0 / b : 1.0; }
// Mid stays at 1. Side rises from 0 to 1 over the lower half of a, then on to 1 / b at a = 1: with
// b = 0.5, a = 0.75 gives 1.5.
void pBx(Op* o) {
  const double a = o->a;
  set2(o, 1.0, a <= 0.5 ? 2.0 * a : (bxK(o->b) - 1.0) * panTerm(a) + 1.0);
}
// u maps a into 0.5..1, so this is the upper half of pBx stretched over the whole control range,
// and the side never drops below 1 for b in 0..1.
void pSBx(Op* o) {
  const double u = flushd(o->a / 2.0 + 0.5);
  set2(o, 1.0, (bxK(o->b) - 1.0) * flushd(2.0 * u - 1.0) + 1.0);
}
void pMidGain(Op* o) { set2(o, MtxrOps::bipgn(o->a, o->b), 1.0); }
void pSideGain(Op* o) { set2(o, 1.0, MtxrOps::bipgn(o->a, o->b)); }
void pBoostL(Op* o) { set2(o, MtxrOps::unign(o->a, o->b), 1.0); }
void pBoostR(Op* o) { set2(o, 1.0, MtxrOps::unign(o->a, o->b)); }
void pCutL(Op* o) { set2(o, MtxrOps::unicut(o->a, o->b), 1.0); }
void pCutR(Op* o) { set2(o, 1.0, MtxrOps::unicut(o->a, o->b)); }
void pBipolar(Op* o) {
  const double a = o->a;
  set2(o, a <= 0.5 ? 2.0 * a : 1.0, a <= 0.5 ? 1.0 : 2.0 * a);
}
void pNegBipolar(Op* o) {
  const double a = o->a;
  set2(o, a <= 0.5 ? 1.0 - 2.0 * a : 0.0, a <= 0.5 ? 0.0 : 1.0 - 2.0 * a);
}
void both(Op* o, double v) { set2(o, v, v); }
void pBoth(Op* o) { both(o, MtxrOps::bipgn(o->a, o->b)); }
void pBothLow(Op* o) { both(o, o->a <= 0.5 ? MtxrOps::bipgn(o->a, o->b) : 1.0); }
void pBothHigh(Op* o) { both(o, o->a <= 0.5 ? 1.0 : MtxrOps::bipgn(o->a, o->b)); }
void pGateZero(Op* o) { both(o, o->a != 0.0 ? 1.0 : 0.0); }
void pLinearLow(Op* o) { both(o, o->a <= 0.5 ? 2.0 * o->a : 1.0); }
// Both factors are 1 at the centre; moving a down fades the side, moving it up fades the mid. a =
// 0.25 gives 1 and 0.5.
void pMsDyns(Op* o) {
  const double a = o->a;
  set2(o, a <= 0.5 ? 1.0 : 1.0 - 2.0 * (a - 0.5), a <= 0.5 ? 2.0 * a : 1.0);
}
// Complement of pMsDyns: for the same a the two sets add up to 1 and 1, so the centre is silent
// here.
void pMsDynsRev(Op* o) {
  const double a = o->a;
  if (a <= 0.5) {
    set2(o, 0.0, 1.0 - 2.0 * a);
  } else {
    set2(o, 2.0 * (a - 0.5), 0.0);
  }
}
// a = 0 passes every b; otherwise only an exactly equal b passes.
void pSolo(Op* o) { both(o, o->a == 0.0 || o->a == o->b ? 1.0 : 0.0); }
// groupBits: the integer part of 1/x in 64 bits, x = 0 standing for 10^7;
// the quotient is clamped into the 64-bit range first (NaN gives 0).
int64_t groupBits(double x) noexcept {
  // The group masks travel as reciprocals: 0.25 stands for mask 4 and 0.125 for mask 8, which
  // share no bit, so pSoloGroup returns 0 for that pair.
  const double q = 1.0 / (x == 0.0 ? 10000000.0 : x);
  if (!(q == q)) return 0;
  constexpr double kMax = 9223372036854774784.0;  // the largest double below 2^63
  // Converting a double outside the 64-bit range is undefined, so the clamp has to come before the
  // cast.
  return static_cast<int64_t>(std::clamp(q, -kMax, kMax));
}
void pSoloGroup(Op* o) { both(o, o->a == 1.0 || (groupBits(o->a) & groupBits(o->b)) != 0 ? 1.0 : 0.0); }
void pBypass(Op* o) { both(o, o->a != 1.0 ? 1.0 : 0.0); }
void pSoloOne(Op* o) { both(o, o->a != 1.0 ? 0.0 : 1.0); }
void pBypassedGain(Op* o) { both(o, o->b != 0.0 ? o->a : 1.0); }

// Rows carry no name of their own; position alone ties them to kNames, so an insertion or move
// must be made in both tables.
struct OpRow {
  CoreMtxr::Parm parm;
  CoreMtxr::Smpl smpl;
};

// The operations in registry order (names in MtxrOps::kNames).
constexpr OpRow kOpRows[MtxrOps::kCount] = {
    {pDuck, sDuckMono},          // 0 dynamiceq
    {pLink, sLink},              // 1 stereo link
    {pDuck, sCommon},            // 2 simple compressor
    {pNone, sMuteL},             // 3 mute left
    {pNone, sMuteR},             // 4 mute right
    {pNone, sCrossMuteL},        // 5 cross mute left
    {pNone, sCrossMuteR},        // 6 cross mute right
    {pNone, sMonoL},             // 7 mono left
    {pNone, sMonoR},             // 8 mono right
    {pDuck, sDuckMuteL},         // 9 dynamiceq mute left
    {pDuck, sDuckMuteR},         // 10 dynamiceq mute right
    {pFlip, sGains},             // 11 stereo phase flip
    {pDirect, sGains},           // 12 stereo gain
    {pDouble, sGains},           // 13 stereo gain pad
    {pPanPair, sPanEach},        // 14 stereo pan
    {pBalance, sBalance},        // 15 pan
    {pSpread, sMsGains},         // 16 spread
    {pInverse, sGains},          // 17 gain+
    {pNone, sSum},               // 18 mono
    {pPad, sGains},              // 19 vorsek stereo pad
    {pPanPair, sMsPan},          // 20 ms stereo pan
    {pBalance, sMsBalance},      // 21 ms pan
    {pHoldPad, sGains},          // 22 hold gain pad
    {pHoldPad, sMsGains},        // 23 ms hold gain pad
    {pNone, sSumDiff},           // 24 ms encoding
    {pNone, sHalfSumDiff},       // 25 ms decoding
    {pNone, sSwapSumDiff},       // 26 ms swap encoding
    {pNone, sSwapHalfSumDiff},   // 27 ms swap decoding
    {pHoldPadTrim, sMsGains},    // 28 ms hold gain pad trim
    {pBx, sMsGains},             // 29 ms bx
    {pNone, sSwap},              // 30 swap
    {pSBx, sMsGains},            // 31 s bx
    {pMidGain, sMsGains},        // 32 m gain
    {pSideGain, sMsGains},       // 33 s gain
    {pMidGain, sGains},          // 34 gain bipolar left
    {pSideGain, sGains},         // 35 gain bipolar right
    {pBoostL, sGains},           // 36 gain unipolar left
    {pBoostR, sGains},           // 37 gain unipolar right
    {pCutL, sGains},             // 38 -gain unipolar left
    {pCutR, sGains},             // 39 -gain unipolar right
    {pBipolar, sGains},          // 40 gain bipolar
    {pNegBipolar, sGains},       // 41 -gain bipolar
    {pNone, sHalfSumDiff},       // 42 ms encoding compensated
    {pNone, sSumDiff},           // 43 ms decoding compensated
    {pBoth, sGains},             // 44 gain bipolar b
    {pBothLow, sGains},          // 45 gain bipolar lo b
    {pBothHigh, sGains},         // 46 gain bipolar hi b
    {pGateZero, sGains},         // 47 gain bipolar 0 b
    {pLinearLow, sGains},        // 48 gain bipolar lo log
    {pMsDyns, sMsGains},         // 49 ms dyns
    {pMsDynsRev, sMsGains},      // 50 ms dyns rev
    {pSolo, sGains},             // 51 solo
    {pSoloGroup, sGains},        // 52 soloor
    {pBypass, sGains},           // 53 simple bypass
    {pSoloOne, sGains},          // 54 simple solo
    {pBypassedGain, sGains},     // 55 bypassed gain
};

}  // namespace

const char* const MtxrOps::kNames[MtxrOps::kCount] = {
    "dynamiceq",          "stereo link",          "simple compressor",    "mute left",
    "mute right",         "cross mute left",      "cross mute right",     "mono left",
    "mono right",         "dynamiceq mute left",  "dynamiceq mute right", "stereo phase flip",
    "stereo gain",        "stereo gain pad",      "stereo pan",           "pan",
    "spread",             "gain+",                "mono",                 "vorsek stereo pad",
    "ms stereo pan",      "ms pan",               "hold gain pad",        "ms hold gain pad",
    "ms encoding",        "ms decoding",          "ms swap encoding",     "ms swap decoding",
    "ms hold gain pad trim", "ms bx",             "swap",                 "s bx",
    "m gain",             "s gain",               "gain bipolar left",    "gain bipolar right",
    "gain unipolar left", "gain unipolar right",  "-gain unipolar left",  "-gain unipolar right",
    "gain bipolar",       "-gain bipolar",        "ms encoding compensated", "ms decoding compensated",
    "gain bipolar b",     "gain bipolar lo b",    "gain bipolar hi b",    "gain bipolar 0 b",
    "gain bipolar lo log", "ms dyns",             "ms dyns rev",          "solo",
    "soloor",             "simple bypass",        "simple solo",          "bypassed gain",
};

// Each entry gets the same text for both of its names.
CoreHndl<CoreMtxr> MtxrOps::make() {
  CoreHndl<CoreMtxr> reg(new CoreMtxr(kCount));
  for (int32_t i = 0; i < kCount; ++i) {
    const CoreStrg name(kNames[i]);
    *reg->entries.at(static_cast<uint32_t>(i)) =
        CoreHndl<CoreNfun>(new CoreNfun(name, name, kOpRows[i].parm, kOpRows[i].smpl));
  }
  return reg;
}

// The negated comparison also catches NaN; subnormal and infinite inputs fail the class test and
// give the floor too. 0.5 gives about -6.02.
double MtxrOps::db(double x) noexcept {
  if (!(x > 0.0) || std::fpclassify(x) != FP_NORMAL) return kFloorDb;
  return std::max(kFloorDb, 20.0 * std::log10(x));
}

// The slope changes from 2 to 3 where y reaches 1; db(y) is 0 there, so the curve has no jump. x =
// 1 gives about 12 dB, a factor near 3.98.
double MtxrOps::padgn(double x) noexcept {
  const double y = 1.5848931924611136 * x;
  const double k = y >= 1.0 ? 3.0 : 2.0;
  return gain(k * db(y) - 0.010657352643109543);
}

// Mirrored in decibels about a = 0.5: with b = 0.5, a = 0, 0.5 and 1 give 0.5, 1 and 2.
double MtxrOps::bipgn(double a, double b) noexcept { return gain((1.0 - 2.0 * a) * db(b)); }
// Starts at 1 for a = 0 and reaches 1 / b at a = 1, whereas unicut reaches b itself.
double MtxrOps::unign(double a, double b) noexcept { return gain(-a * db(b)); }
double MtxrOps::unicut(double a, double b) noexcept { return gain(a * db(b)); }
