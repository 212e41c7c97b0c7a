/*
 * Follows the level of a sample stream and publishes it as a control value. feed_() or sidef()
 * mixes the channels and push_() collects the samples in a ring; a full ring or a control tick
 * calls block(), which cuts the samples at scope periods and hands them to algo() for the kind in
 * use. run() then refreshes the coefficients, turns the state into a reading, scales it and stores
 * it in the slots. setup() must come first, since samples are ignored until it sets enabled_;
 * unlod() clears that flag again before it releases storage.
 */
#include "engine/modulation/CoreEvfm.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/dsp/CoreEf10.h"
#include "engine/dsp/CoreEf11.h"
#include "engine/dsp/CoreEvf1.h"
#include "engine/dsp/CoreEvf2.h"
#include "engine/dsp/CoreEvf3.h"
#include "engine/dsp/CoreEvf4.h"
#include "engine/dsp/CoreEvf5.h"
#include "engine/dsp/CoreEvf6.h"
#include "engine/dsp/CoreEvf7.h"
#include "engine/dsp/CoreEvf8.h"
#include "engine/dsp/CoreEvf9.h"
#include "engine/dsp/Denormal.h"
#include "engine/modulation/Bipolar.h"

namespace {

constexpr double kSqrtGain = 1.4125375446227544;  // 3 dB
constexpr double kPeakGain = 1.5689347391281367;
constexpr double kInvLn9 = 0.45511961331341866;
constexpr double kInvLn368 = 1.0003277665825259;
constexpr double kInvLn001 = 0.21714724095162594;
constexpr double kHalfPiOverRoot12 = 1.433934302386369;

// fin: a finite sample flushed; anything else counts as 0 so one bad value
// cannot hold a follower at NaN.
inline double fin(double x) noexcept { return std::isfinite(x) ? flushd(x) : 0.0; }
// tiny: |x| below 1e-150 becomes 0.
inline double tiny(double x) noexcept { return std::fabs(x) < 1e-150 ? 0.0 : x; }
// tcoef: smoothing coefficient of a time constant of t samples; a time at or
// below 0 (or not a number) is instant.
inline double tcoef(double t) noexcept { return t > 0.0 ? std::exp(-1.0 / t) : 0.0; }
// dcoef: coefficient from a direct source value: (v + 1)/2 + 0.5, at most 1.
inline double dcoef(double v) noexcept { return std::min(1.0, bip2uni(v) + 0.5); }
// evfmSmooth: y moved towards x with coefficient k.
inline double evfmSmooth(double y, double x, double k) noexcept { return (y - x) * k + x; }
// fromdb: 10^(v/20); -inf gives 0.
inline double fromdb(double v) noexcept { return std::pow(10.0, v * 0.05); }
// toint: a double limited to lo..hi and truncated; NaN gives lo.
inline int32_t toint(double v, int32_t lo, int32_t hi) noexcept {
  if (!(v >= lo)) return lo;
  if (v >= hi) return hi;
  return static_cast<int32_t>(v);
}
// The detector kinds form one unbroken range. push_(), block() and algo() use this test to choose
// the float rings and det_ over the 16-sample double ring, so a new detector kind has to lie
// inside the range.
inline bool isFloatKind(int32_t k) noexcept { return k >= CoreEvfm::kJVu && k <= CoreEvfm::kCorrelation; }

}  // namespace

CoreEvfm::CoreEvfm(CoreHndl<CorePool> pool, CoreStrg name, bool controls, CoreHndl<CoreMsrc> registry,
                   CoreHndl<CoreMslt> evf, CoreHndl<CoreMslt> eat, CoreHndl<CoreMslt> ert,
                   CoreHndl<CoreMslt> ect)
    : name_(name), controls_(controls), reg_(registry), evf_(evf), eat_(eat), ert_(ert), ect_(ect), pool_(pool) {
  ring_.allcz(pool_, 16, "CoreEvfm");
  filter_ = CoreHndl<CoreIirf>(new CoreIirf(8));
  // counter(2) reads -1 until setrt() stores a rate.
  cnt_[2].value = -1;
  // Both variables are created together, so later code tests attackv_ alone before it uses either
  // of them.
  if (controls_ && reg_.valid()) {
    attackv_ = CoreHndl<CoreMvar>(new CoreMvar("Attack", "Attack", "t", 1.0, 1000000.0, reg_, name_));
    releasev_ = CoreHndl<CoreMvar>(new CoreMvar("Release", "Release", "t", 1.0, 1000000.0, reg_, name_));
  }
  // Followers past the fifth get the "OFF" slot for their timing values;
  // publishing leaves that slot alone.
  const CoreMslt* off = reg_.valid() ? reg_->slotn(CoreMsrc::kOff).get() : nullptr;
  eatok_ = eat_.valid() && eat_.get() != off;
  ertok_ = ert_.valid() && ert_.get() != off;
  ectok_ = ect_.valid() && ect_.get() != off;
}

CoreEvfm::~CoreEvfm() {
  try {
    unlod();
  } catch (...) {
    // Rebinding the variables may fail to allocate; teardown goes on.
  }
}

double CoreEvfm::slotv(const CoreHndl<CoreMslt>& slot) const noexcept {
  return slot.valid() ? slot->value.load(std::memory_order_relaxed) : 0.0;
}

void CoreEvfm::publish(const CoreHndl<CoreMslt>& slot, double v) noexcept {
  if (!slot.valid()) return;
  if (reg_.valid() && slot.get() == reg_->slotn(CoreMsrc::kOff).get()) return;
  slot->value.store(v, std::memory_order_relaxed);
}

