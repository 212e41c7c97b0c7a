/*
 * Fits filter sections to a FIR kernel by measuring both. Control changes enter through setcv and
 * setmd and raise `changed`; refit then renders the kernel into abuf, measures it with anlyz,
 * designs the sections and marks a Q search pending. qstep, called per block, runs qsrch in bursts
 * and redesigns the sections when the search ends. abuf, mags and the last section of secs are
 * scratch shared by the measurements, so abuf is refilled before each one.
 */
#include "engine/blocks/CoreFfit.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/ListUtil.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/TableUtil.h"

namespace {

constexpr double kUnset = 10000000.0;

double undenormal(double v) noexcept { return std::fpclassify(v) == FP_SUBNORMAL ? 0.0 : v; }

}  // namespace

// Values below 1e-50, zero and negatives included, give -1000, so the logarithm never meets zero.
// The factor is 20 / ln 10: dB(0.5) is about -6.02.
double CoreFfit::dB(double x) noexcept { return x < 1e-50 ? -1000.0 : std::log(std::fabs(x)) * 8.685889638065037; }

double CoreFfit::lin(double d) noexcept { return std::exp(d * 0.1151292546497); }

CoreFfit::CoreFfit(CoreHndl<CorePool> p, int32_t i) : index(i), pool(p) {}

void CoreFfit::clear() {
  secs.clear();
  analyser.reset();
  bypass.reset();
  abuf.reset();
  set.engine.reset();
  freqs.clear();
  mags.clear();
  last.clear();
  for (auto& t : tables) t.clear();
  xy.clear();
}

int32_t CoreFfit::setup(const Settings& s) {
  set = s;
  channels = std::max(s.channels, 0);
  baserate = ovsrate = s.rate;
  // The extra, last section only shapes test impulses and never carries audio.
  count = channels + 1;
  numlistn(s.listening, tables[0], 0.0);
  set.reffreq = s.reffreq > 0.0 ? s.reffreq : 1000.0;
  set.guard = s.guard > 0.0 ? s.guard : 15.0;
  numlistn(s.freqmap, tables[2], set.reffreq);
  numlistn(s.gainmap, tables[3], 0.0);
  mode = reqmode = listening = 0;
  secs.resize(static_cast<uint32_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    auto* sec = new CoreFsec(pool, index);
    *secs.at(static_cast<uint32_t>(i)) = CoreHndl<CoreFsec>(sec);
    latency = sec->setup(baserate, s.kind, std::max(s.smooth, 0.0), i < channels ? s.grace : 0.0);
  }
  frequency = gain = 0.0;
  q = searchq = s.defq;
  int32_t result = latency;
  if (s.engine.valid()) {
    CoreVfir& e = *s.engine;
    asize = s.asize;
    offset = s.offset;
    pending = changed = 0;
    coordcount = static_cast<int32_t>(e.n);
    last.resize(static_cast<uint32_t>(coordcount + 1));
    // No control value in 0..1 equals this one, so the first recorded setcv of each parameter
    // counts as a change.
    for (uint32_t k = 0; k < last.count(); ++k) *last.at(k) = kUnset;
    // Engine coordinates count from 1. An active level coordinate keeps its value; the others go
    // to the middle before the kernel is rendered.
    for (int32_t k = 1; k <= coordcount && static_cast<uint32_t>(k) < e.coords.count(); ++k) {
      if (!(e.levelon != 0 && k == e.levelc)) *e.coords.at(static_cast<uint32_t>(k)) = 0.5;
    }
    gainv = freqv = 0.0;
    if (asize < 1 || (asize & (asize - 1)) != 0) return -1;
    abuf = CoreHndl<CoreAbuf>(new CoreAbuf(pool, asize, 1));
    rendr();
    analyser = CoreHndl<CoreFmag>(new CoreFmag(pool));
    analyser->setup(s.rate, asize, s.hpf, s.lpf, freqs, mags);
    if (mags.count() == 0) return -1;
    analyser->measr(1.0, abuf.get(), mags);
    // Without a bin above the reference, or with a silent one, the kernel
    // keeps its own level.
    normalisation = 1.0;
    for (uint32_t k = 0; k < freqs.count(); ++k) {
      // With magnitude 0.25 at this bin the factor becomes 4, which scales the bin to 1.
      if (*freqs.at(k) > set.reffreq) {
        if (*mags.at(k) > 0.0) normalisation = 1.0 / *mags.at(k);
        break;
      }
    }
  }
  bypass = CoreHndl<CoreDlym>(new CoreDlym(pool, count));
  bypass->setdl(latency);
  // Direction is the way walk goes first through the bin indices. An exponent below 1 makes anlyz
  // look for a shelf's midpoint instead of the peak.
  exponent = 1.0;
  direction = -1;
  if (s.kind == 3) {
    direction = 1;
    exponent = 0.5;
  } else if (s.kind == 4) {
    exponent = 0.5;
  }
  xy.setup(pool, s.xy, s.rate, s.xydim);
  return result;
}

