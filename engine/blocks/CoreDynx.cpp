/*
 * Derives a gain from a detected level and applies it to delayed audio, either directly as a
 * compressor or as a crossfade between plain and processed channels. confg or cfdeq parses text
 * lists into numbered tables; updcp or upddq then reads tables at control positions into the
 * current values and derives gains, filters and detector coefficients, after which updbd can put a
 * detector on its curve trees. The audio loops work from these values and record extremes of gain,
 * amount and level, which the next update resets.
 */
#include "engine/blocks/CoreDynx.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/ListUtil.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/TableUtil.h"

namespace {

double first(const CoreVect<double>& t) { return t.count() > 0 ? *t.at(0) : 0.0; }
double mapped(const CoreVect<double>& t, double x) {
  return tablerp(t.count() > 0 ? t.at(0) : nullptr, static_cast<int>(t.count()), x);
}
// weight: element i of an optional list; 1.0 beyond it.
double weight(const CoreVect<double>* w, int32_t i) {
  return w != nullptr && static_cast<uint32_t>(i) < w->count() ? *w->at(static_cast<uint32_t>(i)) : 1.0;
}
// samples: a time in ms as samples at `rate`; negative and NaN times count
// as 0 (they would give a coefficient above 1 and a diverging envelope).
double samples(double rate, double ms) { return ms > 0.0 ? rate * ms * 0.001 : 0.0; }
// slopeOf: (ratio - 1) / ratio; a ratio of 0 or NaN counts as 1 (no slope).
double slopeOf(double ratio) { return ratio == 0.0 || ratio != ratio ? 0.0 : (ratio - 1.0) / ratio; }
// Cuts towards zero; negative and NaN input gives 0 and large input the int32 maximum, so the cast
// stays in range.
int32_t toInt(double v) { return v > 0.0 ? static_cast<int32_t>(std::min(v, 2147483647.0)) : 0; }

}  // namespace

// The factor is 20 / ln 10, so 0.5 gives about -6.02 dB; magnitudes under 1e-50 read as -1000 dB,
// which keeps zero away from the logarithm.
double CoreDynx::todb(double v) noexcept {
  const double a = std::fabs(v);
  return a >= 1e-50 ? 8.685889638065037 * std::log(a) : -1000.0;
}
// The factor is ln 10 / 20, the inverse of todb: -20 dB gives 0.1.
double CoreDynx::lin(double x) noexcept { return std::exp(x * 0.1151292546497); }

CoreDynx::CoreDynx(CoreHndl<CorePool> p) : pool(p) {}

void CoreDynx::clear() noexcept {
  adaa.reset();
  smoother.dstry();
  current.clear();
  curves.clear();
  tables.clear();
  hpf.reset();
  lpf.reset();
  ramp.reset();
  delay.reset();
  drydelay.reset();
  for (int32_t i = 0; i < ndet_; ++i) delete *dets_.at(static_cast<uint32_t>(i));
  dets_.clear();
  ndet_ = 0;
  pool.reset();
}

// Creates detectors up to index i (not negative) on demand. ndet_ rises only after each one is
// built, so if an allocation throws, clear still deletes just the finished ones. The detectors
// live on the heap, so references survive growth of the list, but not common or clear.
CoreDenv& CoreDynx::det(int32_t i) {
  if (i >= ndet_) {
    const uint32_t n = static_cast<uint32_t>(i) + 1;
    dets_.grow(n);
    for (uint32_t k = static_cast<uint32_t>(ndet_); k < n; ++k) *dets_.at(k) = nullptr;
    for (uint32_t k = static_cast<uint32_t>(ndet_); k < n; ++k) {
      *dets_.at(k) = new CoreDenv();
      ndet_ = static_cast<int32_t>(k) + 1;
    }
  }
  return **dets_.at(static_cast<uint32_t>(i));
}

void CoreDynx::parse(int32_t k, const CoreStrg& text) { numlist(text, table(k)); }

