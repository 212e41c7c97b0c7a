// CoreDynx: the gain-curve set, its morph, the raw-compressor update and the
// curve-driven raw compressor loops.
#include <algorithm>
#include <cmath>

#include "engine/blocks/CoreDynx.h"
#include "engine/runtime/ListUtil.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/TableUtil.h"

namespace {

double valueAt(const CoreVect<double>& t, double x) {
  // An empty table is passed as a null pointer with count 0, so at(0) is not called on a list that
  // has no first element.
  return tablerp(t.count() > 0 ? t.at(0) : nullptr, static_cast<int>(t.count()), x);
}
double elem(const CoreVect<double>& t, uint32_t i, double def) { return i < t.count() ? *t.at(i) : def; }
// largest: the largest value of a table, 0 when it is empty or negative.
double largest(const CoreVect<double>& t) {
  double m = 0.0;
  for (uint32_t i = 0; i < t.count(); ++i) m = std::max(m, *t.at(i));
  return m;
}
double curveNonneg(double v) { return v > 0.0 ? v : 0.0; }  // NaN counts as 0 too

// A curve text as one gain per breakpoint: padded with its last value, flat
// 0 dB when empty or "NULL".
void curveValues(const CoreStrg& text, uint32_t n, CoreVect<double>& out) {
  CoreVect<double> e;
  if (!(text == CoreStrg("NULL"))) numlist(text, e);
  out.resize(n);
  const uint32_t have = e.count();
  // The have == 0 test comes first because have - 1 would wrap for an empty list. With text
  // "-3;-6" and n = 4 the result is -3, -6, -6, -6.
  for (uint32_t k = 0; k < n; ++k) *out.at(k) = have == 0 ? 0.0 : *e.at(std::min(k, have - 1));
}

}  // namespace

// Builds the tables that every curve reader shares: 17 grid, 18 working curve, 20 slopes, with
// cur(19) as grid points per dB and cur(21) as threshold offset. It must run after the
// configuration call, because it reads curvescale, ceilext, hold, groups, rate and the hold
// tables, and cfclp empties all the tables.
void CoreDynx::setcv(const CoreStrg& breakpoints, const CoreVect<CoreStrg>& texts, const CoreStrg& offsets,
                     const CoreStrg& positions, Scope sc, uint8_t c, uint8_t d) {
  if (tables.count() < static_cast<uint32_t>(kSlots)) {
    tables.resize(kSlots);
    current.resize(kSlots);
  }
  scope = sc;
  optc = c;
  optd = d;
  CoreVect<double>& bp = table(14);
  bp.clear();
  numlist(breakpoints, bp);
  CoreVect<double>& off = table(16);
  off.clear();
  numlist(offsets, off);
  // Without breakpoints the grid is the single level 0 dB.
  if (bp.count() == 0) {
    bp.resize(1);
    *bp.at(0) = 0.0;
  }
  const uint32_t n = bp.count();
  const double lo = *bp.at(0), hi = *bp.at(n - 1);
  CoreVect<double>& grid = table(17);
  grid.resize(n);
  // The grid has as many points as there are breakpoints, but evenly spaced: breakpoints -60, -20,
  // 0 give the grid -60, -30, 0 and a step factor cur(19) of 2 / 60 points per dB.
  for (uint32_t k = 0; k < n; ++k) *grid.at(k) = n > 1 ? lo + k * (hi - lo) / (n - 1) : lo;
  // One point or equal ends: no step (tabuni then reads the first value).
  cur(19) = n > 1 && hi != lo ? (n - 1) / (hi - lo) : 0.0;

  const uint32_t m = texts.count();
  CoreVect<double>& pos = table(22);
  pos.clear();
  if (positions == CoreStrg("NULL")) {
    pos.resize(m);
    // Three curves get the positions 0, 0.5 and 1; a single curve gets 0, which avoids dividing by
    // m - 1 = 0.
    for (uint32_t k = 0; k < m; ++k) *pos.at(k) = m > 1 ? static_cast<double>(k) / (m - 1) : 0.0;
  } else {
    numlist(positions, pos);
  }
  ncurves = static_cast<int32_t>(std::min(m, pos.count()));

  curves.clear();
  // At least one curve is made, flat at 0 dB when no text was given, so that the copy from curve 0
  // into the working curve below has a source.
  curves.resize(std::max(m, 1u));
  CoreVect<double> e;
  for (uint32_t k = 0; k < std::max(m, 1u); ++k) {
    curveValues(k < m ? *texts.at(k) : CoreStrg("NULL"), n, e);
    CoreVect<double>& out = *curves.at(k);
    out.resize(n);
    for (uint32_t j = 0; j < n; ++j) {
      const double g = *grid.at(j);
      // Finds the first breakpoint not below the grid level, which relies on the breakpoints
      // ascending. For breakpoints -60, -20, 0 with gains 0, -10, -20, grid level -30 stops at i =
      // 1 and gives 0 + 30 / 40 * -10 = -7.5 dB.
      uint32_t i = 0;
      while (i < n && *bp.at(i) < g) ++i;
      double v;
      if (i == 0) {
        v = *e.at(0);
      } else if (i >= n) {
        v = *e.at(n - 1);
      } else {
        const double b0 = *bp.at(i - 1), b1 = *bp.at(i);
        // Equal breakpoints have no span: the later value holds.
        v = b1 != b0 ? *e.at(i - 1) + (g - b0) / (b1 - b0) * (*e.at(i) - *e.at(i - 1)) : *e.at(i);
      }
      *out.at(j) = v;
    }
  }
  CoreVect<double>& work = table(18);
  work.resize(n);
  // Curve 0 is the working curve until mrpcv blends another one in; with fewer than two usable
  // curves mrpcv returns at once and this copy stays in use.
  for (uint32_t j = 0; j < n; ++j) *work.at(j) = *curves.at(0)->at(j);
  table(20).resize(n > 1 ? n - 1 : 0);
  table(21).resize(1);
  cur(21) = elem(off, 0, 0.0);
  slopes();
  if (curvescale) {
    // updcl rebuilds the scaled working curve from this copy on each update; scaling table 18 in
    // place would multiply the factor in again every time.
    CoreVect<double>& unscaled = table(48);
    unscaled.resize(n);
    for (uint32_t j = 0; j < n; ++j) *unscaled.at(j) = *work.at(j);
  }
  // The truncated copies for the scope and the shaper (filled by updcl).
  table(58).resize(n);
  table(59).resize(n);
  cur(53) = 0.0;
  if (scope.valid()) {
    scope.reset(scope.ctx, 2);
    cur(53) = *grid.at(n - 1);
    // The scope gets the grid shifted so that its top level sits at 0, and cur(53) keeps the
    // shift: a grid from -60 to 6 is drawn from -66 to 0.
    CoreVect<double> shifted(n);
    for (uint32_t j = 0; j < n; ++j) *shifted.at(j) = *grid.at(j) - cur(53);
    scope.write(scope.ctx, 0, shifted.at(0), static_cast<int32_t>(n));
  }
  if (ceilext) cur(54) = *grid.at(n - 1);
  // The delay-mix hold lines get their longest delay now, so updates only
  // shorten them.
  if (hold && groups[5]) {
    // Mirrors the products updrc forms for the attack hold: time in ms, times its factor, times
    // the delay-mix factor. Factors below 1 count as 1, so the line also covers the unscaled time.
    // For example 10 ms with factor 2 at 48000 Hz needs 960 samples, and the cap of 1e7 bounds the
    // allocation.
    const double longest = largest(table(32)) * std::max(1.0, largest(table(33))) * std::max(1.0, largest(table(45)));
    const double cap = std::min(rate * longest * 0.001, 1e7);
    // Lines are made for the detectors that exist at this point; rawDetectors leaves the delay mix
    // off for a detector without a line.
    for (int32_t i = 0; i < ndet_; ++i) {
      CoreDenv& dt = det(i);
      dt.dline = CoreHndl<CoreDlym>(new CoreDlym(pool, 1));
      dt.dline->setdl(static_cast<int32_t>(cap) + 1);
    }
  }
}