void CoreFfit::rendr() noexcept {
  if (!abuf.valid() || !set.engine.valid()) return;
  double* a = abuf->chanl(0);
  const double* k = set.engine->kern0();
  // The shortest of the three lengths bounds the copy; the zeroed rest keeps an earlier signal out
  // of the measurement.
  const int32_t n = k != nullptr ? std::min({set.klen, asize, set.engine->klen}) : 0;
  std::copy(k, k + std::max(n, 0), a);
  std::fill(a + std::max(n, 0), a + asize, 0.0);
}

void CoreFfit::setcv(int32_t k, double x, bool record) noexcept {
  if (k < 0 || static_cast<uint32_t>(k) >= last.count()) return;
  // refit probes with `record` off, so `last` keeps the real control value and the next one is
  // compared with that.
  if (record && x != *last.at(static_cast<uint32_t>(k))) {
    changed = 1;
    *last.at(static_cast<uint32_t>(k)) = x;
  }
  if (k < coordcount) {
    CoreVfir& e = *set.engine;
    if (!(e.levelon != 0 && k + 1 == e.levelc) && static_cast<uint32_t>(k + 1) < e.coords.count()) {
      *e.coords.at(static_cast<uint32_t>(k + 1)) = x;
    }
    // These follow probe values too, which is why refit reads both before it probes and writes
    // them back afterwards.
    if (k == set.gainc) gainv = x;
    if (k == set.freqc) freqv = x;
  } else {
    const double v = tabnear(tables[0], x);
    mapped[1] = v;
    listening = static_cast<int32_t>(v);
    // Listening value 100 overrides the engine's mode; reqmode keeps that mode for when the value
    // leaves 100.
    mode = listening == 100 ? 100 : reqmode;
  }
}

int32_t CoreFfit::walk(int32_t i, double t) const noexcept {
  const int32_t n = static_cast<int32_t>(mags.count());
  auto past = [&](int32_t j) {
    const double m = *mags.at(static_cast<uint32_t>(j));
    return boost != 0 ? m < t : m > t;
  };
  for (int32_t j = i; j >= 0 && j < n; j += direction) {
    if (past(j)) return j;
  }
  for (int32_t j = i; j >= 0 && j < n; j -= direction) {
    if (past(j)) return j;
  }
  return -1;
}

int32_t CoreFfit::anlyz(double x, double& f, double& g, double& half) noexcept {
  const int32_t n = static_cast<int32_t>(mags.count());
  if (!analyser.valid() || n == 0) {
    f = 0.0;
    g = 0.0;
    half = -1.0;
    return -1;
  }
  analyser->measr(x, abuf.get(), mags);
  int32_t i = 0;
  // The strict comparisons keep the lowest bin index among equal extremes.
  for (int32_t k = 1; k < n; ++k) {
    const double m = *mags.at(static_cast<uint32_t>(k));
    const double best = *mags.at(static_cast<uint32_t>(i));
    if (boost != 0 ? m > best : m < best) i = k;
  }
  g = *mags.at(static_cast<uint32_t>(i));
  // The thresholds come from the member peakgain, not from g. When refit passes peakgain as g,
  // they follow this measurement; with a separate g, as in qsrch, they stay at the kernel's gain,
  // so the section is measured at the kernel's half-gain level.
  double t = peakgain;
  if (exponent < 1.0) {
    t = lin(exponent * dB(peakgain));
    i = walk(i, t);
  }
  f = i >= 0 ? *freqs.at(static_cast<uint32_t>(i)) : 0.0;
  // Half the dB gain is the square root of the level: a peak of 4 (12.04 dB) gives 2. For a shelf
  // with that peak t is already 2, and h is about 1.41.
  const double h = lin(0.5 * dB(t));
  const int32_t j = i >= 0 ? walk(i, h) : -1;
  half = j >= 0 ? *freqs.at(static_cast<uint32_t>(j)) : -1.0;
  return i;
}