// Sizes the tables, so both configurations call it before they parse. It also deletes old
// detectors with the tree links setbd gave them, so setbd has to follow again. One detector is
// made per envelope weight. r shortens the ramp against the delay: a lookahead of 64 sets the ramp
// up with 63 for r = 1 and 62 for r = 2.
void CoreDynx::common(int32_t r8, const CoreVect<double>* ew, int32_t lookahead, int32_t delaych, int32_t r) {
  rate = r8;
  tables.resize(kSlots);
  current.resize(kSlots);
  for (int32_t i = 0; i < ndet_; ++i) delete *dets_.at(static_cast<uint32_t>(i));
  dets_.clear();
  ndet_ = 0;
  const int32_t n = ew != nullptr ? static_cast<int32_t>(ew->count()) : 0;
  if (n > 0) det(n - 1);
  for (int32_t i = 0; i < n; ++i) {
    CoreDenv& d = det(i);
    d.eweight = *ew->at(static_cast<uint32_t>(i));
    d.gain = 1.0;
  }
  const int32_t L = std::max(lookahead, 0);
  delay = CoreHndl<CoreDlym>(new CoreDlym(pool, std::max(delaych, 1)));
  delay->setdl(L);
  delay->clear();
  ramp = CoreHndl<CoreLkrp>(new CoreLkrp(pool));
  ramp->setup(std::max(L - r, 0));
  ramp->clear();
}

void CoreDynx::confg(const Comp& c) {
  order = c.order;
  hpf = CoreHndl<CoreIirf>(new CoreIirf(std::max(order, 0)));
  lpf.reset();
  common(c.rate, c.eweights, c.lookahead, c.delaych, 1);
  for (int32_t k : {0, 2, 3, 6, 7, 8, 9, 10, 25}) parse(k, c.text[k]);
  if (c.text[1].size() > 0) parse(1, c.text[1]);
  if (c.hold)
    for (int32_t k = 32; k <= 35; ++k) parse(k, c.text[k]);
  static constexpr int32_t kGroup[6][3] = {{36, -1, -1}, {37, -1, -1}, {38, -1, -1},
                                           {40, 41, 42},  {43, 44, -1}, {45, 46, -1}};
  for (int g = 0; g < 6; ++g) {
    groups[g] = c.groups[g] ? 1 : 0;
    if (!c.groups[g]) continue;
    for (int32_t k : kGroup[g])
      if (k >= 0) parse(k, c.text[k]);
  }
  // updbd sends its d argument through this table: positions up to 0.5 give 0, and 0.75 gives 0.5.
  if (c.groups[2]) {
    CoreVect<double>& t = table(39);
    t.resize(3);
    *t.at(0) = 0.0;
    *t.at(1) = 0.0;
    *t.at(2) = 1.0;
  }
  msOn = numlistn(c.text[27], table(27), 0.0) ? 1 : 0;
  numlistn(c.text[29], table(29), 0.0);
  for (int32_t i = 0; i < ndet_; ++i) {
    CoreDenv& d = det(i);
    d.aweight = weight(c.aweights, i);
    d.rweight = weight(c.rweights, i);
  }
  chmix = c.chmix;
  autogain = c.autogain;
  drivecomp = c.drivecomp;
  agmode = c.agmode;
  meterinv = c.meterinv;
  rms = c.rms;
  tscale = c.tscale;
  hold = c.hold;
  holdlen = c.hold ? toInt(c.holdsec * rate) : 0;
  metermode = c.metermode;
  nodet = c.nodet;
  agfixed = 1.0;
  msActive = 0;
}

void CoreDynx::cfdeq(const Deq& c) {
  band = c.band;
  int32_t r = 0;
  if (c.band) {
    order = c.order;
    hpf = CoreHndl<CoreIirf>(new CoreIirf(std::max(order, 0)));
    hpf->setmd(CoreIirf::kBiquadHighPass);
    lpf = CoreHndl<CoreIirf>(new CoreIirf(std::max(order, 0)));
    lpf->setmd(CoreIirf::kBiquadLowPass);
    r = 2;
  }
  common(c.rate, c.eweights, c.lookahead, c.delaych, r);
  for (int32_t k : {0, 1, 2, 3, 11, 12, 13, 9, 10}) parse(k, c.text[k]);
  if (c.hold)
    for (int32_t k = 32; k <= 35; ++k) parse(k, c.text[k]);
  for (int32_t k : {8, 51, 52}) numlistn(c.text[k], table(k), 0.0);
  // A missing or zero first sensitivity would give an infinite normaliser
  // and NaN audio; it counts as 1.
  const double s = first(table(11));
  sensnorm = s != 0.0 && std::isfinite(s) ? 1.0 / s : 1.0;
  listenthru = c.listenthru;
  meterexp = c.meterconst / -192.5;
  meterinv = c.meterinv;
  rms = c.rms;
  tscale = c.tscale;
  hold = c.hold;
  holdlen = c.hold ? toInt(c.holdsec * rate) : 0;
  for (uint8_t& g : groups) g = 0;
  msOn = 0;
  ceilext = 0;
  shapertab = 0;
  adaaon = 0;
}

