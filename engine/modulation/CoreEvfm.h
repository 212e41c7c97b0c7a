#pragma once
// CoreEvfm: envelope follower. Turns a signal of the program (a weighted mix
// of the input and output pairs, the side-chain pair, a source slot or values
// pushed by a module instance) into a slowly moving control value. Samples
// are collected in small rings and handed in blocks to one of 66 detector
// kinds; once per control tick the follower converts its attack and release
// times into coefficients, takes the kind's reading, scales and clamps it and
// publishes it into its source slot (followers without controls are meters
// that publish nothing).
//
// All calls run on the processing thread, except that outside feeders add
// to the first counter and the scope ring is drained by another thread; the
// counters are atomics and the ring has its own lock. Per-sample work
// allocates nothing and adds to the counter every 257 frames.
#include <atomic>
#include <cstdint>

#include "engine/blocks/CoreDenv.h"
#include "engine/blocks/CoreLkrp.h"
#include "engine/dsp/CoreDlyl.h"
#include "engine/dsp/CoreDlym.h"
#include "engine/dsp/CoreEvfb.h"
#include "engine/dsp/CoreIirf.h"
#include "engine/dsp/CoreVfif.h"
#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"

class CoreEvfm {
 public:
  // The detector kinds (Args::kind): the follower-type menu's entries in its
  // order, named after its labels, then the kinds the menu does not offer.
  // The stage families (D, F, A) hold five kinds each: the first runs one
  // stage, each next one more.
  enum Kind : int16_t {
    kAvr = 0,       // mean magnitude
    kRms = 1,       // root mean square
    kPeak = 2,      // held peak
    kAvr17 = 3,     // mean magnitude, scaled to a sine's peak
    kRms17 = 4,     // root mean square, scaled to a sine's peak
    kEvf = 5,       // mean magnitude, times over ln 9
    kEvf17 = 6,     // the same, scaled to a sine's peak
    kVu = 7,        // charge and discharge with overshoot, in stages
    kTrms17 = 8,    // mean square with the attack coefficient alone, scaled
    kOff = 9,       // none: the unloaded follower
    kPeakD1 = 10,   // held peak, then stages (D1 to D5)
    kRmsD1 = 15,    // mean square, then stages (D1 to D5)
    kPeakF1 = 20,   // instant-attack peak, then stages (F1 to F5)
    kPeakA1 = 25,   // the same with times over ln(1 / 0.368) (A1 to A5)
    kRmsM = 30,     // mean square over a moving window
    kRmsIn = 31,    // soft stages over the square
    kPeakIn = 32,   // soft stages over the magnitude
    kVuPure = 33,   // kVu, its first of several stages without attack
    kRmsInd = 34,   // kRmsIn, flushed
    kPeakId = 35,   // kPeakIn, flushed
    kRmsInv = 36,   // kRmsInd through the post chain, without charge steps
    kPeakIv = 37,   // kPeakId without charge steps
    kJVu = 38,      // CoreEvf1: average-responding, scaled to a sine's peak
    kJPeak4 = 39,   // CoreEvf2: dual-rate peak, four times oversampled
    kJPeakM = 40,   // CoreEvf3: true peak
    kJIec1 = 41,    // CoreEvf4: dual-rate peak, fast ballistics
    kJIec2 = 42,    // CoreEvf5: dual-rate peak, slow ballistics
    kJKRms = 43,    // CoreEvf6: RMS scaled to a sine's peak
    kJKPeak = 44,   // CoreEvf7: peak held half a second
    kJ128lS = 45,   // CoreEvf8: short-term loudness
    kJ128lM = 46,   // CoreEvf8: momentary loudness
    kJPeak = 47,    // CoreEvf9: dual-rate peak
    kE128lS = 48,   // CoreEf10: short-term loudness
    kE128lM = 49,   // CoreEf10: momentary loudness
    kEPeakM4 = 50,  // CoreEf10: the larger of true and sample peak
    kEPeakM = 51,   // CoreEf10: sample peak
    kJ128lI = 52,   // CoreEvf8: integrated loudness
    kE128lI = 53,   // CoreEf10: integrated loudness
    kJ128lR = 54,   // CoreEvf8: loudness range
    kE128lR = 55,   // CoreEf10: loudness range
    kJ128lT = 56,   // CoreEvf8: relative gate level
    kE128lT = 57,   // CoreEf10: relative gate level
    kCorrelation = 58,  // CoreEf11: correlation of two inputs
    kDenvPeak = 59,     // CoreDenv peak detector
    kDenvRms = 60,      // CoreDenv RMS detector
    kRamp = 61,         // a triangle between 0 and 1, its period the release
    kMean = 62,         // one-pole mean magnitude over the release
    kMax = 63,          // the largest magnitude since the last scope tick
    kMax2 = 64,         // the same
    kMin = 65,          // the smallest magnitude since the last scope tick
  };