// Applies a whole configuration; the order of the steps matters. kind_ and fs_ must be set before
// mkdet(), which reads both, and mkdet() must run before the variables are bound, since it derives
// their ranges. enabled_ has to be final before pstch(), which does nothing on a disabled
// follower. The closing run() derives the first coefficients and gives the slots a value before
// samples arrive.
void CoreEvfm::setup(const Args& a) {
  // 1. flags and scope capacity
  enabled_ = false;
  bysource_ = a.bysource;
  direct_route_ = a.direct_route;
  direct_rev_ = a.direct_rev;
  manual_ = a.manual;
  scopedim_ = a.scopedim > 0 ? a.scopedim : 0;
  scopeon_ = scopedim_ > 0;
  scoperate_ = a.scoperate;
  // 2. scope: period in samples, at least 1
  if (scopeon_) {
    const double r = std::floor(a.scoperate);
    // The scope rate counts microseconds: 1000 at 48000 Hz gives 48 samples. A rate of 0 or less
    // passes through as it is and becomes a period of 1.
    const double p = r > 0.0 ? std::floor(r * std::floor(a.fs) / 1e6) : r;
    period_ = toint(p, 1, std::numeric_limits<int32_t>::max());
    phase_ = 0;
    tickdue_ = false;
    scope_ = CoreHndl<CoreVfif>(new CoreVfif);
    scope_->setup(name_, pool_, scopedim_, false);
    tick_ = 0.0;
  } else {
    period_ = -1;
    scope_.reset();
  }
  // 3. alignment delays, post-chain mode, input source
  inalign_ = a.inalign;
  outalign_ = a.outalign;
  postmode_ = a.postmode;
  if (bysource_) {
    insrc_ = a.insrc;
    if (reg_.valid()) inslot_ = reg_->find_(insrc_, name_);
  }
  // 4. output balance
  outbal_ = a.outbal;
  // A balance of 0 or more shares a total weight of one half between output and input: 0.25 gives
  // 0.125 and 0.375. With balance 0 and centred stereo gains, feed_() therefore forms (left +
  // right) / 2 of the input. A negative balance takes both signals at full weight.
  if (a.outbal >= 0.0) {
    outw_ = a.outbal / 2.0;
    inw_ = (1.0 - a.outbal) / 2.0;
  } else {
    outw_ = inw_ = 1.0;
  }
  // 5. pre-delay of a routing-direct follower
  predelay_.reset();
  if (direct_route_) {
    // The input alignment counts as soon as the input has any weight; the output alignment is used
    // when the follower listens to the output alone.
    const int32_t n = inw_ > 0.0 ? inalign_ : outalign_;
    if (n > 0) {
      predelay_ = CoreHndl<CoreDlyl>(new CoreDlyl(pool_, n, 0, nullptr, nullptr));
      predelay_->setdl(n);
    }
  }
  // 6. stereo balance
  stereobal_ = a.stereobal;
  // The centre, 0.5, gives both channels a gain of 1; 0 gives 2 for the left and 0 for the right.
  lgain_ = 2.0 * (1.0 - a.stereobal);
  rgain_ = 2.0 * a.stereobal;
  // 7. kind, sum mode, rate
  kind_ = a.kind < 1 ? static_cast<int16_t>(kOff) : a.kind;
  sum_ = a.summode;
  fs_ = a.fs;
  atksrc_ = a.atksrc;
  relsrc_ = a.relsrc;
  // 8. detector and times
  mkdet(a.minatk, a.maxatk, a.minrel, a.maxrel);
  // 9. variables and filter
  if (controls_ && attackv_.valid()) {
    attackv_->setsr(a.atksrc, minatk_, maxatk_);
    releasev_->setsr(a.relsrc, minrel_, maxrel_);
    timescale_ = 0.01 / fs_;
    // Charge counters are published through this factor: 48000 samples at 48000 Hz become 0.001,
    // which run() then maps to 2 * 0.001 - 1.
    countscale_ = 0.001 / fs_;
    filtsrc_ = a.filtsrc;
    filtfreq_ = a.filtfreq;
    filtorder_ = a.filtorder;
    filttype_ = a.filttype;
    filter_->setmd(filttype_);
    if (filtsrc_) {
      filttext_ = a.filttext;
      if (reg_.valid()) filtslot_ = reg_->find_(filttext_, name_);
    }
  }
  // 10. state
  atkc_ = relc_ = mcrelc_ = savedenv_ = env_ = 0.0;
  // Not a number: the first tick always derives the coefficients, also for
  // a first time of 0 (kind 8 would otherwise keep a coefficient of 0).
  lastatk_ = lastrel_ = std::numeric_limits<double>::quiet_NaN();
  for (double& s : s_) s = 0.0;
  runpeak_ = heldpeak_ = 0.0;
  if (window_.count() > 0) std::fill_n(window_.dbl(), window_.count(), 0.0);
  winlen_ = 0;
  holdlen_ = holdcnt_ = 1;
  pending_ = 0;
  enabled_ = kind_ != kOff;
  if (!enabled_) out_ = 0.0;
  // 11. bus
  bus_ = a.bus;
  bussrc_ = a.bussrc;
  if (bus_ && reg_.valid()) busslot_ = reg_->find_(bussrc_, name_);
  buslevel_ = 0.0;
  // 12. direct coefficient sources
  direct_ = a.direct;
  datksrc_ = a.datksrc;
  drelsrc_ = a.drelsrc;
  datkset_ = drelset_ = false;
  if (direct_ && reg_.valid()) {
    datkslot_ = reg_->find_(datksrc_, name_);
    drelslot_ = reg_->find_(drelsrc_, name_);
    datkset_ = !(datksrc_ == CoreStrg("OFF"));
    drelset_ = !(drelsrc_ == CoreStrg("OFF"));
  }
  // 13. timing publication and output sources
  eatert_ = a.eatert;
  outsrc_ = a.outsrc;
  oatksrc_ = a.oatksrc;
  orelsrc_ = a.orelsrc;
  if (outsrc_) {
    if (reg_.valid()) {
      oatkslot_ = reg_->find_(oatksrc_, name_);
      orelslot_ = reg_->find_(orelsrc_, name_);
    }
    atkstate_ = savedatkstate_ = true;
    stagein_ = savedstagein_ = 0.0;
  }
  // 14. adjustments, stages, charges
  eaterks_ = a.eaterks;
  smooth_ = a.smooth;
  adjust_ = flushd(a.adjust);
  // The sign is turned round, so a positive adjustment lowers the result: 6 dB gives a factor of
  // about 0.501. The input adjustment below keeps its sign and raises both channel gains.
  adjgain_ = std::pow(10.0, -adjust_ / 20.0);
  inadjust_ = a.inadjust;
  if (inadjust_ != 0.0) {
    const double g = std::pow(10.0, inadjust_ / 20.0);
    lgain_ *= g;
    rgain_ *= g;
  }
  ceiling_ = adjgain_;
  overshoot_ = a.overshoot;
  // The multistage loops keep their last stage in env_, so order 6 uses s_[0] to s_[4] as well.
  // Order 0 makes those loops do nothing.
  order_ = std::clamp(a.order, 0, 6);
  sidechain_ = a.sidechain;
  mincha_ = a.minchatk;
  minchr_ = a.minchrel;
  condadjust_ = a.condadjust;
  mcrelc_ = minchr_ >= 1 ? std::exp(-1.0 / static_cast<double>(minchr_)) : 0.0;
  // 15. charge state
  chphase_ = false;
  chval_ = 0.0;
  cha_ = chr_ = chc_ = 0;
  // 16. post chain and a first tick
  pstch(0);
  run(false);
}