void CoreFfit::refit() noexcept {
  if (changed == 0 || !set.engine.valid() || !analyser.valid()) return;
  changed = 0;
  double g = undenormal(gainv);
  const double f = freqv;
  const double d = undenormal(2.0 * g - 1.0);
  boost = d > 0.0 ? 1 : 0;
  const bool significant = std::fabs(d) > set.gainprec;
  const bool high = f >= set.lofreqprec;
  // The measurable gain coordinate nearest to neutral: with gainprec 0.1 it is 0.55 for a boost
  // and 0.45 for a cut.
  const double smallest = (((boost != 0) ? set.gainprec : -set.gainprec) + 1.0) / 2.0;
  auto analyse = [&]() {
    rendr();
    return anlyz(normalisation, peakfreq, peakgain, halffreq);
  };
  CoreVfir& e = *set.engine;
  if (set.switchc >= 0) {
    const uint32_t sw = static_cast<uint32_t>(set.switchc + 1);
    if (sw < e.stepped.count()) *e.stepped.at(sw) = 1;
    analyse();
    // Taken before the probe below, so the gain stays the kernel's own while the probe supplies
    // the shape.
    gain = peakgain;
    if (!significant) {
      setcv(set.gainc, smallest, false);
      analyse();
    }
    if (!high) {
      // A frequency value below the limit is measured at the limit with the true gain, and put
      // back right after.
      setcv(set.gainc, g, false);
      setcv(set.freqc, set.lofreqprec, false);
      analyse();
      gain = peakgain;
      setcv(set.freqc, f, false);
    }
    if (sw < e.stepped.count()) *e.stepped.at(sw) = 0;
    {
      double pf = 0.0, pg = 0.0, hf = 0.0;
      rendr();
      anlyz(normalisation, pf, pg, hf);
      // Only the peak frequency is taken from the unstepped kernel; peakgain and halffreq keep the
      // values measured with the flag raised.
      peakfreq = pf;
    }
    setcv(set.gainc, g, false);
    rendr();
    if (set.gainzero != 0.0 && g == set.gainzero) gain = 1.0;
  } else {
    if (!significant) setcv(set.gainc, smallest, false);
    const int32_t i = analyse();
    if (significant) {
      gain = peakgain;
    } else {
      // The probe has located the bin; the true kernel's level is now read at that same bin, as a
      // nearly flat response shows no clear peak of its own.
      setcv(set.gainc, g, false);
      rendr();
      analyser->measr(normalisation, abuf.get(), mags);
      gain = i >= 0 ? *mags.at(static_cast<uint32_t>(i)) : 1.0;
    }
  }
  frequency = peakfreq;
  // The sections run with the previously found Q until the new search, restarted from defq, ends.
  dsgn(frequency, dB(gain), q);
  searchq = set.defq;
  searchstep = set.qstep;
  pending = 1;
  counter = 0;
  if (mode == 2 || mode == 3) {
    mapped[2] = tablerp(tables[2].at(0), static_cast<int>(tables[2].count()), f);
    mapped[3] = tablerp(tables[3].at(0), static_cast<int>(tables[3].count()), g);
  }
}

void CoreFfit::dsgn(double f, double gdb, double qv) noexcept {
  for (uint32_t i = 0; i < secs.count(); ++i) (*secs.at(i))->chnge(f, qv, gdb);
  // qsrch leaves a trial design in the analysis section, so anresp needs these copies to bring
  // this one back.
  afreq = f;
  aq = qv;
  again = gdb;
  if (!xy.on()) return;
  double* x = xy.buffer();
  std::fill(x, x + xy.size(), 0.0);
  x[0] = 1.0;
  if (listening != 100 && reqmode != 100) anresp(x, xy.size());
  xy.publish(1.0);
}