// Must run after each change of table 18, since curvedb and the block loops combine the curve
// values with these slopes, and prawc also relies on flatg and flatx. A segment whose ends
// coincide gets slope 0 instead of a division by zero.
void CoreDynx::slopes() noexcept {
  const CoreVect<double>& grid = table(17);
  const CoreVect<double>& work = table(18);
  CoreVect<double>& s = table(20);
  for (uint32_t j = 0; j < s.count() && j + 1 < work.count() && j + 1 < grid.count(); ++j) {
    const double dx = *grid.at(j + 1) - *grid.at(j);
    *s.at(j) = dx != 0.0 ? (*work.at(j + 1) - *work.at(j)) / dx : 0.0;
  }
  // The flat start: the curve keeps its first value up to flatx (dB).
  flatg = work.count() > 0 ? *work.at(0) : 0.0;
  // Walks over the leading values that equal the first one. Curve values 0, 0, -5 on grid -60,
  // -30, 0 stop at j = 1, so flatx becomes -30.
  uint32_t j = 0;
  while (j + 1 < work.count() && *work.at(j + 1) == flatg) ++j;
  // A curve that is constant throughout gets an infinite flatx, so prawc treats every finite
  // detector level as lying on the flat part.
  flatx = work.count() > 0 && j + 1 >= work.count() ? HUGE_VAL : grid.count() > j ? *grid.at(j) : -HUGE_VAL;
}

void CoreDynx::mrpcv(double x) noexcept {
  // A single curve needs no blend: the copy made by setcv and its offset stay in place.
  if (ncurves < 2 || tables.count() == 0) return;
  const CoreVect<double>& P = table(22);
  const int32_t m = ncurves;
  // The search stops at m - 2 so that i + 1 remains a valid curve, which is also why positions
  // past the end extrapolate from the last pair. With positions 0, 0.5, 1 and x = 0.75 it ends at
  // i = 1 and f = 0.5. The positions must ascend for this to find the enclosing pair.
  int32_t i = 0;
  while (i < m - 2 && !(x < *P.at(static_cast<uint32_t>(i + 1)))) ++i;
  const double p0 = *P.at(static_cast<uint32_t>(i)), p1 = *P.at(static_cast<uint32_t>(i + 1));
  double f = p1 != p0 ? (x - p0) / (p1 - p0) : 0.0;
  // A NaN control or an overflowing quotient falls back to the lower curve of the pair, so no
  // non-finite value gets into the working curve through f.
  if (!std::isfinite(f)) f = 0.0;
  const CoreVect<double>& off = table(16);
  cur(21) = f * elem(off, static_cast<uint32_t>(i + 1), 0.0) + (1.0 - f) * elem(off, static_cast<uint32_t>(i), 0.0);
  const CoreVect<double>& a = *curves.at(static_cast<uint32_t>(i));
  const CoreVect<double>& b = *curves.at(static_cast<uint32_t>(i + 1));
  CoreVect<double>& work = table(18);
  // Values can be blended index by index because setcv resampled all the curves onto the same
  // grid. The slopes then have to be renewed.
  for (uint32_t j = 0; j < work.count(); ++j) *work.at(j) = (1.0 - f) * *a.at(j) + f * *b.at(j);
  slopes();
}

double CoreDynx::curvedb(double x) noexcept { return tabuni(table(17), cur(19), table(18), table(20), x); }