// Derives the working times from the raw ones and builds the detector, rings and state the kind
// needs. The raw times are kept because resup() and settings() hand them back to setup();
// returning the scaled ones would apply the factor a second time.
void CoreEvfm::mkdet(int32_t minatk, int32_t maxatk, int32_t minrel, int32_t maxrel) {
  rawminatk_ = minatk;
  rawmaxatk_ = maxatk;
  rawminrel_ = minrel;
  rawmaxrel_ = maxrel;
  // The factor decides what a time of t samples means once tcoef() has made a coefficient of it.
  // With kInvLn001 the distance left after t samples is exp(-t / (0.21715 * t)) = exp(-4.605), or
  // 0.01; with kInvLn9 it is 1/9. Kinds that match no branch use the time as the plain time
  // constant.
  double k = 1.0;
  const int32_t kd = kind_;
  if (kd == kEvf || kd == kEvf17) k = kInvLn9;
  else if (kd == kVu || (kd >= kPeakA1 && kd <= kPeakA1 + 4)) k = kInvLn368;
  else if ((kd >= kOff && kd <= kPeakF1 + 4) || (kd >= kRmsIn && kd <= kPeakId) || kd < kAvr || kd > kMin)
    k = kInvLn001;
  minatk_ = minatk * k;
  maxatk_ = maxatk * k;
  minrel_ = minrel * k;
  maxrel_ = maxrel * k;
  if (isFloatKind(kd)) {
    CoreEvfb* d = nullptr;
    switch (kd) {
      case kJVu: d = new CoreEvf1; break;
      case kJPeak4: d = new CoreEvf2; break;
      case kJPeakM: d = new CoreEvf3; break;
      case kJIec1: d = new CoreEvf4; break;
      case kJIec2: d = new CoreEvf5; break;
      case kJKRms: d = new CoreEvf6; break;
      case kJKPeak: d = new CoreEvf7; break;
      case kJ128lS: case kJ128lM: d = new CoreEvf8(false); break;
      case kJPeak: d = new CoreEvf9; break;
      case kJ128lI: case kJ128lR: case kJ128lT: d = new CoreEvf8(true); break;
      case kE128lS: d = new CoreEf10(EBUR128_MODE_S); break;
      case kE128lM: d = new CoreEf10(EBUR128_MODE_M); break;
      case kEPeakM4: d = new CoreEf10(EBUR128_MODE_TRUE_PEAK); break;
      case kEPeakM: d = new CoreEf10(EBUR128_MODE_SAMPLE_PEAK); break;
      case kE128lI: case kE128lT: d = new CoreEf10(EBUR128_MODE_I); break;
      case kE128lR: d = new CoreEf10(EBUR128_MODE_LRA); break;
      default: d = new CoreEf11; break;
    }
    det_ = CoreHndl<CoreEvfb>(d);
    int32_t b = -1, g = 1;
    // The detector states its block length and grain through these two variables. Lengths below 17
    // become 16, and the grain is held within the block so that a full ring can be processed.
    det_->blkrq(b, g);
    blklen_ = b < 17 ? 16 : b;
    grain_ = std::clamp(g, 1, blklen_);
    det_->init_(static_cast<float>(fs_), blklen_);
    ringa_.alloc(pool_, 1, blklen_, "CoreEvfm");
    std::fill_n(static_cast<float*>(ringa_.data()), blklen_, 0.0f);
    if (kd == kCorrelation) {
      ringb_.alloc(pool_, 1, blklen_, "CoreEvfm");
      std::fill_n(static_cast<float*>(ringb_.data()), blklen_, 0.0f);
    }
  }
  if (kd == kDenvPeak || kd == kDenvRms) {
    CoreHndl<CoreDenv> d(new CoreDenv);
    d->rate = std::floor(fs_);
    d->peak = kd == kDenvPeak ? 1 : 0;
    d->envelope = 0.0;
    d->count = 1;
    d->knee = 0.0;
    // This is floor(fs) / fs, so it is 1 for a whole-numbered rate and slightly less otherwise; it
    // matches the times to the floored rate stored above. The coefficients stay as set here,
    // because setAttack() and setRelease() return early for these two kinds.
    const double sc = 1000.0 / fs_ * std::floor(fs_) * 0.001;
    d->attack = tcoef(minatk_ * sc);
    d->release = tcoef(minrel_ * sc);
    denv_ = d;
  }
  if (kd == kRamp) {
    ramppos_ = 0.0;
    // One pass from 0 to 1 takes the longest release: 480 samples give a step of 1/480. algo()
    // turns the direction at either end.
    rampstep_ = maxrel_ != 0.0 ? 1.0 / maxrel_ : 1.0;
  } else if (kd == kMean) {
    avgn_ = std::floor(maxrel_);
    // A length below one sample makes the new value count fully, so the mean follows the input
    // directly and the division by 0 is avoided.
    avgk_ = avgn_ < 1.0 ? 1.0 : 1.0 / avgn_;
    avgk1_ = 1.0 - avgk_;
    avg_ = 0.0;
  } else if (kd == kMax || kd == kMax2) {
    tick_ = 0.0;
  } else if (kd == kMin) {
    // The minimum starts at full scale and the maximum at 0, so that the first sample can replace
    // them.
    tick_ = 1.0;
  }
  // This comes after the kind-specific set-up, which works with the times before they are limited.
  // From here on a minimum is above 0 and no maximum lies below its minimum, as the ranges of the
  // two variables require.
  if (minatk_ <= 0.0) minatk_ = 1.0;
  if (minrel_ <= 0.0) minrel_ = 1.0;
  if (maxatk_ < minatk_) maxatk_ = minatk_;
  if (maxrel_ < minrel_) maxrel_ = minrel_;
  // The window of kind 30 is sized once for the longest release the range
  // allows; a release change on the control tick only changes its used length.
  if (kd == kRmsM) {
    wincap_ = toint(std::floor(maxrel_), 1, std::numeric_limits<int32_t>::max());
    window_.allcz(pool_, wincap_, "CoreEvfm");
  } else {
    window_.free_();
    wincap_ = 0;
  }
  winlen_ = 0;
}

// Tracks whether the follower is charging (x above the envelope e) or releasing, and counts the
// samples of both phases; it leaves the envelope itself alone. A phase shorter than its minimum
// does not restart the other counter. With minchr_ 5 and cha_ at 20, a release that brings chr_ to
// 2 is too short, so the next charge counts on from 20. The result, true while charging, lets
// callers choose the attack or the release coefficient.
bool CoreEvfm::chstp(double x, double e) noexcept {
  if (x > e) {
    if (!chphase_) {
      chphase_ = true;
      if (chr_ > minchr_) cha_ = 0;
    } else {
      ++cha_;
    }
    if (cha_ > mincha_) chc_ = cha_;
    else if (chr_ < minchr_) ++chc_;
    atkstate_ = true;
    return true;
  }
  if (x < e) {
    if (chphase_) {
      chphase_ = false;
      if (cha_ > mincha_) chr_ = 0;
    } else {
      ++chr_;
    }
    if (chr_ < minchr_) ++chc_;
    atkstate_ = false;
    return false;
  }
  // Equal values keep the phase and atkstate_ and advance the combined counter alone, so a steady
  // input does not flip between attack and release.
  ++chc_;
  return chphase_;
}

void CoreEvfm::setdl(int32_t n) noexcept {
  dly_ = n < 0 ? 0 : n;
  if (predelay_.valid()) predelay_->setdl(dly_);
}

void CoreEvfm::setwn(int32_t n) noexcept {
  avgwin_ = std::min(n < 0 ? 0 : n, avgcap_);
  // The window counts the current value too: n = 3 means four values and a factor of 0.25.
  avgrcp_ = 1.0 / (static_cast<double>(avgwin_) + 1.0);
}