bool CoreFfit::qsrch(int32_t n, double e, double& step, double& qv) noexcept {
  if (!abuf.valid() || count < 1) return true;
  CoreFsec& an = **secs.at(static_cast<uint32_t>(count - 1));
  const double g = dB(peakgain);
  const double tol = e * peakfreq;
  const double target = std::fabs(peakfreq - halffreq);
  double prev = 0.0;
  double* a = abuf->chanl(0);
  for (int32_t r = 0;; ++r) {
    std::fill(a, a + asize, 0.0);
    a[0] = 1.0;
    an.chnge(peakfreq, qv, g);
    an.procs(a, a, asize);
    double fa = 0.0, ga = 0.0, hb = 0.0;
    anlyz(1.0, fa, ga, hb);
    // With the kernel's peak at 1000 Hz and its half gain at 700 Hz the target is 300; a section
    // measuring 1000 and 650 is off by 50. At e = 0.01 the search ends below 10.
    const double err = std::fabs(std::fabs(fa - hb) - target);
    if (r > 0) {
      // A growing error means the Q went past the best value: a step of 0.1 becomes -0.05.
      if (err > prev) step = -0.5 * step;
      if (tol > err || qv > 5.0) return true;
    }
    prev = err;
    if (step + qv > set.guard) return true;
    qv = step + qv;
    // step and qv are references, so the next burst resumes from the Q just set.
    if (r + 1 > n) return false;
  }
}

bool CoreFfit::qstep(int32_t frames) noexcept {
  if (pending == 0) return false;
  counter += frames;
  // Frames earn iterations: with epochs 0.01 and epochsblock 4, 448 frames give 4 and wait, 512
  // give 5 and run a burst.
  const double nd = std::trunc(static_cast<double>(counter) * set.epochs);
  const int32_t n = nd < 2147483647.0 ? static_cast<int32_t>(nd) : 2147483647;
  if (n <= set.epochsblock) return false;
  counter = 0;
  if (!qsrch(n, set.errorpc, searchstep, searchq)) return false;
  q = searchq;
  if (mode == 2 || mode == 3) {
    frequency = mapped[2];
    gain = lin(mapped[3]);
  }
  dsgn(frequency, dB(gain), q);
  pending = 0;
  return true;
}

void CoreFfit::procs(double* const* ch, int32_t frames) noexcept {
  const int32_t n = std::min(channels, static_cast<int32_t>(secs.count()));
  for (int32_t c = 0; c < n; ++c) {
    double* x = ch[c];
    if (mode > 3) {
      for (int32_t j = 0; j < frames; ++j) x[j] = bypass->tick_(c, x[j]);
    } else {
      (*secs.at(static_cast<uint32_t>(c)))->prsmo(x, x, frames);
    }
  }
}

void CoreFfit::firrf(double* out, int32_t n) noexcept {
  std::fill(out, out + n, 0.0);
  if (mode > 3) {
    // The engine multiplies by the product of the normalisations, which brings this impulse back
    // to 1: 0.25 times 4.
    if (offset >= 0 && offset < n) out[offset] = 1.0 / normalisation;
    return;
  }
  const double* k = set.engine.valid() ? set.engine->kern0() : nullptr;
  if (k == nullptr) return;
  const int32_t m = std::min({set.klen, n, set.engine->klen});
  std::copy(k, k + std::max(m, 0), out);
}

void CoreFfit::iirim(double* buf) noexcept {
  if (count < 1) return;
  if (mode > 3) {
    // procs uses only the delay channels below this one, so a response never disturbs the audio's
    // delay state.
    for (int32_t j = 0; j < asize; ++j) buf[j] = bypass->tick_(count - 1, buf[j]);
    return;
  }
  anresp(buf, asize);
}

void CoreFfit::anresp(double* buf, int32_t n) noexcept {
  // Each response starts from silence: the section is re-designed, which
  // clears the state an earlier response left behind.
  CoreFsec& an = **secs.at(static_cast<uint32_t>(count - 1));
  an.setpr(an.active, afreq, aq, again);
  an.procs(buf, buf, n);
}

void CoreFfit::sections(int32_t rate) noexcept {
  // The analysis section stays at the base rate, the rate of the kernels its responses are
  // compared with.
  for (int32_t c = 0; c < channels && static_cast<uint32_t>(c) < secs.count(); ++c) {
    (*secs.at(static_cast<uint32_t>(c)))->setrt(rate);
  }
}

void CoreFfit::setmd(int32_t a) noexcept {
  mode = reqmode = a;
  if (listening == 100) {
    mode = 100;
    sections(baserate);
  } else {
    sections(a == 3 ? ovsrate : baserate);
  }
  changed = 1;
}