// Stores plain pointers, so the trees must stay alive while the detector uses them. It starts to
// do so once updbd has filled them and set its table flag.
void CoreDynx::setbd(int32_t i, CoreEnvl* atree, CoreEnvl* rtree, double knee) {
  CoreDenv& d = det(i);
  d.atree = atree;
  d.rtree = rtree;
  d.knee = knee;
  d.soft = knee != 0.0 ? 1 : 0;
  actl[0] = actl[1] = rctl[0] = rctl[1] = 0.0;
}

void CoreDynx::cfenv(const CoreStrg& attack, const CoreStrg& release) {
  if (tables.count() < static_cast<uint32_t>(kSlots)) {
    tables.resize(kSlots);
    current.resize(kSlots);
  }
  parse(23, attack);
  parse(24, release);
  cur(23) = mapped(table(23), 0.0);
  cur(24) = mapped(table(24), 0.0);
  smoother.rate = static_cast<double>(toInt(rate));
  smoother.peak = 1;
  smoother.tscale = smoother.hold = smoother.expmode = smoother.lsflag = 0;
  smoother.lscale = 1.0;
  // pcoef, unlike the tcoef of the main detectors, takes the time as the one that leaves 1 % of a
  // step: 10 ms at 48000 Hz is 480 samples.
  smoother.attack = CoreDenv::pcoef(samples(rate, cur(23)));
  smoother.release = CoreDenv::pcoef(samples(rate, cur(24)));
}

// Slots 33 and 35 are multiplied into slots 32 and 34: 5 ms with a factor of 2 becomes 10 ms. Must
// precede detectorsUpdate, which turns the products into samples.
void CoreDynx::holdUpdate(const double* c) noexcept {
  if (!hold) return;
  for (int32_t k = 0; k < 4; ++k) cur(32 + k) = mapped(table(32 + k), c[k]);
  cur(32) = cur(33) * cur(32);
  cur(34) = cur(35) * cur(34);
}

void CoreDynx::rampUpdate() noexcept {
  if (!ramp.valid() || !delay.valid()) return;
  double x = cur(9) * rate * 0.001;
  // Also catches NaN, which must not reach the integer cast. 5 ms at 48000 Hz is 240 samples; a
  // delay of 64 cuts that to 64, and the ramp's maximum may cut it further.
  if (!(x > 0.0)) x = 0.0;
  x = std::min(x, static_cast<double>(delay->delay()));
  ramp->ramp(std::min(static_cast<int32_t>(x), ramp->maximum()));
}

// Reads slots 0, 2, 3, 32 and 34, so these must be current. The hold counts it writes are
// unscaled; a detector with scaled curve times needs updbd afterwards.
void CoreDynx::detectorsUpdate(bool weighted) noexcept {
  const double r = static_cast<double>(toInt(rate));
  for (int32_t i = 0; i < ndet_; ++i) {
    CoreDenv& d = **dets_.at(static_cast<uint32_t>(i));
    d.rate = r;
    d.peak = rms ? 0 : 1;
    d.tscale = tscale;
    d.hold = hold;
    d.expmode = 0;
    d.lsflag = 0;
    d.lscale = 1.0;
    const double aw = weighted ? d.aweight : 1.0, rw = weighted ? d.rweight : 1.0;
    d.attack = CoreDenv::tcoef(samples(rate, cur(2) * aw));
    d.release = CoreDenv::tcoef(samples(rate, cur(3) * rw));
    if (hold) {
      d.hatks = samples(rate, cur(32));
      d.hrels = samples(rate, cur(34));
      d.hatk = toInt(d.hatks);
      d.hrel = toInt(d.hrels);
      d.hlength = holdlen;
      d.hthresh = lin(cur(0));
      d.hlpos = holdlen > 0 ? 1 : 0;
      d.dmix = 0;
    }
  }
}

// c holds the positions of eight tables in kSlot order, the sidechain balance in c[8], the listen
// position in c[9] and, with hold on, four hold positions from c[10].
void CoreDynx::updcp(const double* c) noexcept {
  if (current.count() == 0) return;
  static constexpr int32_t kSlot[8] = {0, 1, 2, 3, 6, 7, 8, 9};
  for (int k = 0; k < 8; ++k) cur(kSlot[k]) = mapped(table(kSlot[k]), c[k]);
  slope = slopeOf(cur(1));
  cur(10) = tabnear(table(10), c[9]);
  listen = static_cast<int32_t>(cur(10));
  holdUpdate(c + 10);
  makeup = lin(cur(6));
  mix = cur(7) * 0.01;
  dry = 1.0 - mix;
  rampUpdate();
  if (hpf.valid()) hpf->setfc(cur(8), 0.0, rate, order);
  // At c[8] = 1 the mixed detector input is row A alone, at -1 row B alone, and at 0 half of each.
  w1 = (c[8] + 1.0) * 0.5;
  w2 = (1.0 - c[8]) * 0.5;
  maxgain = mingain = 1.0;
  lastcurve = 0.0;
  detectorsUpdate(true);
}