void CoreEvfm::setrt(int32_t rate) noexcept {
  cnt_[2].value.store(rate);
  rate_ = rate;
  // The sample counter is noted along with the new rate, so that counter(1) tells where the rate
  // was set.
  cnt_[1].value.store(counter(0));
}

void CoreEvfm::addcnt(int32_t n) noexcept { cnt_[0].value.fetch_add(n); }

int32_t CoreEvfm::counter(int32_t i) noexcept {
  if (i < 0 || i > 2) return 0;
  return cnt_[i].value.load();
}

void CoreEvfm::feed_(double inl, double inr, double outl, double outr) noexcept {
  inl = fin(inl);
  inr = fin(inr);
  outl = fin(outl);
  outr = fin(outr);
  // Calls are gathered locally and added to the atomic counter 257 at a time, which spares an
  // atomic operation per sample. counter(0) may therefore lag by up to 256 calls.
  if (++feedcalls_ > 256) {
    addcnt(feedcalls_);
    feedcalls_ = 0;
  }
  const double left = (outw_ * outl + inw_ * inl) * lgain_;
  const double right = (outw_ * outr + inw_ * inr) * rgain_;
  // The raw output pair goes along for the correlation kind, which stores those two instead of the
  // mixed value. Sum mode 2 follows the difference of the channels.
  push_(sum_ == 2 ? left - right : left + right, outl, outr);
}

void CoreEvfm::sidef(double sl, double sr, double outl, double outr, bool flag) noexcept {
  if (manual_ || held_) return;
  // block() looks at this flag and leaves out the filter while it is set.
  insidefeed_ = flag;
  if (!bysource_) feed_(sl, sr, outl, outr);
  else if (enabled_) push_(bip2uni(slotv(inslot_)), 0.0, 0.0);
}

// Stores one sample at the ring's write position, pending_, and runs block() when the ring is
// full. Samples are dropped while the follower is disabled or pending_ is negative.
void CoreEvfm::push_(double x, double b, double c) noexcept {
  if (!enabled_ || pending_ < 0) return;
  x = tiny(fin(x));
  if (predelay_.valid()) x = predelay_->tick_(x);
  int32_t i = pending_;
  int32_t size = 16;
  if (isFloatKind(kind_)) {
    size = blklen_;
    if (i >= size) i = 0;
    float* ra = static_cast<float*>(ringa_.data());
    if (kind_ == kCorrelation) {
      ra[i] = static_cast<float>(tiny(fin(b)));
      static_cast<float*>(ringb_.data())[i] = static_cast<float>(tiny(fin(c)));
    } else {
      ra[i] = static_cast<float>(x);
    }
  } else {
    if (i >= size) i = 0;
    ring_.dbl()[i] = x;
  }
  if (++pending_ >= size) block();
}

// Feeds silence to bring the follower in line with a sample count. With pad set, count zeros are
// fed; otherwise just the shortfall is, so a count of 100 with the counter at 60 feeds 40. A
// negative count corrects the counter and feeds nothing.
void CoreEvfm::synch(int32_t count, bool pad) noexcept {
  if (count < 0) {
    addcnt(count);
    return;
  }
  int32_t n = count;
  if (!pad) {
    const int32_t have = counter(0);
    n = have < count ? count - have : 0;
  }
  for (int32_t i = 0; i < n; ++i) feed_(0.0, 0.0, 0.0, 0.0);
}

// One attack and release stage without a branch on direction: the larger of old and input is
// approached with atk, then the smaller of that and the input with rel. With s = 0 and both
// coefficients 0.5, old 1 and input 3 give 2, and old 3 and input 1 also give 2. A positive s
// rounds the corner of both choices. The level before the step is returned, so that callers can
// pass it to chstp() and learn the direction.
double CoreEvfm::softStage(double& target, double input, double atk, double rel, bool fl) noexcept {
  const double s = smooth_;
  double old = target;
  if (fl) {
    input = flushd(input);
    old = flushd(old);
  }
  double u;
  if (s > 0.0) {
    const double d = old - input;
    // The root term approaches |d| for large distances, and (|d| + old + input) / 2 is the larger
    // of the two.
    u = ((std::sqrt(d * d + s * s) - s) + old + input) * 0.5;
  } else {
    u = std::max(old, input);
  }
  if (fl) u = flushd(u);
  u = (old - u) * atk + u;
  if (fl) u = flushd(u);
  double w;
  if (s > 0.0) {
    const double d = u - input;
    w = (u + input - (std::sqrt(d * d + s * s) - s)) * 0.5;
  } else {
    w = std::min(u, input);
  }
  if (fl) w = flushd(w);
  w = (u - w) * rel + w;
  if (fl) w = flushd(w);
  target = w;
  return old;
}

// Passes s_[0], which the caller has just updated, through m further smoothing stages and then
// into env_. With m = 0, env_ still smooths s_[0] once.
void CoreEvfm::stageCascade(int32_t m) noexcept {
  for (int32_t j = 1; j <= m; ++j) {
    const double in = std::fabs(s_[j - 1]);
    s_[j] = flushd(evfmSmooth(s_[j], in, in > s_[j] ? atkc_ : relc_));
  }
  const double in = std::fabs(s_[m]);
  env_ = flushd(evfmSmooth(env_, in, in > env_ ? atkc_ : relc_));
}