// Copies the current values into every detector. The caller must have finished slots 0, 2, 3, 32,
// 34, 37, 42 and 46 first, because the coefficients and hold lengths are derived from them here.
void CoreDynx::rawDetectors() noexcept {
  // The rate is reduced to a whole number of Hz; a zero, negative or NaN rate becomes 0, and the
  // upper bound keeps the cast defined.
  const double r = static_cast<double>(rate > 0.0 ? static_cast<int32_t>(std::min(rate, 2147483647.0)) : 0);
  for (int32_t i = 0; i < ndet_; ++i) {
    CoreDenv& d = det(i);
    d.rate = r;
    d.peak = rms ? 0 : 1;
    d.tscale = tscale;
    d.hold = hold;
    d.lsflag = groups[3];
    d.lscale = groups[3] ? lin(cur(42)) : 1.0;
    // The exponent overrides the peak choice made from rms above: 1 sets peak, 2 leaves both peak
    // and expmode at 0, and another value such as 1.5 sets expmode.
    if (groups[1]) {
      d.p = cur(37);
      d.pinv = 1.0 / cur(37);
      d.peak = cur(37) == 1.0 ? 1 : 0;
      d.expmode = cur(37) != 1.0 && cur(37) != 2.0 ? 1 : 0;
    } else {
      d.expmode = 0;
    }
    // Time in ms times weight times rate gives the time in samples: 10 ms with weight 1 at 48000
    // Hz is 480. Negative or NaN products become 0 before tcoef sees them.
    d.attack = CoreDenv::tcoef(r * curveNonneg(cur(2) * d.aweight) * 0.001);
    d.release = CoreDenv::tcoef(r * curveNonneg(cur(3) * d.rweight) * 0.001);
    // Cleared on each update, so the delay mix ends as soon as cur(46) returns to 0.
    d.dmix = 0;
    if (!hold) continue;
    d.hatks = r * curveNonneg(cur(32)) * 0.001;
    d.hrels = r * curveNonneg(cur(34)) * 0.001;
    d.hatk = static_cast<int32_t>(std::min(d.hatks, 2147483647.0));
    d.hrel = static_cast<int32_t>(std::min(d.hrels, 2147483647.0));
    d.hlength = holdlen;
    d.hthresh = lin(cur(0));
    d.hlpos = holdlen > 0 ? 1 : 0;
    if (groups[5] && cur(46) != 0.0 && d.dline.valid()) {
      // The line was given its longest delay at configuration: no growth here.
      d.dmix = 1;
      d.dmt = cur(46);
      d.dmt1 = 1.0 - cur(46);
      // With the delay mix the attack hold is realised as the line's delay, limited to the length
      // reserved by setcv. The detector's own attack hold is zeroed afterwards, so the time does
      // not apply twice; the line must be set before hatk is cleared.
      d.dline->setdl(std::min(d.hatk, d.dline->largest()));
      d.hatk = 0;
      d.hatks = 0.0;
    }
  }
}

void CoreDynx::updrc(const double* c) noexcept {
  // current is tested first because table(17) needs the slot list to exist. An empty grid means
  // setcv has not run, and the curve code below reads grid.at(0).
  if (current.count() == 0 || table(17).count() == 0) return;
  cur(0) = valueAt(table(0), c[0]);
  // The linear inverse of the threshold, so -20 dB gives 10. It is taken before the offsets of
  // groups[3] are added to cur(0).
  invthresh = std::pow(10.0, -cur(0) / 20.0);
  // Controls 2 to 7 feed these slots in this order.
  static constexpr int32_t kSlot[6] = {2, 3, 6, 7, 8, 9};
  for (int k = 0; k < 6; ++k) cur(kSlot[k]) = valueAt(table(kSlot[k]), c[2 + k]);
  cur(10) = tabnear(table(10), c[9]);
  cur(25) = valueAt(table(25), c[10]);
  cur(29) = tabnear(table(29), c[25]);
  listen = static_cast<int32_t>(cur(10));
  curvemode = static_cast<int32_t>(cur(29));
  if (hold) {
    // Slots 32 and 34 are read afresh before being multiplied by their factors, so repeated
    // updates do not compound.
    for (int32_t k = 0; k < 4; ++k) cur(32 + k) = valueAt(table(32 + k), c[12 + k]);
    cur(32) = cur(33) * cur(32);
    cur(34) = cur(35) * cur(34);
  }
  if (groups[1]) cur(37) = valueAt(table(37), c[17]);
  if (groups[2]) {
    cur(38) = valueAt(table(38), c[18]);
    CoreVect<double>& t = table(39);
    // The control replaces the middle entry of a three-entry table 39, while its two ends keep
    // their configured values.
    if (t.count() == 3) *t.at(1) = cur(38);
  }
  if (groups[3]) {
    cur(40) = valueAt(table(40), c[19]);
    cur(41) = valueAt(table(41), c[20]);
    cur(42) = valueAt(table(42), c[21]);
    // cur(0) was reloaded from its table at the top of this update, so the offsets do not pile up
    // from one call to the next.
    cur(0) = cur(0) + cur(40) + cur(41);
  }
  if (msOn) msUpdate(c[22]);
  if (groups[4]) {
    cur(43) = valueAt(table(43), c[23]);
    cur(44) = valueAt(table(44), c[23]);
    // One control drives both slots. cur(43) is the blend between sum and maximum, and cur(44)
    // scales the sum part: 0.25 and 2 give the weights 0.5 for the sum and 0.75 for the maximum in
    // detectRaw.
    const double o = std::clamp(cur(43), 0.0, 1.0);
    parw[0] = cur(44) * o;
    parw[1] = 1.0 - o;
  }
  if (groups[5]) {
    cur(45) = valueAt(table(45), c[24]);
    cur(46) = valueAt(table(46), c[24]);
    // This has to precede rawDetectors, which turns cur(32) into the line's delay.
    if (cur(46) != 0.0) cur(32) = cur(45) * cur(32);
  }
  makeup = lin(cur(6));
  outgain = lin(cur(25));
  mix = cur(7) * 0.01;
  dry = 1.0 - mix;
  if (ramp.valid() && delay.valid()) {
    // Converts ms to samples, 5 ms at 48000 Hz being 240. The ramp length is held within both the
    // delay's length and the ramp's own maximum, so the gain change does not start earlier than
    // the delayed audio can follow. NaN becomes 0.
    double x = cur(9) * rate * 0.001;
    if (!(x > 0.0)) x = 0.0;
    x = std::min(x, static_cast<double>(delay->delay()));
    ramp->ramp(std::min(static_cast<int32_t>(x), ramp->maximum()));
  }
  if (hpf.valid()) hpf->setfc(cur(8), 0.0, rate, order);
  // Balance 0 weighs both rows by 0.5; 1 leaves row A alone and -1 row B alone.
  w1 = (c[8] + 1.0) * 0.5;
  w2 = (1.0 - c[8]) * 0.5;
  // Restarts the gain meters; the block loops then keep the extremes reached since this update.
  maxgain = mingain = 1.0;
  if (agmode == 2) agfixed = c[11] * 10000000000.0;
  // The morph comes before the makeup limit of curve mode 1 and the scope write below, as both
  // read the working curve and cur(21).
  mrpcv(c[1]);
  rawDetectors();
  if (groups[0]) {
    cur(36) = valueAt(table(36), c[16]);
    for (int32_t i = 1; i < ndet_; ++i) det(i).gain = cur(36);
    if (ndet_ > 0) {
      CoreDenv& d0 = det(0);
      // detectRaw multiplies by weight and gain, so detector 0 ends up with the effective weight
      // (1 - cur(36)) * (1 - w0) + w0. With w0 = 0.25, cur(36) = 1 gives gain 1 and weight 0.25,
      // while cur(36) = 0 gives gain 4 and weight 1, with the other detectors at gain 0.
      const double w0 = d0.eweight;
      // A detector of weight 0 adds nothing whatever its gain.
      d0.gain = w0 != 0.0 ? ((1.0 - cur(36)) * (1.0 - w0) + w0) / w0 : 1.0;
    }
  }
  // Curve mode 1 lowers the makeup where the curve would lift levels too far. Y is the curve level
  // that belongs to a 0 dB input, and Z starts as the gain needed to bring that input's output to
  // 0 dB.
  if (curvemode == 1) {
    const CoreVect<double>& grid = table(17);
    const CoreVect<double>& work = table(18);
    const uint32_t n = grid.count();
    const double Y = cur(21) - cur(0);
    double Z = -curvedb(Y);
    uint32_t a = 0;
    if (Y <= *grid.at(0)) {
      a = 0;
    } else if (Y >= *grid.at(n - 1)) {
      a = n - 1;
    } else {
      a = std::min(static_cast<uint32_t>(std::floor((Y - *grid.at(0)) * cur(19))), n - 1);
    }
    // Checks grid point a and every point below it, since a lower input may come out louder than a
    // higher one. The smallest headroom wins, and a positive Z leaves the makeup alone. With Y = 0
    // and a top grid point at 0 dB with gain +3, Z becomes -3.
    for (uint32_t j = a + 1; j-- > 0;) Z = std::min(Z, *grid.at(a) - (*grid.at(j) + *work.at(j)));
    if (Z < 0.0) makeup *= lin(Z);
  }
  if (scope.valid()) scope.write(scope.ctx, 1, table(18).at(0), static_cast<int32_t>(table(18).count()));
}