  // Args: the set-up arguments in the loader's order (times in samples).
  struct Args {
    int32_t minatk = 0, maxatk = 0;  // MINATTACK, MAXATTACK
    CoreStrg atksrc;                 // ATTACKSOURCE
    int32_t minrel = 0, maxrel = 0;  // MINRELEASE, MAXRELEASE
    CoreStrg relsrc;                 // RELEASESOURCE
    double outbal = 0.0;             // OUTPUTBALANCE
    int16_t kind = 0;                // EXP
    bool bus = false;                // publishes the bus level
    CoreStrg bussrc;                 // BUSBALANCESOURCE
    bool direct = false;             // binds direct coefficient sources
    CoreStrg datksrc, drelsrc;       // DATTACKSOURCE, DRELEASESOURCE
    bool eatert = false;             // ENABLEEATERT: publishes attack/release times
    double fs = 48000.0;             // sample rate
    bool outsrc = false;             // uses output sources
    CoreStrg oatksrc, orelsrc;       // OATTACKSOURCE, ORELEASESOURCE
    bool filtsrc = false;            // the filter frequency follows a source
    double filtfreq = 0.0;           // FILTERFREQUENCY, Hz
    int32_t filtorder = 1;           // FILTERORDER
    CoreStrg filttext;               // FILTERSOURCE
    bool eaterks = false;            // ENABLEEATERTKS: publishes charge counters
    double smooth = 0.0;             // SMOOTH: soft-function width
    double adjust = 0.0;             // ADJUST, dB
    double overshoot = 0.0;          // OVERSHOOT
    int32_t order = 1;               // ORDER: stage count
    bool sidechain = false;          // SIDECHAIN
    int64_t minchatk = 0, minchrel = 0;  // MINCHARGEATTACK, MINCHARGERELEASE, samples
    double stereobal = 0.5;          // STEREOBALANCE
    int32_t filttype = 0;            // FILTERTYPE
    double inadjust = 0.0;           // INPUTADJUST, dB
    bool bysource = false;           // driven by a source
    CoreStrg insrc;                  // SOURCE
    double condadjust = 0.0;         // CONDITIONALINPUTADJUST
    bool direct_route = false;       // ROUTINGDIRECT
    bool direct_rev = false;         // ROUTINGDIRECTREVERSED
    int32_t inalign = 0, outalign = 0;  // input and output alignment delays
    int32_t postmode = 0;            // post-chain mode of kind 36
    int16_t summode = 0;             // SUM: 2 subtracts right from left
    bool manual = false;             // MANUALPROCESSING
    double scoperate = 0.0;          // SSCOPERATE, microseconds
    int32_t scopedim = 0;            // SSCOPEDIM: scope capacity
  };

  // CoreEvfm: an unloaded follower (kind 9); with controls it creates the
  // variables "Attack" and "Release" through the registry. The four slots
  // receive the reading and the timing values.
  CoreEvfm(CoreHndl<CorePool> pool, CoreStrg name, bool controls, CoreHndl<CoreMsrc> registry,
           CoreHndl<CoreMslt> evf, CoreHndl<CoreMslt> eat, CoreHndl<CoreMslt> ert, CoreHndl<CoreMslt> ect);
  ~CoreEvfm();
  CoreEvfm(const CoreEvfm&) = delete;
  CoreEvfm& operator=(const CoreEvfm&) = delete;