// algo: runs the kind's block algorithm over n samples from ring index
// start; returns how many it processed (the rest stays pending).
int32_t CoreEvfm::algo(int32_t start, int32_t n) noexcept {
  const int32_t kd = kind_;
  if (isFloatKind(kd)) {
    if (n < grain_ || !det_.valid()) return 0;
    // Detectors take whole grains: 100 samples with a grain of 32 process 96, and block() keeps
    // the other 4.
    const int32_t cnt = n / grain_ * grain_;
    float* ra = static_cast<float*>(ringa_.data()) + start;
    if (kd == kCorrelation) det_->prcs2(ra, static_cast<float*>(ringb_.data()) + start, cnt);
    else det_->procs(ra, cnt);
    return cnt;
  }
  double* r = ring_.dbl() + start;
  const double sm = smooth_;
  auto sabs = [sm](double v) { return sm > 0.0 ? std::sqrt(sm * sm + v * v) - sm : std::fabs(v); };
  const int32_t ord = order_;
  switch (kd) {
    case kAvr: case kAvr17: case kEvf: case kEvf17:
    case kRms: case kRms17: {
      // RMS kinds follow the squared sample, so their env_ is a power; takeReading() takes the
      // root later.
      const bool sq = kd == kRms || kd == kRms17;
      for (int32_t i = 0; i < n; ++i) {
        const double v = sq ? r[i] * r[i] : std::fabs(r[i]);
        const bool st = chstp(v, env_);
        env_ = flushd(evfmSmooth(env_, v, st ? atkc_ : relc_));
        stagein_ = v;
      }
      break;
    }
    case kPeak:
    case kPeakD1: case kPeakD1 + 1: case kPeakD1 + 2: case kPeakD1 + 3: case kPeakD1 + 4:
      for (int32_t i = 0; i < n; ++i) {
        // The envelope follows the highest magnitude of the previous stretch of holdlen_ samples,
        // not the one being gathered. A new peak therefore shows up to holdlen_ samples late, and
        // in return it is held for a whole stretch.
        if (--holdcnt_ <= 0) {
          holdcnt_ = holdlen_;
          heldpeak_ = runpeak_;
          runpeak_ = 0.0;
        }
        runpeak_ = std::max(runpeak_, std::fabs(r[i]));
        if (kd == kPeak) {
          const bool st = chstp(heldpeak_, env_);
          env_ = flushd(st ? heldpeak_ : evfmSmooth(env_, heldpeak_, relc_));
        } else {
          chstp(heldpeak_, s_[0]);
          s_[0] = flushd(heldpeak_ > s_[0] ? heldpeak_ : evfmSmooth(s_[0], heldpeak_, relc_));
          stageCascade(kd - kPeakD1);
        }
      }
      break;
    case kVu: case kVuPure:
      for (int32_t i = 0; i < n && ord > 0; ++i) {
        const double a = std::fabs(r[i]);
        // Exaggerates the move away from chval_, the envelope at the last change of direction.
        // With a = 0.5, chval_ = 0.3 and overshoot 0.5, o is 0.1 and the first stage aims at 0.6.
        // The extra is dropped when it would pass the ceiling or push the target below 0.
        double o = (a - chval_) * overshoot_;
        if (a + o > ceiling_ || -o > a) o = 0.0;
        const double y = a + 0.99 * o;
        const double e = env_;
        bool sw = false;
        // The phase is tracked here rather than in chstp(), because y is compared instead of the
        // sample, an equal value also changes the phase, and the moment of change is needed to
        // renew chval_.
        if (!chphase_) {
          if (y >= e) {
            chphase_ = sw = true;
            if (chr_ > minchr_) cha_ = 0;
          } else {
            ++chr_;
          }
        } else {
          if (y <= e) {
            chphase_ = false;
            sw = true;
            if (cha_ > mincha_) chr_ = 0;
          } else {
            ++cha_;
          }
        }
        if (chphase_) {
          if (cha_ > mincha_) chc_ = cha_;
          else if (chr_ < minchr_) ++chc_;
        } else if (chr_ < minchr_) {
          ++chc_;
        }
        atkstate_ = chphase_;
        if (sw) chval_ = e;
        double& s0 = ord == 1 ? env_ : s_[0];
        const double k0 = chphase_ ? (kd == kVuPure && ord > 1 ? 0.0 : atkc_) : relc_;
        s0 = flushd(evfmSmooth(s0, a + o, k0));
        for (int32_t j = 1; j < ord; ++j) {
          double& sj = j == ord - 1 ? env_ : s_[j];
          const double in = std::fabs(s_[j - 1]);
          sj = flushd(evfmSmooth(sj, in, in > env_ ? atkc_ : relc_));
        }
      }
      break;
    case kTrms17:
      for (int32_t i = 0; i < n; ++i) {
        const double v = r[i] * r[i];
        // Called for its counters and atkstate_; this kind uses the same coefficient in both
        // directions.
        chstp(v, env_);
        env_ = flushd(env_ + (v - env_) * atkc_);
      }
      break;
    case kRmsD1: case kRmsD1 + 1: case kRmsD1 + 2: case kRmsD1 + 3: case kRmsD1 + 4:
      for (int32_t i = 0; i < n; ++i) {
        const double v = r[i] * r[i];
        const bool st = chstp(v, s_[0]);
        s_[0] = flushd(evfmSmooth(s_[0], v, st ? atkc_ : relc_));
        stageCascade(kd - kRmsD1);
      }
      break;
    case kPeakF1: case kPeakF1 + 1: case kPeakF1 + 2: case kPeakF1 + 3: case kPeakF1 + 4:
    case kPeakA1: case kPeakA1 + 1: case kPeakA1 + 2: case kPeakA1 + 3: case kPeakA1 + 4:
      for (int32_t i = 0; i < n; ++i) {
        const double v = std::fabs(r[i]);
        const bool st = chstp(v, s_[0]);
        s_[0] = flushd(st ? v : evfmSmooth(s_[0], v, relc_));
        stageCascade(kd < kPeakA1 ? kd - kPeakF1 : kd - kPeakA1);
      }
      break;
    case kRmsM:
      for (int32_t i = 0; i < n && winlen_ > 0; ++i) {
        const double v = r[i] * r[i];
        chstp(v, env_);
        double* w = window_.dbl();
        // holdcnt_ serves as the write position in the window here. env_ is the sum of the
        // entries, each a square divided by winlen_, so replacing the oldest entry keeps the mean
        // current without a new summation: with a length of 4 and a steady square of 1, four
        // entries of 0.25 add up to 1.
        holdcnt_ = holdcnt_ < 0 ? 0 : (holdcnt_ + 1) % winlen_;
        env_ -= w[holdcnt_];
        w[holdcnt_] = v / winlen_;
        env_ = flushd(env_ + w[holdcnt_]);
      }
      break;
    case kRmsIn: case kRmsInd: case kRmsInv:
      // The post chain below leaves the delayed value in env_ for run() to read. The detector's
      // own state waits in savedenv_ and has to return before the next sample, or the delay would
      // feed back into the smoothing.
      if (kd == kRmsInv && postmode_ >= 1 && postmode_ <= 3) env_ = savedenv_;
      for (int32_t i = 0; i < n; ++i) {
        const bool fl = kd != kRmsIn;
        for (int32_t j = 0; j < ord; ++j) {
          const double in = j == 0 ? r[i] * r[i] : sabs(s_[j - 1]);
          double& t = j == ord - 1 ? env_ : s_[j];
          const double old = softStage(t, in, atkc_, relc_, fl);
          // The new level is compared with the old one, so a rise counts as charging. Later stages
          // leave the counters alone.
          if (j == 0 && kd != kRmsInv) chstp(t, old);
        }
        // The envelope replaces the sample in the ring, which gives the post chain its input and
        // the bus its level.
        if (kd == kRmsInv) r[i] = env_;
      }
      if (kd == kRmsInv && postmode_ >= 1 && postmode_ <= 3 && postdelay_.valid() && postramp_.valid()) {
        for (int32_t i = 0; i < n; ++i) {
          double v = r[i];
          // Mode 1 delays the envelope, mode 2 takes the larger of the present and the delayed
          // value, and mode 3 sends it through the ramp before the delay.
          if (postmode_ == 1) v = postdelay_->tick_(0, v);
          else if (postmode_ == 2) v = std::max(v, postdelay_->tick_(0, v));
          else v = postdelay_->tick_(0, postramp_->tick_(v));
          r[i] = v;
        }
        savedenv_ = env_;
        if (n > 0) env_ = r[n - 1];
      }
      break;
    case kPeakIn: case kPeakId: case kPeakIv:
      for (int32_t i = 0; i < n; ++i) {
        const bool fl = kd != kPeakIn;
        for (int32_t j = 0; j < ord; ++j) {
          const double in = j == 0 ? sabs(r[i]) : sabs(s_[j - 1]);
          double& t = j == ord - 1 ? env_ : s_[j];
          // With several stages the first one attacks at once and falls with the coefficient of
          // the minimum release count, so it holds short peaks for the stages after it. A single
          // stage uses the normal coefficients.
          const bool first = j == 0 && ord > 1;
          const double old = softStage(t, in, first ? 0.0 : atkc_, first ? mcrelc_ : relc_, fl);
          if (j == ord - 1 && kd != kPeakIv) chstp(t, old);
        }
      }
      break;
    case kDenvPeak: case kDenvRms:
      if (denv_.valid())
        for (int32_t i = 0; i < n; ++i) denv_->step(denv_->level(r[i]));
      break;
    case kRamp:
      for (int32_t i = 0; i < n; ++i) {
        const double p = ramppos_ + rampstep_;
        // A step past either end turns the direction, and the clamp puts the position back on the
        // end: 1.02 becomes 1 and the next step goes down.
        if (p < 0.0 || p > 1.0) rampstep_ = -rampstep_;
        ramppos_ = std::clamp(p, 0.0, 1.0);
        env_ = ramppos_;
      }
      break;
    case kMean:
      for (int32_t i = 0; i < n; ++i) {
        avg_ = flushd(std::fabs(r[i]) * avgk_ + avg_ * avgk1_);
        r[i] = avg_;
        env_ = avg_;
      }
      break;
    case kMax: case kMax2:
      // The extreme goes on growing across blocks until scopeValue() starts a new stretch.
      for (int32_t i = 0; i < n; ++i) tick_ = std::max(tick_, std::fabs(r[i]));
      if (n > 0) env_ = tick_;
      break;
    case kMin:
      for (int32_t i = 0; i < n; ++i) tick_ = std::min(tick_, std::fabs(r[i]));
      if (n > 0) env_ = tick_;
      break;
    default:
      break;
  }
  return n;
}