// Like updcp, but with listen at c[8], the internal sidechain switch at c[9] and, in band mode,
// the two band edges and their widening in c[14] to c[16].
void CoreDynx::upddq(const double* c) noexcept {
  if (current.count() == 0) return;
  static constexpr int32_t kSlot[8] = {0, 1, 2, 3, 11, 12, 13, 9};
  for (int k = 0; k < 8; ++k) cur(kSlot[k]) = mapped(table(kSlot[k]), c[k]);
  slope = slopeOf(cur(1));
  intgain = lin(cur(12));
  extgain = lin(cur(13));
  cur(10) = tabnear(table(10), c[8]);
  listen = static_cast<int32_t>(cur(10));
  holdUpdate(c + 10);
  if (band) {
    cur(52) = mapped(table(52), c[16]);
    const double nyq = rate * 0.5;
    // Slot 52 widens the band on both sides: 200 and 2000 Hz with 50 give 150 and 2050 Hz, each
    // kept between 0 and half the rate.
    const double lo = std::max(std::min(mapped(table(8), c[14]) - cur(52), nyq), 0.0);
    const double hi = std::max(std::min(mapped(table(51), c[15]) + cur(52), nyq), 0.0);
    cur(8) = lo;
    cur(51) = hi;
    if (hpf.valid()) hpf->setfc(lo, 0.0, rate, order);
    if (lpf.valid()) lpf->setfc(hi, 0.0, rate, order);
  }
  rampUpdate();
  amount = 0.0;
  detpeak = 0.0;
  intsc = c[9] > 0.5 ? 1 : 0;
  detectorsUpdate(false);
}

void CoreDynx::updbd(int32_t i, double a, double b, double c, double d, double ascale, double rscale) noexcept {
  actl[0] = a;
  actl[1] = c;
  rctl[0] = b;
  rctl[1] = groups[2] ? mapped(table(39), d) : d;
  if (i < 0 || i >= ndet_) return;
  CoreDenv& e = **dets_.at(static_cast<uint32_t>(i));
  if (e.atree == nullptr || e.rtree == nullptr) return;
  // The trees are evaluated first because the loops below overwrite their node values in place,
  // from times in ms to coefficients; without a fresh evaluation a second call would convert
  // coefficients again.
  e.atree->updte(actl);
  e.rtree->updte(rctl);
  e.atscale = e.tscale ? ascale : 1.0;
  e.rtscale = e.tscale ? rscale : 1.0;
  for (int32_t k = 0; k < e.atree->count(); ++k) e.atree->val(k) = CoreDenv::tcoef(samples(rate, e.atscale * e.atree->val(k)));
  for (int32_t k = 0; k < e.rtree->count(); ++k) e.rtree->val(k) = CoreDenv::tcoef(samples(rate, e.rtscale * e.rtree->val(k)));
  if (e.hold) {
    // Scaled from hatks and hrels, which keep the unscaled times, so repeated calls do not
    // compound the scale.
    e.hatk = toInt(e.atscale * e.hatks);
    e.hrel = toInt(e.rtscale * e.hrels);
  }
  e.table = 1;
}

// Advances every detector, so it has to run once per frame; the result is the largest weighted
// level, or 0 without detectors.
double CoreDynx::detect(double x) noexcept {
  double d = 0.0;
  for (int32_t j = 0; j < ndet_; ++j) {
    CoreDenv& e = **dets_.at(static_cast<uint32_t>(j));
    d = std::max(d, e.tick_(x) * e.eweight);
  }
  return d;
}