  // setup: configures the follower and runs one control tick. Throws
  // CoreAnsx when the pool cannot serve the rings or delay lines.
  void setup(const Args& a);
  // mkdet: make detector: builds the kind's detector and scales and clamps
  // the four times.
  void mkdet(int32_t minatk, int32_t maxatk, int32_t minrel, int32_t maxrel);
  // chstp: charge step: one charge-state decision of value x against
  // envelope e; true for the attack phase.
  bool chstp(double x, double e) noexcept;
  // push_: one sample x (b and c: the two inputs of kind 58).
  void push_(double x, double b, double c) noexcept;
  // feed_: one frame of the input and output pairs.
  void feed_(double inl, double inr, double outl, double outr) noexcept;
  // sidef: post feed: one frame of the main and side-chain pairs with the
  // filter-off flag; nothing while the follower is held. A follower reading
  // a source slot pushes that slot's value mapped to 0..1 instead.
  void sidef(double sl, double sr, double outl, double outr, bool flag) noexcept;
  // block: processes the pending samples.
  void block() noexcept;
  // run: one control tick; force takes the kind's reading also when routing
  // direct.
  void run(bool force) noexcept;
  // unlod: unload: back to the unloaded state.
  void unlod();
  // settings: the settings as the follower holds them, in set-up form (times
  // in samples as given, the kind after its default).
  Args settings() const;
  // resup: re-setup from the settings held.
  void resup();
  // reset: clears the signal state.
  void reset() noexcept;
  // pstch: post chain: builds the delay and look-ahead ramp of kind 36.
  void pstch(int32_t delay);
  // synch: aligns the sample counter with an outside feeder; pad pushes
  // count zero frames, else only what the counter lacks of count.
  void synch(int32_t count, bool pad) noexcept;
  // isdir: the routing-direct flag.
  bool isdir() const noexcept { return direct_route_; }

  // setdl: the alignment delay of n samples: kept, and given to the delay
  // line when the follower has one (a delay at or above its length is
  // ignored there).
  void setdl(int32_t n) noexcept;
  // setwn: the averaging window becomes min(n, its capacity) samples (0 for
  // n below 0), with 1 / (window + 1) kept beside it.
  void setwn(int32_t n) noexcept;
  // setcap: the averaging window's capacity (0 for n below 0).
  void setcap(int32_t n) noexcept { avgcap_ = n < 0 ? 0 : n; }
  // setrt: rate change: the rate goes into the third counter and the rate
  // field, then the first counter's value is copied into the second.
  void setrt(int32_t rate) noexcept;
  // hold_: a held follower ignores feeds.
  void hold_(bool on) noexcept { held_ = on; }
  // setos: marks the follower as output side: the program feeds it after
  // the processing instead of before.
  void setos(bool on) noexcept { outside_ = on; }

  // addcnt: an outside feeder adds n pushed samples to the sample counter.
  void addcnt(int32_t n) noexcept;
  // counter: the value of counter i (0..2); 0 for another i.
  int32_t counter(int32_t i) noexcept;
  // evftime: envelope-follower time: ln a x s / ln k, 0 unless a > 0, k > 0
  // and ln k is not 0 (a and k flushed first).
  static double evftime(double a, double k, double s) noexcept;