// Processes the pending samples in pieces that end on scope periods. With a period of 48, a phase
// of 40 and 16 samples pending, 8 are taken, the scope gets its value, and the other 8 start the
// next period. Without a period, everything pending goes to algo() in one piece. run() calls this
// on control ticks too, so a partly filled ring does not delay the reading.
void CoreEvfm::block() noexcept {
  if (pending_ < 0) {
    pending_ = 0;
    return;
  }
  const bool floats = isFloatKind(kind_);
  const int32_t size = floats ? blklen_ : 16;
  int32_t start = 0;
  for (;;) {
    int32_t n = std::min(pending_, size - start);
    bool tick = false;
    int32_t take = n;
    if (period_ > 0 && n + phase_ >= period_) {
      take = period_ - phase_;
      tick = true;
    }
    if (take <= 0) break;
    pending_ -= take;
    if (period_ > 0) phase_ = (phase_ + take) % period_;
    if (filtsrc_ && !insidefeed_ && !floats) {
      double* r = ring_.dbl() + start;
      // The samples are filtered in place, so the algorithm and the bus level both see the
      // filtered signal.
      for (int32_t i = 0; i < take; ++i) r[i] = filter_->tick_(r[i]);
    }
    const int32_t done = algo(start, take);
    if (bus_) {
      const int32_t last = start + take - 1;
      buslevel_ = floats ? std::fabs(static_cast<const float*>(ringa_.data())[last]) : std::fabs(ring_.dbl()[last]);
    }
    // Samples the detector refused count as pending again.
    pending_ += take - done;
    start += done;
    if (!tick) break;
    if (scope_.valid()) scope_->push_(scopeValue());
    if (done == 0) break;  // a detector short of its grain waits for more samples
  }
  // The unprocessed rest moves to the front, where push_() continues after it. Copying upwards is
  // right for overlapping ranges, as the target lies below the source.
  if (floats && start > 0 && pending_ > 0) {
    float* ra = static_cast<float*>(ringa_.data());
    float* rb = static_cast<float*>(ringb_.data());
    const int32_t n = std::min(pending_, size - start);
    for (int32_t i = 0; i < n; ++i) {
      if (kind_ == kCorrelation) {
        ra[i] = ra[start + i];
        rb[i] = rb[start + i];
      } else {
        ra[i] = std::clamp(ra[start + i], -1.0f, 1.0f);
      }
    }
  }
}

// Reads a loudness or peak detector and returns a linear value. The casts trust the pairing of
// kind and detector class made in mkdet(), so a change there has to be repeated here.
double CoreEvfm::meterValue(bool& ok) noexcept {
  ok = true;
  const int32_t kd = kind_;
  if (kd == kJ128lM || kd == kJ128lI || kd == kJ128lR || kd == kJ128lT) {
    const auto* m = static_cast<const CoreEvf8*>(det_.get());
    const double v = kd == kJ128lM ? m->momentary()
                     : kd == kJ128lI ? m->integrated()
                     : kd == kJ128lR ? m->range()
                     : m->relativeGate();
    return fromdb(v);
  }
  auto* m = static_cast<CoreEf10*>(det_.get());
  switch (kd) {
    case kE128lS: return fromdb(m->lufsst());
    case kE128lM: return fromdb(m->lufsmo());
    case kE128lR: return fromdb(m->lufsrg());
    case kE128lT: return fromdb(m->lufsin());
    case kE128lI: {
      double g = 0.0;
      // A refused measurement is replaced by the detector's own marker value, so the conversion
      // below still has a number to work on.
      if (m->state() == nullptr || ebur128_loudness_global(m->state(), &g) != EBUR128_SUCCESS) g = CoreEf10::kRefused;
      return fromdb(g + 3.0);
    }
    default: {
      // 50: the larger of true and sample peak; 51: the sample peak.
      double t = 0.0, s = 0.0;
      ebur128_state* st = m->state();
      if (st == nullptr || ebur128_sample_peak(st, 0, &s) != EBUR128_SUCCESS ||
          (kd == kEPeakM4 && ebur128_true_peak(st, 0, &t) != EBUR128_SUCCESS)) {
        ok = false;
        // Without a fresh measurement the last good peak is repeated and ok turns false.
        return lastpk_;
      }
      // t stays 0 for the kind that measures the sample peak alone, so the maximum then yields s.
      lastpk_ = std::max(t, s);
      return lastpk_;
    }
  }
}