// detectRaw: weighted maximum of the detectors (each times its gain), or the
// parallel blend of their weighted sum and maximum.
double CoreDynx::detectRaw(double x) noexcept {
  double d = 0.0;
  if (groups[4]) {
    double sum = 0.0, top = 0.0;
    for (int32_t j = 0; j < ndet_; ++j) {
      CoreDenv& e = **dets_.at(static_cast<uint32_t>(j));
      // Every detector is ticked on each sample, whichever one wins, so that all of their states
      // keep up with the signal.
      e.parallel = e.tick_(x);
      // The sum takes weights without gains, the maximum takes both. Weighted levels 0.4 and 0.2
      // with gain 1 and blend weights 0.5 and 0.5 give 0.6 * 0.5 + 0.4 * 0.5 = 0.5.
      sum += e.parallel * e.eweight;
      top = std::max(top, e.parallel * e.eweight * e.gain);
    }
    return sum * parw[0] + top * parw[1];
  }
  for (int32_t j = 0; j < ndet_; ++j) {
    CoreDenv& e = **dets_.at(static_cast<uint32_t>(j));
    d = std::max(d, e.tick_(x) * e.eweight * e.gain);
  }
  return d;
}

// Call it once per sample, since it advances the smoother. The gain is divided by its own smoothed
// value: when g and the smoother both stand at 0.5, the factor is 2 and the result 1. A smoothed
// value that is not positive gives factor 1.
double CoreDynx::autogainOf(double g) noexcept {
  if (!autogain) return g;
  if (agmode == 2) return g * agfixed;
  const double F = smoother.tick_(g);
  agfixed = F > 0.0 ? 1.0 / F : 1.0;
  return g * agfixed;
}

void CoreDynx::msUpdate(double control) noexcept {
  cur(27) = valueAt(table(27), control);
  // Maps a balance of -1..1 to 0..1. The isnormal test turns NaN, infinity and denormals into 0,
  // along with 0 itself.
  double P = (cur(27) + 1.0) * 0.5;
  if (!std::isnormal(P)) P = 0.0;
  msActive = P != 0.5 ? 1 : 0;
  // msw[0] and msw[1] weigh the processed sum and difference, msw[2] and msw[3] the parts that
  // bypass processing; msw[0] + msw[2] and msw[1] + msw[3] are both 1. P = 0.75 gives 0.5, 1, 0.5,
  // 0. At P = 0.5 nothing bypasses, so msActive is 0 and the loops skip the split.
  if (P <= 0.5) {
    msw[0] = 1.0, msw[1] = 2.0 * P, msw[2] = 0.0, msw[3] = 1.0 - 2.0 * P;
  } else {
    msw[0] = 1.0 - (P - 0.5) * 2.0, msw[1] = 1.0, msw[2] = (P - 0.5) * 2.0, msw[3] = 0.0;
  }
}

void CoreDynx::msSplit(double* const* ch, int32_t i, double& r0, double& r1) noexcept {
  // Both combinations are taken before either row is overwritten. As the weights are
  // complementary, ch[0] + r0 and ch[1] + r1 give back the original samples up to rounding when
  // nothing is processed in between.
  const double S = ch[0][i] + ch[1][i], D = ch[0][i] - ch[1][i];
  ch[0][i] = (D * msw[1] + S * msw[0]) * 0.5;
  ch[1][i] = (S * msw[0] - D * msw[1]) * 0.5;
  r0 = (D * msw[3] + S * msw[2]) * 0.5;
  r1 = (S * msw[2] - D * msw[3]) * 0.5;
}