void CoreDynx::pcomp(double* const* in, double* const* ch, int32_t frames, int32_t A, int32_t dbase, int32_t obase,
                     int32_t B, int32_t n) noexcept {
  CoreIirf* f = hpf.get();
  CoreLkrp* rp = ramp.get();
  CoreDlym* dl = delay.get();
  if (dl == nullptr || rp == nullptr) return;
  const double thr = cur(0);
  const double wet = makeup * mix;
  // The logarithm is taken only near and above the threshold; below it the
  // gain is 1 whatever the exact level.
  const double near = lin(thr) * (1.0 - 1e-9);
  double least = 0.0;  // the lowest gain of the block in dB
  for (int32_t i = 0; i < frames; ++i) {
    double s = in[A][i];
    if (chmix) s = w2 * in[B][i] + w1 * in[A][i];
    const double h = f != nullptr ? f->tick_(s) : s;
    double e = 0.0;
    if (ndet_ > 0) {
      const double d = detect(std::fabs(h));
      if (d >= near) {
        const double c = todb(d);
        // Threshold -20 dB, ratio 4 (slope 0.75) and a level of -8 dB give e = -12 * 0.75 = -9 dB.
        if (c >= thr) e = -(c - thr) * slope;
      }
    }
    least = std::min(least, e);
    // The ramp advances once per frame, outside the channel loop, so the channels share one gain;
    // e goes in as dB and r is used as a linear factor.
    const double r = rp->tickd(e);
    for (int32_t k = 0; k < n; ++k) {
      const double y = dl->tick_(k, ch[dbase + k][i]);
      double o;
      switch (listen) {
        case kListenDetector: o = h; break;
        case kListenDelta: o = (1.0 - r * wet + dry) * y; break;
        case kListenInput: o = y; break;
        default: o = (r * wet + dry) * y; break;
      }
      ch[obase + k][i] = o;
    }
  }
  mingain = std::min(mingain, lin(least));
}

void CoreDynx::pjcmp(double* const* in, double* const* ch, int32_t frames, int32_t dbase, int32_t prow, int32_t xrow,
                     int32_t n) noexcept {
  dyneq<false>(in, ch, frames, dbase, prow, xrow, n);
}

void CoreDynx::pclip(double* const* in, double* const* ch, int32_t frames, int32_t dbase, int32_t prow, int32_t xrow,
                     int32_t n) noexcept {
  dyneq<true>(in, ch, frames, dbase, prow, xrow, n);
}

// The dynamic-equaliser loops: the detector input is the mean of the
// external (and internal) sidechain channels; the amount m crossfades each
// plain channel to its processed one. The raw form band-filters the detector
// input, takes the gain from the working curve and delays its listen output.
template <bool Raw>
void CoreDynx::dyneq(double* const* in, double* const* ch, int32_t frames, int32_t dbase, int32_t prow, int32_t xrow,
                     int32_t n) noexcept {
  CoreDlym* dl = delay.get();
  if (dl == nullptr || n < 1) return;
  // The sensitivity is relative to the first table entry: a first entry of 50 and a current value
  // of 75 give 1.5. off moves the threshold to cur(21) on the curve's axis: with threshold -20 and
  // cur(21) = 0, a level of -14 dB reads the curve at 6.
  const double thr = cur(0), sens = cur(11) * sensnorm, inv = 1.0 / n, off = cur(21) - thr, q = cur(19);
  const bool filt = Raw && band && hpf.valid() && lpf.valid();
  const CoreVect<double>&grid = table(17), &crv = table(18), &slp = table(20);
  for (int32_t i = 0; i < frames; ++i) {
    double s = 0.0;
    for (int32_t k = 0; k < n; ++k) s += extgain * in[xrow + k][i] + (intsc ? intgain * in[k][i] : 0.0);
    s *= inv;
    if (filt) s = lpf->tick_(hpf->tick_(s));
    const double c = detect(std::min(std::fabs(s), 1.0));
    detpeak = std::max(detpeak, c);
    double g;
    if constexpr (Raw) {
      g = std::min(tabuni(grid, q, crv, slp, todb(c) + off), 0.0);
    } else {
      const double e = todb(c);
      g = e >= thr ? -(e - thr) * slope : 0.0;
    }
    // Reduction in dB times sensitivity is the crossfade amount: g = -0.5 with sens = 1 gives m =
    // 0.5, and from -1 dB down only the processed signal remains.
    const double m = std::min(-(g * sens), 1.0);
    amount = std::max(amount, m);
    for (int32_t k = 0; k < n; ++k) {
      // Delay channels 0 to n - 1 carry the plain signal, n to 2n - 1 the processed one and, in
      // the raw form, 2n to 3n - 1 the detector signal, so the delay must have that many. The
      // first two groups advance in every listen mode, which keeps their audio current when the
      // mode changes.
      const double v = dl->tick_(k, ch[dbase + k][i]);
      const double u = dl->tick_(n + k, ch[prow + k][i]);
      const double b = (1.0 - m) * v + m * u;
      double o;
      switch (listen) {
        case kListenDetector: o = Raw ? dl->tick_(2 * n + k, s) : s; break;
        // Equals m * (v - u), the part the crossfade takes away.
        case kListenDelta: o = v - b; break;
        case kListenProcessed: o = u; break;
        case kListenInput: o = v; break;
        default: o = b; break;
      }
      ch[k][i] = o;
    }
  }
}