double CoreEvfm::takeReading(double r) noexcept {
  const int32_t kd = kind_;
  bool ok = true;
  switch (kd) {
    case kRms: case kRms17: case kTrms17:
    case kRmsD1: case kRmsD1 + 1: case kRmsD1 + 2: case kRmsD1 + 3: case kRmsD1 + 4:
    case kRmsM: case kRmsIn: case kRmsInd: case kRmsInv:
      // The reading comes from env_ and not from r, so for these kinds it replaces a value that
      // run() took from an output source.
      return env_ > 0.0 ? std::sqrt(env_) : 0.0;
    case kJVu: case kJPeak4: case kJPeakM: case kJIec1: case kJIec2:
    case kJKRms: case kJKPeak: case kJ128lS: case kJPeak:
      return det_.valid() ? det_->read_() : r;
    case kCorrelation:
      // Correlation runs from -1 to 1 and is shifted into the unipolar range: -1 gives 0, and 0
      // gives 0.5.
      return det_.valid() ? (det_->read_() + 1.0) / 2.0 : r;
    case kDenvPeak: case kDenvRms: {
      // With a scope, the value held at the last scope period is reported, so the reading and the
      // display agree.
      if (scopeon_) return tick_;
      const double l = denv_.valid() ? denv_->envelope : 0.0;
      return kd == kDenvPeak ? l : (l > 0.0 ? std::sqrt(l) : 0.0);
    }
    default:
      if (kd >= kJ128lM && kd <= kE128lT && det_.valid()) return meterValue(ok);
      return r;
  }
}

double CoreEvfm::scopeValue() noexcept {
  const int32_t kd = kind_;
  if (kd == kDenvPeak || kd == kDenvRms) {
    const double l = denv_.valid() ? denv_->envelope : 0.0;
    tick_ = kd == kDenvPeak ? l : std::sqrt(std::max(l, 0.0));
    return tick_;
  }
  if (kd == kRamp || kd == kMean) return tick_ = env_;
  if (kd == kMax || kd == kMax2 || kd == kMin) {
    const double v = tick_;
    // The extreme starts afresh for the next period, while env_ still holds the finished one for
    // run().
    tick_ = kd == kMin ? 1.0 : 0.0;
    return v;
  }
  if (kd >= kJVu && kd <= kCorrelation) return takeReading(env_);
  return env_;
}

double CoreEvfm::scaling() const noexcept {
  switch (kind_) {
    case kAvr17: return kPeakGain;
    case kRms17: case kEvf17: case kTrms17:
    case kRmsD1: case kRmsD1 + 1: case kRmsD1 + 2: case kRmsD1 + 3: case kRmsD1 + 4:
    case kRmsIn: case kRmsInd: case kRmsInv:
      return kSqrtGain;
    case kVu: return kHalfPiOverRoot12 * gain7_;
    default: return 1.0;
  }
}

void CoreEvfm::setAttack(double t) noexcept {
  const int32_t kd = kind_;
  if (kd == kDenvPeak || kd == kDenvRms) return;
  // For the stretch-based peak kinds the attack time also sets the length of the hold stretch.
  // Kind kPeak needs nothing more from it, because its envelope jumps straight to a higher peak.
  if (kd == kPeak || (kd >= kPeakD1 && kd <= kPeakD1 + 4))
    holdlen_ = toint(std::floor(t), 1, std::numeric_limits<int32_t>::max());
  if (kd == kPeak) return;
  if (kd == kTrms17) atkc_ = t >= 1.0 ? 1.0 / t : 1.0;  // below one sample: instant
  else atkc_ = tcoef(t);
}

void CoreEvfm::setRelease(double u) noexcept {
  const int32_t kd = kind_;
  if (kd == kDenvPeak || kd == kDenvRms) return;
  if (kd == kRmsM) {
    // The window keeps its storage; the used length changes and restarts
    // empty, and the envelope (the window's sum) restarts with it.
    winlen_ = toint(std::floor(u), 0, wincap_);
    holdlen_ = winlen_;
    if (wincap_ > 0) std::fill_n(window_.dbl(), wincap_, 0.0);
    env_ = 0.0;
    return;
  }
  relc_ = tcoef(u);
}

// One control tick. Pending samples are processed before the coefficients change, so they still
// use the values in force when they arrived; new coefficients apply from the next sample on.
// Without controls, the result is left in out_ without a limit and nothing goes to the envelope or
// timing slots. A disabled follower with controls still publishes its last out_.
void CoreEvfm::run(bool force) noexcept {
  if (enabled_) {
    if (filtsrc_) filter_->setfc(filtfreq_ * bip2uni(slotv(filtslot_)), 1.0, fs_, filtorder_);
    block();
    if (bus_) publish(busslot_, flushd(2.0 * buslevel_ - 1.0));
    // With both direct sources set, the variables are not consulted. With one set, the variables
    // are evaluated first and the direct value then replaces its own coefficient.
    if (datkset_ && drelset_) {
      atkc_ = dcoef(slotv(datkslot_));
      relc_ = dcoef(slotv(drelslot_));
    } else {
      const double t = controls_ && attackv_.valid() ? attackv_->value() : minatk_;
      // The coefficient is derived when the time changes, which saves an exponential per tick and,
      // for the window kind, keeps the same test on the release from emptying the window every
      // time.
      if (t != lastatk_) {
        lastatk_ = t;
        setAttack(t);
      }
      const double u = controls_ && releasev_.valid() ? releasev_->value() : minrel_;
      if (u != lastrel_) {
        lastrel_ = u;
        setRelease(u);
      }
      if (datkset_) atkc_ = dcoef(slotv(datkslot_));
      if (drelset_) relc_ = dcoef(slotv(drelslot_));
    }
    double r = env_;
    if (controls_ && outsrc_) r = bip2uni(slotv(atkstate_ ? oatkslot_ : orelslot_)) * savedstagein_;
    // A routing-direct follower keeps the raw envelope, without the root or detector reading,
    // unless the caller forces a reading.
    if (!direct_route_ || force) r = takeReading(r);
    r *= scaling();
    if (!controls_) {
      out_ = r * adjgain_;
      return;
    }
    out_ = std::min(r, 1.0) * adjgain_;
  } else if (!controls_) {
    return;
  }
  publish(evf_, flushd(2.0 * flushd(out_) - 1.0));
  if (eatert_) {
    // q is the envelope as a share of its last input. 1 - q is then the distance still to cover in
    // an attack, and q the part left in a release.
    const double q = stagein_ != 0.0 ? env_ / stagein_ : 0.0;
    if (eatok_) publish(eat_, flushd(2.0 * evftime(1.0 - q, atkc_, timescale_) - 1.0));
    if (ertok_) publish(ert_, flushd(2.0 * evftime(q, relc_, timescale_) - 1.0));
    savedatkstate_ = atkstate_;
    savedstagein_ = stagein_;
  }
  if (eaterks_) {
    if (eatok_) publish(eat_, flushd(2.0 * (static_cast<double>(cha_) * countscale_) - 1.0));
    if (ertok_) publish(ert_, flushd(2.0 * (static_cast<double>(chr_) * countscale_) - 1.0));
    if (ectok_) publish(ect_, flushd(2.0 * (static_cast<double>(chc_) * countscale_) - 1.0));
  }
}

