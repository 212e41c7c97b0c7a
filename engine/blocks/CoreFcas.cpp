/*
 * Combines the kernels of several entries into one kernel per channel and convolves audio with it
 * in place. setch sizes the lists and must run before confg, which derives the common length,
 * gain, fades and start index, then builds the convolvers. updte maps three controls through
 * tables and rebuilds when the length or listening value changes, while procs also rebuilds when
 * an entry reports a change. Those paths meet in rbker, which relies on the sizes, windows and
 * plan last set by setln.
 */
#include "engine/blocks/CoreFcas.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/CoreScnf.h"
#include "engine/runtime/ListUtil.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/TableUtil.h"
#include "kernels/TvArBr01/TvArBr01Fft.h"

namespace {

// fcasSamples: int(int(seconds x 1000000) x rate / 1000000) in 64 bits,
// saturated to the int range (a text that is no number reads 0).
int64_t fcasSamples(double secs, int32_t rate) {
  // Truncates twice, first to whole microseconds and then to whole samples: 0.001 s at 44100 gives
  // 1000 and then 44, not 44.1. The clamp to 9.0e15 keeps the cast within 64 bits and the value
  // exact as a double.
  const double us = secs * 1000000.0;
  if (!std::isfinite(us)) return 0;
  const int64_t u = static_cast<int64_t>(std::clamp(us, -9.0e15, 9.0e15));
  const double v = static_cast<double>(u) * static_cast<double>(rate) / 1000000.0;
  return static_cast<int64_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

int32_t clamp32(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(std::clamp(v, lo, hi)); }

}  // namespace

CoreFcas::CoreFcas(CoreHndl<CorePool> pool) : pool_(pool) {}

// The smallest power of two not below n, with 2 as the least positive result and 2^30 as the
// ceiling: 1 gives 2, 1000 gives 1024, and 0 or less gives 0.
int32_t CoreFcas::roundp2(int64_t n) {
  if (n < 1) return 0;
  if (n >= 2 && (n & (n - 1)) == 0) return clamp32(n, 0, int64_t{1} << 30);
  int64_t p = 2;
  while (p < n && p < (int64_t{1} << 30)) p <<= 1;
  return static_cast<int32_t>(p);
}

void CoreFcas::setch(int32_t chans, int32_t r, int32_t n, int32_t k) {
  channels = std::max(chans, 0);
  rate = r;
  entries = std::max(n, 0);
  coords = k;
  engines.resize(static_cast<uint32_t>(entries));
  for (int32_t i = 0; i < entries; ++i) engines.at(static_cast<uint32_t>(i)) = CoreHndl<CoreVfir>(new CoreVfir(channels, k, 0, 0));
  records.resize(static_cast<uint32_t>(entries));
  listen.resize(static_cast<uint32_t>(entries));
  tables.resize(3);
  // A start value meant to differ from what the tables yield, so that the first updte sees a
  // change and rebuilds.
  for (double& v : lastv) v = 10000000.0;
  kernels.resize(static_cast<uint32_t>(channels));
  convs.resize(static_cast<uint32_t>(channels));
}

bool CoreFcas::confg(const Config& cfg, int32_t& offset) {
  cfg_ = cfg;
  // The mid/side path reads ch[0] and ch[1], so it needs two channels.
  ms_ = cfg.midside && channels >= 2;
  numlist(cfg.lengths, *tables.at(0));
  numlist(cfg.listening, *tables.at(1));
  numlistn(cfg.widths, *tables.at(2), 0.0);
  mode = 0;
  G = 1.0;
  ksize = 0;
  int64_t osum = 0;
  for (int32_t i = 0; i < entries; ++i) {
    const Entry& e = record(i);
    ksize = std::max(ksize, roundp2(e.length));
    G = e.gain * G;
    osum += e.offset;
    entry(i).setls(cfg.listening, 1.0 / e.gain);
  }
  LI = clamp32(fcasSamples(cfg.fadein, rate), 0, INT32_MAX);
  // Negating before the conversion and subtracting from 1 adds one sample: 0.5 s at 48000 gives
  // 24001, and 0 s gives 1.
  LO = clamp32(1 - fcasSamples(-cfg.fadeout, rate), 0, INT32_MAX);
  goffset = clamp32(fcasSamples(cfg.offset, rate), INT32_MIN, INT32_MAX);
  offset = goffset;
  // Offsets of 100 and 50 with a global offset of 30 start the kernel at 120. If no entry has a
  // positive length, ksize is 0 and every start is refused. Passing this test also guarantees that
  // N - start is at least 1, because setln keeps N at or above ksize.
  const int64_t st = osum - goffset;
  if (st < 0 || st >= ksize) {
    why_ = "start " + std::to_string(st) + " (entry offsets minus the global offset) outside 0 to " +
           std::to_string(ksize - 1);
    return false;
  }
  start = static_cast<int32_t>(st);
  const CoreVect<double>& lens = *tables.at(0);
  if (!setln(lens.count() > 0 ? *lens.at(0) : 0.0)) return false;
  // Needed after setln, which leaves the kernels zeroed.
  rbker();
  side_ = CoreHndl<CoreAbuf>(new CoreAbuf(pool_, std::max(cfg.block, 1), 2));
  sdelay_ = CoreHndl<CoreDlym>(new CoreDlym(pool_, 2));
  sdelay_->setdl(goffset);
  return true;
}

void CoreFcas::windows() {
  // The fades cover at most the loaded part of the kernel.
  lin_ = std::min(LI, N - start);
  lout_ = std::min(LO, N - start);
  // Places the fade so that it ends on the last kernel sample: N = 1024 with 100 fade samples
  // starts at 924.
  foStart = N - lout_;
  fout_.free_();
  fin_.free_();
  if (lout_ > 0) {
    fout_.allcz(pool_, lout_, CoreStrg("fcas fade-out"));
    fadecrv(lout_, fout_.dbl(), 1);
    // Forces the kernel to end at exactly zero, whatever the curve's last value is.
    fout_.dbl()[lout_ - 1] = 0.0;
  }
  if (lin_ > 0) {
    fin_.allcz(pool_, lin_, CoreStrg("fcas fade-in"));
    fadecrv(lin_, fin_.dbl(), 1);
    fadeinv(lin_, fin_.dbl());
  }
}

// Sets the kernel length and replaces all that depends on it, so the caller must follow with
// rbker. A requested 0.1 s at 48000 is 4800 samples and becomes 8192, but a ksize of 16384 would
// win. The windows come after N because they are cut to N - start.
bool CoreFcas::setln(double secs) {
  const int64_t b = fcasSamples(secs, rate);
  N = std::max(b > 0 ? roundp2(b) : 0, ksize);
  plan_ = CoreHndl<CoreFftp>(new CoreFftp(pool_.get()));
  plan_->init_(N);
  wa_.resze(pool_.get(), N);
  wb_.resze(pool_.get(), N);
  windows();
  const int32_t B = cfg_.block;
  const bool pow2 = B >= 1 && (B & (B - 1)) == 0;
  for (int32_t a = 0; a < channels; ++a) {
    CoreVect<double>& k = *kernels.at(static_cast<uint32_t>(a));
    k.resize(static_cast<uint32_t>(N));
    std::fill(k.at(0), k.at(0) + N, 0.0);
    // The convolver gets just the part from start onward, so its length is N - start.
    auto* cv = new CoreScnf(pool_, N - start, B, cfg_.maxbuf, cfg_.hint, cfg_.zeroLatency);
    convs.at(static_cast<uint32_t>(a)) = CoreHndl<CoreScnv>(cv);
    if (!pow2 || !cv->usable()) {
      why_ = "convolver refuses block " + std::to_string(B);
      return false;
    }
    cv->setkn(k.at(start), 0);
  }
  return true;
}

// Rebuilds from the entries' own kernels each time, so gain and fades do not pile up over repeated
// calls. Bw carries the running spectrum while A is refilled for each further entry; a single
// entry needs no transform.
void CoreFcas::rbker() noexcept {
  if (N < 1 || entries < 1) return;
  double* A = wa_.view();
  double* Bw = wb_.view();
  for (int32_t a = 0; a < channels; ++a) {
    double* k = kernels.at(static_cast<uint32_t>(a))->at(0);
    entry(0).kcopy(a, k, N);
    if (entries > 1 && plan_->ready() && A != nullptr && Bw != nullptr) {
      std::copy(k, k + N, Bw);
      plan_->fwd(Bw);
      for (int32_t i = 1; i < entries; ++i) {
        entry(i).kcopy(a, A, N);
        plan_->fwd(A);
        ampfi(A, Bw, N);
      }
      plan_->inv(Bw);
      std::copy(Bw, Bw + N, k);
    }
    // Gain and fades are applied in the time domain, after the inverse transform. Samples before
    // start are left alone because the convolver is not given them.
    for (int32_t j = start; j < N; ++j) k[j] *= G;
    for (int32_t j = 0; j < lin_; ++j) k[start + j] *= fin_.dbl()[j];
    for (int32_t j = 0; j < lout_; ++j) k[foStart + j] *= fout_.dbl()[j];
    if (CoreScnv* cv = convs.at(static_cast<uint32_t>(a)).get()) cv->setkn(k + start, 0);
  }
}

void CoreFcas::updte(double a, double b, double c) {
  const CoreVect<double>& lens = *tables.at(0);
  const double len = lens.count() > 0 ? tablerp(lens.at(0), static_cast<int>(lens.count()), a) : 0.0;
  const double lst = tables.at(1)->count() > 0 ? tabnear(*tables.at(1), b) : 0.0;
  mapped[0] = len;
  mapped[1] = lst;
  mode = static_cast<int32_t>(lst);
  bool rebuild = false;
  if (len != lastv[0]) {
    lastv[0] = len;
    setln(len);
    // setln has just cleared the kernels, so a rebuild is required even if the listening value is
    // unchanged.
    rebuild = true;
  }
  if (lst != lastv[1]) {
    lastv[1] = lst;
    for (int32_t i = 0; i < entries; ++i) {
      CoreVfir& e = entry(i);
      e.lreq = mode;
      // An entry whose listen value is 100 keeps mode 100 whatever the control selects.
      e.lmode = *listen.at(static_cast<uint32_t>(i)) == 100 ? 100 : mode;
      e.pending = 1;
    }
    rebuild = true;
  }
  if (ms_) {
    const CoreVect<double>& w = *tables.at(2);
    const double wid = w.count() > 0 ? tablerp(w.at(0), static_cast<int>(w.count()), c) : 0.0;
    mapped[2] = wid;
    double t = (wid + 1.0) / 2.0;
    if (std::fpclassify(t) == FP_SUBNORMAL) t = 0.0;
    // msg[0] and msg[1] weight mid and side into the convolver, msg[2] and msg[3] into the delayed
    // path; the two mid weights sum to 1, as do the two side weights. Width 0 sends everything to
    // the convolver, -1 sends mid there and side to the delay, 1 does the reverse, and -0.5 gives
    // 1, 0.5, 0, 0.5.
    if (t <= 0.5) {
      msg[0] = 1.0;
      msg[1] = 2.0 * t;
      msg[2] = 0.0;
      msg[3] = 1.0 - 2.0 * t;
    } else {
      msg[0] = 1.0 - 2.0 * (t - 0.5);
      msg[1] = 1.0;
      msg[2] = 2.0 * (t - 0.5);
      msg[3] = 0.0;
    }
  }
  if (rebuild) rbker();
}

void CoreFcas::procs(double* const* ch, int32_t frames) noexcept {
  if (ch == nullptr || frames < 1) return;
  // The side buffer limits how much can be split at once: if it holds 256 samples, 600 frames run
  // as 256, 256 and 88.
  const int32_t piece = side_.valid() ? side_->samples() : frames;
  for (int32_t at = 0; at < frames; at += piece) {
    const int32_t n = std::min(piece, frames - at);
    if (ms_ && side_.valid()) {
      double* L = ch[0] + at;
      double* R = ch[1] + at;
      double* s0 = side_->chanl(0);
      double* s1 = side_->chanl(1);
      for (int32_t j = 0; j < n; ++j) {
        // Both are taken before L and R are overwritten. The sums are not halved here, hence the
        // division by 2 below: L = 1 and R = 0.5 give M = 1.5 and S = 0.5, and width 0 restores 1
        // and 0.5.
        const double M = L[j] + R[j], S = L[j] - R[j];
        s0[j] = (S * msg[3] + M * msg[2]) / 2.0;
        s1[j] = (M * msg[2] - S * msg[3]) / 2.0;
        L[j] = (S * msg[1] + M * msg[0]) / 2.0;
        R[j] = (M * msg[0] - S * msg[1]) / 2.0;
      }
    }
    bool changed = false;
    // updpn stands left of the || so that it runs for every entry, even once a change has been
    // found.
    for (int32_t i = 0; i < entries; ++i) changed = entry(i).updpn(n) || changed;
    if (changed) rbker();
    for (int32_t a = 0; a < channels; ++a) {
      if (CoreScnv* cv = convs.at(static_cast<uint32_t>(a)).get()) cv->procd(ch[a] + at, ch[a] + at, n, 0);
    }
    // Added after the convolution because procd writes its output over the channel data.
    if (ms_ && side_.valid() && sdelay_.valid()) {
      for (int32_t c = 0; c < 2; ++c) {
        double* y = ch[c] + at;
        const double* s = side_->chanl(static_cast<int16_t>(c));
        for (int32_t j = 0; j < n; ++j) y[j] += sdelay_->tick_(c, s[j]);
      }
    }
  }
}