  const CoreHndl<CoreVfif>& scope() const noexcept { return scope_; }
  bool enabled() const noexcept { return enabled_; }
  // sidechain: the follower reads the side-chain input.
  bool sidechain() const noexcept { return sidechain_; }
  bool held() const noexcept { return held_; }
  bool outsd() const noexcept { return outside_; }
  bool rdslt() const noexcept { return bysource_; }
  bool filtoff() const noexcept { return insidefeed_; }
  int32_t delay() const noexcept { return dly_; }
  // lineDelay: the delay line's current delay, -1 without a line.
  int32_t lineDelay() const noexcept { return predelay_.valid() ? predelay_->delay() : -1; }
  int32_t window() const noexcept { return avgwin_; }
  int32_t capacity() const noexcept { return avgcap_; }
  double windowRecip() const noexcept { return avgrcp_; }
  int32_t rate() const noexcept { return rate_; }
  int16_t kind() const noexcept { return kind_; }
  double reading() const noexcept { return out_; }
  double envelope() const noexcept { return env_; }
  double attackCoef() const noexcept { return atkc_; }
  double releaseCoef() const noexcept { return relc_; }
  double minAttack() const noexcept { return minatk_; }
  double maxAttack() const noexcept { return maxatk_; }
  double minRelease() const noexcept { return minrel_; }
  double maxRelease() const noexcept { return maxrel_; }
  double inputWeight() const noexcept { return inw_; }
  double outputWeight() const noexcept { return outw_; }
  int32_t pending() const noexcept { return pending_; }
  int32_t scopePeriod() const noexcept { return period_; }
  int32_t stages() const noexcept { return order_; }
  bool hasPredelay() const noexcept { return predelay_.valid(); }
  int64_t attackCount() const noexcept { return cha_; }
  int64_t releaseCount() const noexcept { return chr_; }
  int64_t chargeCount() const noexcept { return chc_; }
  const CoreStrg& attackSource() const noexcept { return atksrc_; }
  const CoreStrg& releaseSource() const noexcept { return relsrc_; }
  // The source texts of stored.
  static constexpr int32_t kAttackText = 0;    // ATTACKSOURCE
  static constexpr int32_t kReleaseText = 1;   // RELEASESOURCE
  static constexpr int32_t kAttack2Text = 2;   // DATTACKSOURCE
  static constexpr int32_t kRelease2Text = 3;  // DRELEASESOURCE
  static constexpr int32_t kFilterText = 4;    // FILTERSOURCE (any other number too)
  // stored: the source text a re-setup (resup) binds: 0 ATTACKSOURCE,
  // 1 RELEASESOURCE, 2 DATTACKSOURCE, 3 DRELEASESOURCE, any other
  // FILTERSOURCE. Written while no control step runs.
  CoreStrg& stored(int32_t which) noexcept {
    switch (which) {
      case kAttackText: return atksrc_;
      case kReleaseText: return relsrc_;
      case kAttack2Text: return datksrc_;
      case kRelease2Text: return drelsrc_;
      default: return filttext_;
    }
  }
  // timevar: the attack (0) or release (other) time variable; empty for a
  // follower made without controls.
  const CoreHndl<CoreMvar>& timevar(int32_t which) const noexcept { return which == 0 ? attackv_ : releasev_; }
  double outputBalance() const noexcept { return outbal_; }

 private:
  // Lcnt: a counter the audio path adds to and the controller reads: one
  // atomic, so neither side ever waits for the other.
  struct Lcnt {
    std::atomic<int32_t> value{0};
  };

  void clearDetector() noexcept;
  double takeReading(double r) noexcept;
  double scopeValue() noexcept;
  double meterValue(bool& ok) noexcept;
  double scaling() const noexcept;
  int32_t algo(int32_t start, int32_t n) noexcept;
  void setAttack(double t) noexcept;
  void setRelease(double u) noexcept;
  // stageCascade: stages 1..m, each following |previous stage|, then the
  // envelope following |stage m|.
  void stageCascade(int32_t m) noexcept;
  double softStage(double& target, double input, double atk, double rel, bool flush) noexcept;
  void publish(const CoreHndl<CoreMslt>& slot, double v) noexcept;
  double slotv(const CoreHndl<CoreMslt>& slot) const noexcept;
  void fixRate(double& c) const noexcept;

