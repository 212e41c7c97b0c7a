/*
 * Shapes samples through a selectable transfer curve, either by evaluating it directly or through
 * an antialiased table of it. Configuration picks the curve and gains, and then updte turns the
 * four control values into threshold, scale and curve parameters. Each sample goes through crvev,
 * which uses the table once one has been built and otherwise calls shape. The table is made by
 * probing shape itself, so it reflects the settings of that moment and is rebuilt when a control
 * moves while tabulation is on.
 */
#include "engine/dsp/CoreClpc.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Denormal.h"

namespace {

const CoreStrg kUnit("-");

// dbfl: 20 log10 v with the floor of -192.64 dB (also for v <= 0).
double dbfl(double v) noexcept { return v > 0.0 ? std::max(-192.64, 20.0 * std::log10(v)) : -192.64; }

double sgn(double v) noexcept { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

CoreHndl<ModInput> mkvar(const CoreStrg& nm, const CoreStrg& base, const CoreHndl<ModInputs>& sources) {
  return sources->input(nm, CoreStrg(), kUnit, -1.0, 1.0, base);
}

}  // namespace

// The sources handle must be valid, since the four inputs are requested from it here; an empty
// shaper registry handle is tolerated by confg.
CoreClpc::CoreClpc(const CoreStrg& base, CoreHndl<ShaperTable> shp, CoreHndl<ModInputs> src)
    : name(base),
      tname(base + CoreStrg("_T")),
      aname(base + CoreStrg("_A")),
      bname(base + CoreStrg("_B")),
      sources(src),
      shapers(shp) {
  vT = mkvar(tname, base, sources);
  vK = mkvar(kname, base, sources);
  vA = mkvar(aname, base, sources);
  vB = mkvar(bname, base, sources);
  parms.curve = CoreHndl<CorePwlc>(new CorePwlc());
}

// Drops the user curve pointer without freeing it.
void CoreClpc::clear() {
  configured = 0;
  parms.ready = 0;
  user = nullptr;
  adaa_.reset();
  tabok_ = false;
}

// A newly attached waveshaper has not been loaded from this curve, so samples use the direct
// formula until tabul succeeds.
void CoreClpc::attch(CoreHndl<CoreAdaa> shp) {
  adaa_ = shp;
  tabok_ = false;
}

void CoreClpc::confg(const CoreStrg& srcT, const CoreStrg& srcK, const CoreStrg& srcA, const CoreStrg& srcB,
                     const CoreStrg& shpname, double ingaindb, double ceildb, bool unf, const UserCurve* usr,
                     int32_t asy, int32_t mod, int32_t cht, bool trk, double gdb) {
  configured = 1;
  vT->setsr(srcT, -1.0, 1.0);
  vK->setsr(srcK, -1.0, 1.0);
  vA->setsr(srcA, -1.0, 1.0);
  vB->setsr(srcB, -1.0, 1.0);

  // The last entry of that name, entry 0 when none matches; none at all in
  // an empty registry (the curve then passes its input).
  shaper = ShaperTable::Shaper();
  if (shapers.valid()) shapers->pick(shpname, shaper);
  shname = shaper.name;

  // Forgetting the last values makes the updvr call at the end recompute everything. That call
  // must stay last, as it uses the shaper and input gain set here.
  lastT = lastK = lastA = lastB = kUnset;

  gi = std::pow(10.0, 0.05 * flushd(ingaindb));
  rgi = 1.0 / gi;
  ceil = std::pow(10.0, 0.05 * ceildb);
  // The ceiling is a linear level and works only below 2.0: 6 dB gives 1.995 and is on, 7 dB gives
  // 2.24 and is off.
  ceilon = ceil > 0.0 && ceil < 2.0;
  const double g = flushd(gdb);
  // The two gains are reciprocal, so gdb moves the signal along the curve without changing the
  // level of samples the curve leaves alone.
  pregain = std::pow(10.0, -0.05 * g);
  postgain = std::pow(10.0, 0.05 * g);

  unfold = unf;
  track = trk;
  user = usr;
  asym = asy;
  mode = mod;
  chtype = cht;
  mintrk = 1.0;
  parms.ready = 0;
  tabulated = 0;
  updvr();
}

void CoreClpc::updvr() { updte(vT->value(), vK->value(), vA->value(), vB->value()); }

void CoreClpc::updte(double a, double b, double c, double d) {
  bool changed = false;
  if (c != lastA || d != lastB) {
    lastA = c;
    lastB = d;
    parms.a = flushd((c + 1.0) / 2.0);
    parms.b = flushd((d + 1.0) / 2.0);
    if (shaper.init != nullptr) shaper.init(&parms, a, b);
    changed = true;
  }
  if (a != lastT || b != lastK) {
    lastT = a;
    lastK = b;
    T = flushd((a + 1.0) / 2.0);
    parms.thr = T;
    const double K = flushd((b + 1.0) / 2.0);
    const double m = flushd(dbfl(T) - dbfl(K));
    // In effect u = T / K - T. Controls at 0 give T = K = 0.5, so u = 1 - 0.5 = 0.5. K = 1 makes u
    // zero, and the replacement by 1 keeps ru and giu finite.
    u = std::pow(10.0, 0.05 * m) - T;
    if (u == 0.0) u = 1.0;
    ru = 1.0 / u;
    giu = gi / u;
    ugi = u / gi;
    changed = true;
  }
  if (tabulated && (changed || force)) tabul();
}

double CoreClpc::xfer(double v) noexcept {
  return shaper.xfer != nullptr ? shaper.xfer(&parms, v) : v;
}

// Returns the input untouched on the channel that chtype excludes. Otherwise the mode decides how
// the sample is scaled before and after xfer, and where the ceiling applies.
double CoreClpc::shape(double x0, int32_t a, int32_t channel) noexcept {
  if ((chtype == 1 && channel == 1) || (chtype == 2 && channel == 0)) return x0;
  double x = x0;
  switch (mode) {
    case kAboveThreshold: {
      double h = x * gi;
      // Only the part above T is curved. With gi = 1 and T = u = 0.5, an input of 0.8 calls
      // xfer(0.6) and the result s returns as 0.5 s + 0.5.
      if (std::fabs(h) >= T && T != 1.0) {
        const double s = xfer((std::fabs(h) - T) * ru);
        h = sgn(h) * (s * u + T) * rgi;
        if (ceilon) {
          // Unfold reflects the overshoot back below the ceiling: with a ceiling of 0.8, 1.0
          // becomes 0.6 and -1.0 becomes -0.6.
          if (unfold) {
            if (h > ceil) {
              h = 2.0 * ceil - h;
            } else if (h < -ceil) {
              h = -h - 2.0 * ceil;
            }
          } else {
            h = std::clamp(h, -ceil, ceil);
          }
        }
        x = h;
      }
      break;
    }
    case kCurve:
      parms.seg = a;
      x = xfer(x);
      break;
    case kMagnitude: {
      const double g = x * giu;
      double s = xfer(std::fabs(g));
      // Here the ceiling limits the curve's output before ugi rescales it, unlike the threshold
      // mode, which limits the final level.
      if (ceilon) s = std::min(ceil, s);
      x = sgn(g) * ugi * s;
      break;
    }
    case kSigned: {
      // The curve receives the sign too, so it may treat the two polarities differently.
      double s = xfer(x * giu);
      if (ceilon) s = std::clamp(s, -ceil, ceil);
      x = s * ugi;
      break;
    }
    default:
      break;
  }
  // Restores the input for one polarity: asym 1 leaves positive samples unshaped, asym 2 negative
  // ones.
  if (x0 != 0.0 && ((asym == 1 && x0 >= 0.0) || (asym == 2 && x0 <= 0.0))) x = x0;
  return x;
}

void CoreClpc::crvev(double* value, int32_t a, int32_t channel, bool direct) noexcept {
  const double x0 = *value;
  // Table output returns early, so mintrk follows only directly evaluated samples.
  if (tabulated && !direct && tabok_) {
    *value = adaa_->tick_(channel, x0, nullptr);
    return;
  }
  const double x = shape(x0, a, channel);
  // Skips inputs too small for a meaningful ratio. Shaping 0.8 to 0.4 gives 0.5; mintrk starts at
  // 1, so only reductions register.
  if (track && std::fabs(x0) >= 2e-148) {
    const double r = x / x0;
    if (r > 0.0) mintrk = std::min(mintrk, r);
  }
  *value = x;
}

void CoreClpc::procs(double* const chans[2], int32_t n) noexcept {
  for (int32_t i = 0; i < 2; ++i) {
    double* p = chans[i];
    if (p == nullptr) continue;
    for (int32_t k = 0; k < n; ++k) {
      double x = p[k] * pregain;
      crvev(&x, 0, i, false);
      p[k] = x * postgain;
    }
  }
}

void CoreClpc::procn(double* const chans[2], int32_t n) noexcept {
  for (int32_t i = 0; i < 2; ++i) {
    double* p = chans[i];
    if (p == nullptr) continue;
    for (int32_t k = 0; k < n; ++k) crvev(&p[k], 0, i, false);
  }
}

void clpcback(void* engine, double* value, int32_t channel) noexcept {
  CoreClpc* c = static_cast<CoreClpc*>(engine);
  double x = *value * c->pregain;
  c->crvev(&x, 0, channel, false);
  x *= c->postgain;
  // Magnitudes above 1 become their reciprocal with the sign kept: 1.25 gives 0.8 and -2 gives
  // -0.5.
  if (c->unfold && std::fabs(x) > 1.0) x = (x > 0.0 ? 1.0 : -1.0) / std::fabs(x);
  *value = x;
}

// Call after confg, which stores the user curve but also resets ready and mode. If the build
// fails, the mode stays as it was.
void CoreClpc::setpw() {
  if (user != nullptr && parms.curve.valid() && parms.curve->build(user)) {
    parms.ready = 1;
    mode = kCurve;
  } else {
    parms.ready = 0;
  }
}

double CoreClpc::curvedb(double l) noexcept {
  // The table describes the curve alone: channel 0, no gain tracking.
  const double y = shape(std::pow(10.0, l / 20.0), 0, 0);
  // Zero and negative outputs have no level, so they get a finite floor instead of a NaN or
  // infinity.
  return y < 1e-50 ? -1000.0 : 20.0 * std::log10(std::fabs(y));
}

void CoreClpc::tabul() {
  if (!adaa_.valid()) return;
  // A step or tolerance that is not positive would never advance.
  if (!(tscan > 0.0) || !(ttol > 0.0) || !std::isfinite(tstart) || !std::isfinite(tend)) return;
  // Bounds both loops and the integer conversion below before any work is done.
  if ((tend - tstart) / tscan > kMaxPoints || (tend - tstart) / ttol > kMaxPoints) return;

  // a. Scan for the first level where the curve departs from the identity.
  // Levels are counted from the start so that a tiny step cannot stall.
  double dep = 0.0;
  for (int64_t k = 0;; ++k) {
    const double l = tstart + static_cast<double>(k) * tscan;
    if (!(l < tend)) break;
    if (std::fabs(curvedb(l) - l) > ttol) {
      dep = l;
      break;
    }
  }

  // b. Table from one scan step below the departure, in tolerance steps,
  // ending where the curve has gone flat.
  const double o0 = dep - tscan;
  // For a departure at -12 dB, tscan 1, ttol 0.5 and tend 12, o0 is -13 and most is 50 + 2 = 52.
  const int64_t most = static_cast<int64_t>((tend - o0) / ttol) + 2;
  if (most < 2 || most > kMaxPoints) return;
  // The lists only grow, so they may be longer than the current curve; n, not their count, marks
  // the valid points.
  if (levels_.count() < static_cast<uint32_t>(most)) {
    levels_.resize(static_cast<uint32_t>(most));
    gains_.resize(static_cast<uint32_t>(most));
  }
  uint32_t n = 0;
  double prev = dep;
  for (int64_t k = 0; n < static_cast<uint32_t>(most); ++k) {
    const double o = o0 + static_cast<double>(k) * ttol;
    if (!(o < tend)) break;
    const double y = curvedb(o);
    // Two equal outputs mean the curve is flat, as under a hard ceiling. The waveshaper continues
    // flat above its last level, so further points add nothing.
    if (y == prev) break;
    *levels_.at(n) = o;
    *gains_.at(n) = y;
    ++n;
    prev = y;
  }
  // c. The first point carries no gain. Fewer than 2 points make no table:
  // the previous one stays.
  if (n < 2) return;
  *gains_.at(0) = *levels_.at(0);
  // d. The waveshaper reads gains: output level minus input level.
  for (uint32_t i = 0; i < n; ++i) *gains_.at(i) -= *levels_.at(i);
  if (adaa_->tabln(CoreAdaa::kBoth, levels_.at(0), gains_.at(0), n)) tabok_ = true;
}