void CoreDynx::prawc(double* const* in, double* const* ch, int32_t frames, int32_t A, int32_t dbase, int32_t obase,
                     int32_t B, int32_t n) noexcept {
  CoreIirf* f = hpf.get();
  CoreLkrp* rp = ramp.get();
  CoreDlym* dl = delay.get();
  // Without a sample the last detector level stored after the loop would be meaningless, hence the
  // frames test.
  if (dl == nullptr || rp == nullptr || n < 1 || table(17).count() == 0 || frames < 1) return;
  const bool split = msOn && msActive && dbase == 0;
  // The returned parts need their own delay channels; without them the
  // mid/side return is left out.
  const bool ret = msOn && msActive && dl->channels() >= obase + 2 * n;
  // off moves a detector level in dB onto the curve's axis: with threshold -20 and offset 0, a
  // level of -20 dB reads the curve at 0.
  const double off = cur(21) - cur(0), wet = makeup * mix;
  const CoreVect<double>&grid = table(17), &crv = table(18), &slp = table(20);
  const double q = cur(19);
  // Below this detector level the curve is at its flat start: no logarithm.
  const double flatd = lin(flatx - off) * (1.0 - 1e-9), flatdb = std::min(flatg, 0.0);
  // The uniform-grid read of tabuni, inline: the grid, curve and slope
  // tables agree in size (setcv made them so).
  const double* gx = grid.at(0);
  const double* gy = crv.at(0);
  const double* gs = slp.count() > 0 ? slp.at(0) : nullptr;
  const uint32_t last = grid.count() - 1;
  const double x0 = gx[0], xn = gx[last];
  const auto curveAt = [&](double x) {
    if (!(x > x0) || gs == nullptr) return gy[0];
    if (x >= xn) return gy[last];
    const double fi = std::floor((x - x0) * q);
    // The index is held to the last segment because rounding in the product could reach the final
    // point, which has no slope. On grid -60, -30, 0 the level -45 gives floor(0.5) = 0 and reads
    // 15 dB into the first segment.
    const uint32_t i = fi >= static_cast<double>(last - 1) ? last - 1 : fi > 0.0 ? static_cast<uint32_t>(fi) : 0;
    return gy[i] + (x - gx[i]) * gs[i];
  };
  double least = 0.0, d = 0.0;  // the block's lowest gain in dB; the last detector level
  for (int32_t i = 0; i < frames; ++i) {
    if (split) msSplit(ch, i, ch[4][i], ch[5][i]);
    double s = in[A][i];
    if (chmix) s = w2 * in[B][i] + w1 * in[A][i];
    const double h = f != nullptr ? f->tick_(s) : s;
    d = detectRaw(std::fabs(h));
    // The cap at 0 dB means the curve can lower the level here but not raise it; prawm is the loop
    // without that cap.
    const double e = d < flatd ? flatdb : std::min(curveAt(todb(d) + off), 0.0);
    least = std::min(least, e);
    const double g = autogainOf(rp->tickd(e));
    // The total gain for wet and dry together: g = 0.5 with makeup 2 and mix 0.5 gives 0.5 * 1 +
    // 0.5 = 1 before the output gain.
    const double k = (g * wet + dry) * outgain;
    for (int32_t c = 0; c < n; ++c) {
      double o;
      if (listen == kListenDetector) {
        // The detector signal goes through the same delay as the audio, so switching to this
        // listen mode keeps the timing.
        o = dl->tick_(c, h);
      } else {
        const double y = dl->tick_(c, ch[dbase + c][i]);
        switch (listen) {
          case kListenDelta: o = y * (1.0 - g * wet + dry) * outgain; break;
          case kListenPositive: o = y >= 0.0 ? y * k : y; break;
          case kListenNegative: o = y < 0.0 ? y * k : y; break;
          case kListenInput: o = y; break;
          default: o = y * k; break;
        }
      }
      ch[obase + c][i] = o;
    }
    // Mode 1 meters the total gain, mode 2 its inverse, so in mode 2 the lowest value marks the
    // largest boost: k = 2 counts as about -6 dB.
    if (metermode == 1) least = std::min(least, todb(k));
    if (metermode == 2) least = std::min(least, -todb(k));
    // The bypassed parts take delay channels of their own, so they line up with the processed
    // signal that was delayed for the lookahead.
    if (ret)
      for (int32_t c = 0; c < n; ++c) ch[obase + c][i] += dl->tick_(obase + n + c, ch[obase + 4 + c][i] * outgain);
  }
  // The minimum is collected in dB and converted once per block.
  mingain = std::min(mingain, lin(least));
  lastcurve = todb(d) + off;
}

void CoreDynx::prawm(double* const* in, double* const* ch, int32_t frames, int32_t A, int32_t drow, int32_t orow,
                     int32_t B) noexcept {
  raw1<0>(in, ch, frames, A, drow, orow, B);
}
void CoreDynx::prawf(double* const* in, double* const* ch, int32_t frames, int32_t A, int32_t drow, int32_t orow,
                     int32_t B) noexcept {
  raw1<1>(in, ch, frames, A, drow, orow, B);
}

// raw1: the one-channel loops: Mode 0 expands and compresses by the curve
// without a ramp; Mode 1 limits at the threshold and restores full scale.
template <int Mode>
void CoreDynx::raw1(double* const* in, double* const* ch, int32_t frames, int32_t A, int32_t drow, int32_t orow,
                    int32_t B) noexcept {
  CoreIirf* f = hpf.get();
  CoreLkrp* rp = ramp.get();
  CoreDlym* dl = delay.get();
  // Both modes require the ramp object, although only mode 1 ticks it.
  if (dl == nullptr || rp == nullptr || table(17).count() == 0) return;
  const bool split = msOn && msActive && drow == 0;
  const bool ret = msOn && msActive && dl->channels() >= orow + 2;
  const double off = cur(21) - cur(0), wet = makeup * mix;
  const CoreVect<double>&grid = table(17), &crv = table(18), &slp = table(20);
  const double q = cur(19);
  for (int32_t i = 0; i < frames; ++i) {
    if (split) msSplit(ch, i, ch[4][i], ch[5][i]);
    double s = in[A][i];
    if (chmix) s = w2 * in[B][i] + w1 * in[A][i];
    const double h = f != nullptr ? f->tick_(s) : s;
    const double d = detectRaw(std::fabs(h));
    double g;
    if constexpr (Mode == 0) {
      const double x = todb(d) + off;
      // There is no cap at 0 dB here, so g may exceed 1; reductions and boosts go to separate
      // meters, both taken before the auto-gain.
      g = lin(tabuni(grid, q, crv, slp, x));
      lastcurve = x;
      if (g < 1.0) mingain = std::min(mingain, g);
      if (g > 1.0) maxgain = std::max(maxgain, g);
      g = autogainOf(g);
    } else {
      const double t = d * invthresh;
      // With threshold -20 dB invthresh is 10, so a level of 0.5 gives t = 5 and g = 0.2.
      // Multiplied by invthresh below this becomes 2, which brings the 0.5 to full scale.
      g = t > 1.0 ? 1.0 / t : 1.0;
      mingain = std::min(mingain, g);
      g = autogainOf(rp->tick_(g)) * invthresh;
    }
    const double k = (g * wet + dry) * outgain;
    double o;
    if (listen == kListenDetector) {
      o = dl->tick_(0, h);
    } else {
      const double y = dl->tick_(0, ch[drow][i]);
      switch (listen) {
        case kListenDelta: o = y * (1.0 - g * wet + dry) * outgain; break;
        case kListenInput: o = y; break;
        default: o = y * k; break;
      }
    }
    ch[orow][i] = o;
    // These meters are linear, unlike the dB values in prawc.
    if (metermode == 1) mingain = std::min(mingain, k);
    if (metermode == 2) mingain = std::min(mingain, 1.0 / k);
    if (ret) ch[orow][i] += dl->tick_(orow + 1, ch[orow + 4][i] * outgain);
  }
}