  CoreStrg name_, bussrc_, datksrc_, drelsrc_, oatksrc_, orelsrc_, atksrc_, relsrc_, filttext_, insrc_;
  int16_t kind_ = kOff;
  int16_t sum_ = 0;
  int32_t pending_ = 0;
  int32_t filtorder_ = 1, filttype_ = 0;
  int32_t order_ = 1;
  int32_t grain_ = 1, blklen_ = 16;
  int32_t scopedim_ = 0;
  int32_t holdlen_ = 1, holdcnt_ = 1;
  int32_t rawminatk_ = 0, rawmaxatk_ = 0, rawminrel_ = 0, rawmaxrel_ = 0;
  int32_t inalign_ = 0, outalign_ = 0;
  double minatk_ = 1.0, maxatk_ = 1.0, minrel_ = 1.0, maxrel_ = 1.0;
  double outbal_ = 0.0, outw_ = 0.0, inw_ = 0.0, stereobal_ = 0.5, lgain_ = 1.0, rgain_ = 1.0;
  double mcrelc_ = 0.0;
  double atkc_ = 0.0, relc_ = 0.0, lastatk_ = 0.0, lastrel_ = 0.0;
  double env_ = 0.0, savedenv_ = 0.0, s_[5] = {0, 0, 0, 0, 0};
  double out_ = 0.0;
  double runpeak_ = 0.0, heldpeak_ = 0.0, buslevel_ = 0.0;
  // 0.01 / fs and 0.001 / fs: the scales of the published stage times (a
  // time constant, a sample count).
  double timescale_ = 0.0, countscale_ = 0.0, stagein_ = 0.0, savedstagein_ = 0.0;
  double gain7_ = 1.0914403364487566, fs_ = 48000.0, filtfreq_ = 0.0;
  double smooth_ = 0.0, adjust_ = 0.0, inadjust_ = 0.0, overshoot_ = 0.0, condadjust_ = 0.0, scoperate_ = 0.0;
  double adjgain_ = 1.0, ceiling_ = 1.0;
  double lastpk_ = 0.0;  // last peak reading of kinds 50 and 51
  double tick_ = 0.0, ramppos_ = 0.0, rampstep_ = 0.0;
  double avgk_ = 1.0, avgk1_ = 0.0, avg_ = 0.0, avgn_ = 1.0;
  bool enabled_ = false, controls_ = false, bus_ = false, direct_ = false, datkset_ = false, drelset_ = false;
  bool outsrc_ = false, eatert_ = false, eaterks_ = false, atkstate_ = false, savedatkstate_ = false;
  bool filtsrc_ = false, sidechain_ = false, insidefeed_ = false, bysource_ = false;
  bool direct_route_ = false, direct_rev_ = false, manual_ = false, scopeon_ = false;
  bool eatok_ = false, ertok_ = false, ectok_ = false;  // timing slots other than "OFF"
  CoreHndl<CoreMsrc> reg_;
  CoreHndl<CoreMslt> busslot_, datkslot_, drelslot_, oatkslot_, orelslot_;
  CoreHndl<CoreMslt> evf_, eat_, ert_, ect_;
  CoreHndl<CoreMslt> filtslot_, inslot_;
  CoreHndl<CoreMvar> attackv_, releasev_;
  CoreHndl<CorePool> pool_;
  CoreHndl<CoreIirf> filter_;
  CoreHndl<CoreEvfb> det_;
  CoreHndl<CoreDenv> denv_;
  CoreHndl<CoreDlyl> predelay_;
  CoreHndl<CoreDlym> postdelay_;
  CoreHndl<CoreLkrp> postramp_;
  CoreHndl<CoreVfif> scope_;
  CorePbuf ring_;   // sample ring, 16 doubles
  CorePbuf ringa_;  // float ring A
  CorePbuf ringb_;  // float ring B (kind 58)
  CorePbuf window_; // window of kind 30
  int32_t wincap_ = 0, winlen_ = 0;
  // Alignment delay and averaging window {capacity, window, 1/(window + 1)}
  // set by the program per block.
  int32_t dly_ = 0, avgcap_ = 0, avgwin_ = 0;
  double avgrcp_ = 1.0;
  int32_t rate_ = 0;
  bool held_ = false, outside_ = false;
  int32_t postmode_ = 0;
  int32_t feedcalls_ = 0;
  Lcnt cnt_[3];
  int32_t period_ = -1, phase_ = 0;
  bool tickdue_ = false;
  bool chphase_ = false;
  double chval_ = 0.0;
  int64_t cha_ = 0, chr_ = 0, chc_ = 0, mincha_ = 0, minchr_ = 0;
};