// Turns a remaining share a and a coefficient k back into a time, as the number of steps n with
// k^n = a, multiplied by s. For k = 0.5 and a = 0.25 that is 2 steps, so the result is 2 * s.
// Shares or coefficients of 0 or less, a NaN and a coefficient of exactly 1 give 0, since no
// finite time exists for them.
double CoreEvfm::evftime(double a, double k, double s) noexcept {
  a = flushd(a);
  k = flushd(k);
  if (!(a > 0.0) || !(k > 0.0)) return 0.0;
  const double lk = std::log(k);
  if (lk == 0.0) return 0.0;
  return std::log(a) * s / lk;
}

// Builds the delay and ramp used by the kRmsInv branch of algo(), which tests both handles. It
// allocates, so it belongs to set-up and not to the control tick.
void CoreEvfm::pstch(int32_t delay) {
  if (!enabled_ || postmode_ < 1 || postmode_ > 3) return;
  postdelay_ = CoreHndl<CoreDlym>(new CoreDlym(pool_, 1));
  postdelay_->setdl(delay);
  postdelay_->clear();
  postramp_ = CoreHndl<CoreLkrp>(new CoreLkrp(pool_));
  postramp_->setup(delay);
  postramp_->clear();
}

// Clears the signal history and keeps the configuration, coefficients and bindings. The ring sizes
// are tested because the float rings and the window exist for certain kinds alone.
void CoreEvfm::reset() noexcept {
  if (det_.valid()) det_->reset();
  if (denv_.valid()) denv_->envelope = 0.0;
  if (predelay_.valid()) predelay_->clear();
  std::fill_n(ring_.dbl(), ring_.count(), 0.0);
  if (ringa_.count() > 0) std::fill_n(static_cast<float*>(ringa_.data()), ringa_.count(), 0.0f);
  if (ringb_.count() > 0) std::fill_n(static_cast<float*>(ringb_.data()), ringb_.count(), 0.0f);
  if (window_.count() > 0) {
    std::fill_n(window_.dbl(), window_.count(), 0.0);
    env_ = 0.0;  // the window mean restarts with its entries
  }
}

// Returns the follower to its unloaded state. enabled_ falls first, so push_() and run() no longer
// touch the window and delays released below. The pool, registry and name stay, which lets setup()
// load it again.
void CoreEvfm::unlod() {
  enabled_ = false;
  if (controls_ && attackv_.valid()) {
    attackv_->setsr(CoreStrg(""), attackv_->min, attackv_->min);
    releasev_->setsr(CoreStrg(""), releasev_->min, releasev_->min);
  }
  busslot_.reset();
  datkslot_.reset();
  drelslot_.reset();
  oatkslot_.reset();
  orelslot_.reset();
  window_.free_();
  wincap_ = winlen_ = 0;
  filtsrc_ = false;
  filtslot_.reset();
  inw_ = outw_ = 0.0;
  lgain_ = rgain_ = adjgain_ = ceiling_ = 1.0;
  stereobal_ = 0.5;
  kind_ = kOff;
  out_ = 0.0;
  eatert_ = false;
  smooth_ = adjust_ = inadjust_ = overshoot_ = 0.0;
  order_ = 1;
  sidechain_ = false;
  bysource_ = false;
  inslot_.reset();
  scopeon_ = false;
  scopedim_ = 0;
  condadjust_ = 0.0;
  predelay_.reset();
  postdelay_.reset();
  postramp_.reset();
  scope_.reset();
  inalign_ = 0;
  postmode_ = 0;
  period_ = -1;
  phase_ = 0;
  tickdue_ = false;
}

// Runs setup() again from the stored raw settings, with the bus, timing publication, output
// sources, alignment delays and post chain switched off. Direct coefficients come back when both
// of their sources are set.
void CoreEvfm::resup() {
  Args a;
  a.minatk = rawminatk_;
  a.maxatk = rawmaxatk_;
  a.atksrc = atksrc_;
  a.minrel = rawminrel_;
  a.maxrel = rawmaxrel_;
  a.relsrc = relsrc_;
  a.outbal = outbal_;
  a.kind = kind_;
  a.bus = false;
  a.bussrc = CoreStrg("0");
  a.direct = !(datksrc_ == CoreStrg("OFF")) && !(drelsrc_ == CoreStrg("OFF"));
  a.datksrc = datksrc_;
  a.drelsrc = drelsrc_;
  a.eatert = false;
  a.fs = fs_;
  a.outsrc = false;
  a.oatksrc = CoreStrg("0");
  a.orelsrc = CoreStrg("0");
  a.filtsrc = filtsrc_;
  a.filtfreq = filtfreq_;
  a.filtorder = filtorder_;
  a.filttext = filttext_;
  a.eaterks = eaterks_;
  a.smooth = smooth_;
  a.adjust = adjust_;
  a.overshoot = overshoot_;
  a.order = order_;
  a.sidechain = sidechain_;
  a.minchatk = mincha_;
  a.minchrel = minchr_;
  a.stereobal = stereobal_;
  a.filttype = filttype_;
  a.inadjust = inadjust_;
  a.bysource = bysource_;
  a.insrc = insrc_;
  a.condadjust = condadjust_;
  a.direct_route = direct_route_;
  a.direct_rev = direct_rev_;
  a.inalign = 0;
  a.outalign = 0;
  a.postmode = 0;
  a.summode = sum_;
  a.manual = manual_;
  a.scoperate = scoperate_;
  a.scopedim = scopedim_;
  setup(a);
}

// Returns the configuration as setup() received it, apart from values setup() has limited, such as
// the order; the times are the raw ones, so the copy can be passed to setup() again.
CoreEvfm::Args CoreEvfm::settings() const {
  Args a;
  a.minatk = rawminatk_;
  a.maxatk = rawmaxatk_;
  a.atksrc = atksrc_;
  a.minrel = rawminrel_;
  a.maxrel = rawmaxrel_;
  a.relsrc = relsrc_;
  a.outbal = outbal_;
  a.kind = kind_;
  a.bus = bus_;
  a.bussrc = bussrc_;
  a.direct = direct_;
  a.datksrc = datksrc_;
  a.drelsrc = drelsrc_;
  a.eatert = eatert_;
  a.fs = fs_;
  a.outsrc = outsrc_;
  a.oatksrc = oatksrc_;
  a.orelsrc = orelsrc_;
  a.filtsrc = filtsrc_;
  a.filtfreq = filtfreq_;
  a.filtorder = filtorder_;
  a.filttext = filttext_;
  a.eaterks = eaterks_;
  a.smooth = smooth_;
  a.adjust = adjust_;
  a.overshoot = overshoot_;
  a.order = order_;
  a.sidechain = sidechain_;
  a.minchatk = mincha_;
  a.minchrel = minchr_;
  a.stereobal = stereobal_;
  a.filttype = filttype_;
  a.inadjust = inadjust_;
  a.bysource = bysource_;
  a.insrc = insrc_;
  a.condadjust = condadjust_;
  a.direct_route = direct_route_;
  a.direct_rev = direct_rev_;
  a.inalign = inalign_;
  a.outalign = outalign_;
  a.postmode = postmode_;
  a.summode = sum_;
  a.manual = manual_;
  a.scoperate = scoperate_;
  a.scopedim = scopedim_;
  return a;
}