void CoreDynx::prawb(double* const* in, double* const* ch, int32_t frames, int32_t A, int32_t drow, int32_t orow,
                     int32_t B) noexcept {
  CoreIirf* f = hpf.get();
  CoreLkrp* rp = ramp.get();
  CoreDlym* dl = delay.get();
  if (dl == nullptr || rp == nullptr) return;
  for (int32_t i = 0; i < frames; ++i) {
    double s = in[A][i];
    if (chmix) s = w2 * in[B][i] + w1 * in[A][i];
    const double h = f != nullptr ? f->tick_(s) : s;
    // Makeup acts as drive ahead of the detectors, so the limit is fixed at 1 and neither curve
    // nor threshold is read.
    const double v = std::fabs(h) * makeup;
    double d = 0.0;
    for (int32_t j = 0; j < ndet_; ++j) {
      CoreDenv& e = **dets_.at(static_cast<uint32_t>(j));
      d = std::max(d, e.tick_(v) * e.eweight);
    }
    // A detector level of 2 gives gain 0.5. The clamp below catches peaks that the ramped gain
    // still lets past full scale.
    const double g = d > 1.0 ? 1.0 / d : 1.0;
    mingain = std::min(mingain, g);
    const double r = rp->tick_(g);
    // Delay and ramp advance in every listen mode, so a change of mode finds them up to date.
    const double y = dl->tick_(0, ch[drow][i]);
    const double m = std::clamp(y * r * makeup, -1.0, 1.0);
    double o;
    switch (listen) {
      case kListenDetector: o = h; break;
      case kListenDelta: o = (y - (m * mix + y * dry)) * outgain; break;
      case kListenInput: o = y; break;
      // With drivecomp the drive is divided out again, so the wet signal peaks at 1 / makeup
      // instead of 1.
      default: o = ((drivecomp ? m / makeup : m) * mix + y * dry) * outgain; break;
    }
    ch[orow][i] = o;
  }
}

int32_t CoreDynx::cfclp(const Clip& c) {
  rate = c.rate;
  driveaudio = c.driveaudio;
  optb = c.optb;
  automakeup = c.automakeup;
  curveout = c.curveout;
  curvescale = c.curvescale;
  ceilext = c.ceilext;
  adaaon = c.adaaon;
  shapermode = c.shapermode;
  ceilgain = 1.0;
  // This also drops the grid and curve tables, so setcv has to follow; until then updcl and the
  // clipper loops that read the curve return at once.
  tables.clear();
  current.clear();
  tables.resize(kSlots);
  current.resize(kSlots);
  for (int32_t k : {1, 0, 6, 7, 10, 26, 25}) numlist(c.text[k], table(k));
  msOn = numlistn(c.text[27], table(27), 0.0) ? 1 : 0;
  numlistn(c.text[28], table(28), 1.0);
  for (int32_t k : {29, 31, 49, 50}) numlistn(c.text[k], table(k), 0.0);
  numlistn(c.text[47], table(47), 1.0);
  msActive = 0;
  hook = nullptr;
  hookctx = nullptr;
  meterinv = 0;
  rms = tscale = hold = 0;
  for (uint8_t& g : groups) g = 0;
  holdlen = 0;
  optc = optd = 0;
  metermode = 0;
  // The offset is parked in a current value rather than a table; updcl adds it to the drive
  // without the modulation factor.
  cur(30) = c.driveoffset;
  if (!c.adaaon) return 0;
  adaa = CoreHndl<CoreAdaa>(new CoreAdaa(c.prefilter));
  if (shapermode == 0 || shapermode == 3) {
    adaa->prepr(pool, c.shaperprep);
    // The two lines have the same length, set from the shaper's latency once it is prepared: delay
    // carries the unshaped input, drydelay the bypassed mid/side parts, so that pclps can add both
    // to the shaper's output.
    for (CoreHndl<CoreDlym>* d : {&delay, &drydelay}) {
      *d = CoreHndl<CoreDlym>(new CoreDlym(pool, 2));
      (*d)->setdl(adaa->latency() + 3);
      (*d)->clear();
    }
  }
  return 3;
}

void CoreDynx::updcl(const double* c, double* result) noexcept {
  if (current.count() == 0 || table(17).count() == 0) return;
  cur(0) = valueAt(table(0), c[3]);
  cur(6) = valueAt(table(6), c[2]);
  cur(7) = valueAt(table(7), c[0]);
  cur(10) = tabnear(table(10), c[4]);
  listen = static_cast<int32_t>(cur(10));
  cur(29) = tabnear(table(29), c[9]);
  curvemode = static_cast<int32_t>(cur(29));
  cur(26) = valueAt(table(26), c[5]);
  cur(25) = valueAt(table(25), c[6]);
  cur(49) = valueAt(table(49), c[12]);
  cur(31) = valueAt(table(31), c[10]);
  cur(50) = valueAt(table(50), c[13]);
  if (msOn) msUpdate(c[7]);
  // The factor scales values in dB: 0.5 turns a threshold of -20 dB into -10 dB. All four were
  // just read from their tables, so nothing compounds.
  const double A = valueAt(table(28), c[8]);
  cur(28) = A;
  cur(25) = A * cur(25);
  cur(0) = A * cur(0);
  cur(6) = A * cur(6);
  cur(26) = cur(30) + A * cur(26);
  // cur(60) and cur(61) follow the drive in dB; the automatic makeup below adds the same
  // correction to them as to drive.
  cur(60) = cur(61) = cur(26);
  makeup = lin(cur(6));
  drive = lin(cur(26));
  outgain = lin(cur(25));
  finalgain = lin(cur(49));
  mix = cur(7) * 0.01;
  dry = 1.0 - mix;
  CoreVect<double>& work = table(18);
  CoreVect<double>& unscaled = table(48);
  const uint32_t n = work.count();
  // After a morph the unscaled copy must be renewed from the fresh curve, as the scaling step
  // below starts from it.
  if (ncurves >= 2) {
    mrpcv(c[1]);
    if (curvescale)
      for (uint32_t j = 0; j < n && j < unscaled.count(); ++j) *unscaled.at(j) = *work.at(j);
  }
  // The threshold comes from the curve offset R and the knee, which makes cur(21) - cur(0) equal
  // to knee times R. H is then the curve gain for a 0 dB level: ceilgain undoes it, and the drive
  // is corrected by its distance from the gain at curve level 0. H = -6 and J = 0 give ceilgain
  // lin(6) and a drive change of -6 dB.
  if (automakeup) {
    const double R = cur(21);
    cur(0) = (1.0 - cur(31)) * R;
    const double H = curvedb(cur(31) * R), J = curvedb(0.0);
    cur(62) = -H;
    const double K = H - J;
    ceilgain = lin(-H);
    drive *= lin(K);
    cur(60) += K;
    cur(61) += K;
  } else {
    ceilgain = 1.0;
    cur(62) = 0.0;
  }
  msret = outgain;
  // Taken after the automatic makeup, because that changes both ceilgain and drive.
  curvecomp = 1.0 / (ceilgain * drive);
  if (curvescale) {
    cur(47) = valueAt(table(47), c[11]);
    for (uint32_t j = 0; j < n && j < unscaled.count(); ++j) *work.at(j) = *unscaled.at(j) * cur(47);
    slopes();
  }
  // Negated so that a reduction reads positive: a curve gain of -6 dB reports 6.
  if (curveout && result != nullptr) *result = -curvedb(cur(21) - cur(0));
  const CoreVect<double>& grid = table(17);
  uint32_t E = 0;
  double F = 0.0;
  if (ceilext) {
    const double shift = cur(61) - (cur(60) - cur(0) + cur(21)) + cur(62);
    // Finds the first grid point whose output, with threshold, offset and ceiling gain counted in,
    // reaches 0 dB, or settles on the last point. F is the overshoot there, and cur(55) is the
    // gain that removes it. For grid 6, gain -2 and shift 0, F = 4 and cur(55) = -6.
    for (E = 0;; ++E) {
      F = *grid.at(E) + *work.at(E) + shift;
      if (F >= 0.0 || E + 1 >= n) break;
    }
    if (!(F > 0.0)) F = 0.0;
    cur(54) = *grid.at(E);
    cur(55) = *work.at(E) - F;
  }
  const bool cut = optd != 0 && table(58).count() >= E + 1 && table(59).count() >= E + 1;
  if (cut) {
    // Copies the curve up to the point where the ceiling begins; its last gain is lowered by F so
    // that the copy ends exactly on the ceiling when F is above 0.
    for (uint32_t j = 0; j <= E; ++j) {
      *table(58).at(j) = *grid.at(j);
      *table(59).at(j) = *work.at(j);
    }
    *table(59).at(E) -= F;
  }
  if (scope.valid()) {
    if (cut) {
      // The cut grid is written unshifted, so the shift stored by setcv is reset too.
      cur(53) = 0.0;
      scope.write(scope.ctx, 0, table(58).at(0), static_cast<int32_t>(E + 1));
      scope.write(scope.ctx, 1, table(59).at(0), static_cast<int32_t>(E + 1));
    } else {
      scope.write(scope.ctx, 1, work.at(0), static_cast<int32_t>(n));
    }
  }
  if (adaa.valid()) {
    if (cut)
      adaa->tabln(shapermode, table(58).at(0), table(59).at(0), E + 1);
    else
      adaa->tabln(shapermode, grid.at(0), work.at(0), n);
  }
  // cur(56) takes a sample to the curve's own level scale, the same one clipGain uses; cur(57)
  // undoes it and applies the ceiling gain after shaping.
  cur(56) = lin(todb(drive) + cur(21) - cur(0));
  cur(57) = ceilgain / cur(56);
}

void CoreDynx::updst(const double* c) {
  if (current.count() == 0) return;
  cur(0) = valueAt(table(0), c[0]);
  cur(2) = valueAt(table(2), c[2]);
  cur(3) = valueAt(table(3), c[3]);
  cur(6) = valueAt(table(6), c[4]);
  cur(7) = valueAt(table(7), c[5]);
  cur(10) = tabnear(table(10), c[6]);
  listen = static_cast<int32_t>(cur(10));
  makeup = lin(cur(6));
  mix = cur(7) * 0.01;
  dry = 1.0 - mix;
  // Detector 0 is created here when the list is empty, so a first update made ahead of the block
  // loop keeps that allocation out of the loop.
  CoreDenv& d = det(0);
  d.rate = static_cast<double>(static_cast<int32_t>(std::clamp(rate, 0.0, 2147483647.0)));
  d.peak = 1;
  d.tscale = d.hold = d.expmode = d.lsflag = 0;
  d.lscale = 1.0;
  // 10 ms at 48000 Hz gives exp(-1 / 480), about 0.998. A time of 0 divides to minus infinity, and
  // exp turns that into 0.
  d.attack = std::exp(-1.0 / (rate * cur(2) * 0.001));
  d.release = std::exp(-1.0 / (rate * cur(3) * 0.001));
  mrpcv(c[1]);
}

// clipGain: the clipper's gain for sample value v (the curve at the driven
// level, the ceiling extension above its knee), at most 1; level gets the
// curve input.
double CoreDynx::clipGain(double v, double& level) noexcept {
  level = todb(std::fabs(v) * drive) + cur(21) - cur(0);
  double G = curvedb(level);
  // Above the knee the gain falls 1 dB for each dB of level, so the output stays on the ceiling:
  // with cur(54) = 6 and cur(55) = -6, level 8 gets -8 dB.
  if (ceilext && level >= cur(54)) G = cur(55) - (level - cur(54));
  return std::min(lin(G), 1.0);
}

void CoreDynx::clphalf(double* const* ch, int32_t frames, int32_t half) noexcept {
  if (table(17).count() == 0) return;
  const bool ms = msOn && msActive;
  for (int32_t i = 0; i < frames; ++i) {
    double r[2] = {0.0, 0.0};
    if (ms) msSplit(ch, i, r[0], r[1]);
    for (int32_t j = 0; j < 2; ++j) {
      double& x = ch[j][i];
      // Samples of the other half skip drive, gain and hook, but still receive the bypassed
      // mid/side part below.
      if ((half == 1 && x < 0.0) || (half == -1 && !(x < 0.0))) continue;
      const double o = clipGain(x, lastcurve);
      // The meter shows the reduction after mixing: gain 0.5 at mix 0.5 counts as 0.75.
      mingain = std::min(mingain, 1.0 - (1.0 - o) * mix);
      const double a = driveaudio ? x * drive : x;
      if (listen == kListenDetector || listen == kListenInput) {
        x = a;
      } else if (listen == kListenDelta) {
        x = (1.0 - o * makeup * mix + dry) * a * outgain;
      } else {
        x = (o * makeup * mix * ceilgain + dry) * a * outgain;
        // The hook sees the sample before the curve compensation and the final gain, and both then
        // act on whatever it left in x.
        if (hook != nullptr) hook(hookctx, &x, j, x);
        if (curvemode == 1) x *= curvecomp;
        x *= finalgain;
      }
    }
    if (ms) {
      ch[0][i] += r[0] * msret;
      ch[1][i] += r[1] * msret;
    }
  }
}

void CoreDynx::pclps(double* const* ch, int32_t frames) noexcept {
  CoreAdaa* sh = adaa.get();
  CoreDlym* dl = delay.get();
  CoreDlym* dd = drydelay.get();
  // Without the second delay line the bypassed parts could not be aligned with the shaper's
  // output, so the split is skipped altogether.
  const bool ms = msOn && msActive && dd != nullptr;
  const bool shape = (shapermode == 0 || shapermode == 3) && sh != nullptr && dl != nullptr;
  for (int32_t i = 0; i < frames; ++i) {
    double r[2] = {0.0, 0.0};
    if (ms) msSplit(ch, i, r[0], r[1]);
    for (int32_t j = 0; j < 2; ++j) {
      double& x = ch[j][i];
      if (shape) {
        // Both the delay and the shaper are fed on every sample regardless of the listen mode,
        // which keeps them in step with each other.
        double e = dl->tick_(j, x);
        double d = sh->tick_(j, x * cur(56), nullptr);
        if (driveaudio) {
          d *= drive;
          e *= drive;
        }
        if (listen == kListenDetector || listen == kListenInput) {
          x = e;
        } else if (listen == kListenDelta) {
          x = 0.0;
        } else {
          x = d * makeup * cur(57) * mix * outgain + e * dry * outgain;
          if (hook != nullptr) hook(hookctx, &x, j, x);
          if (curvemode == 1) x *= curvecomp;
          x *= finalgain;
        }
      }
      // Also runs when no shaping takes place, because msSplit has already taken these parts out
      // of the channels.
      if (ms) x += dd->tick_(j, r[j] * msret);
    }
  }
}

void CoreDynx::pclpz(double* const* ch, int32_t frames, int32_t half) noexcept {
  if (table(17).count() == 0) return;
  const bool ms = msOn && msActive;
  for (int32_t i = 0; i < frames; ++i) {
    // Works on copies and repeats the processed half of msSplit, so the meters match clphalf while
    // the channels stay untouched.
    double v[2] = {ch[0][i], ch[1][i]};
    if (ms) {
      const double S = v[0] + v[1], D = v[0] - v[1];
      v[0] = (D * msw[1] + S * msw[0]) * 0.5;
      v[1] = (S * msw[0] - D * msw[1]) * 0.5;
    }
    for (double x : v) {
      if ((half == 1 && x < 0.0) || (half == -1 && !(x < 0.0))) continue;
      const double m = clipGain(x, lastcurve);
      mingain = std::min(mingain, 1.0 - (1.0 - m) * mix);
    }
  }
}

void CoreDynx::psatu(double* const* in, double* const* ch, int32_t frames, int32_t lrow, int32_t irow, int32_t orow,
                     int32_t polarity) noexcept {
  if (table(17).count() == 0) return;
  CoreDenv* d = ndet_ > 0 ? *dets_.at(0) : nullptr;
  const double off = cur(21) - cur(0), wet = makeup * mix;
  for (int32_t i = 0; i < frames; ++i) {
    double a = std::fabs(in[lrow][i]);
    // With nodet the curve follows each sample's own magnitude and no detector state advances.
    if (!nodet && d != nullptr) a = d->tick_(a);
    const double g = std::min(lin(curvedb(todb(a) + off)), 1.0);
    const double y = in[irow][i];
    const double k = g * wet + dry;
    double o;
    switch (listen) {
      case kListenDelta: o = (1.0 - g * wet + dry) * y; break;
      case kListenPositive: o = y >= 0.0 ? k * y : y; break;
      case kListenNegative: o = y < 0.0 ? k * y : y; break;
      case kListenDetector:
      case kListenInput: o = y; break;
      // Normal operation also works on one half only: the half chosen by polarity gets the gain k
      // and the other passes unchanged.
      default: o = (polarity ? y >= 0.0 : y < 0.0) ? k * y : y; break;
    }
    ch[orow][i] = o;
  }
}
