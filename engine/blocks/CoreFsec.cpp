/*
 * Filters one channel through an equaliser section whose settings can change while it runs. setup
 * builds two instances of the filter, and the active index says which one is heard. Without a
 * crossfade, chnge redesigns the active instance directly. With one, it parks the values, and the
 * next prsmo block that finds the machine idle designs them into the other instance, warms it up
 * and blends over. Filter states carry on from block to block, so blocks must arrive in signal
 * order.
 */
#include "engine/blocks/CoreFsec.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/FastMath.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/NumUtil.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSvfTime = 0.005;  // state-variable smoothing time constant (s)

using Bq = CoreBiqd;

}  // namespace

CoreFsec::CoreFsec(CoreHndl<CorePool> p, int32_t t) : pool(p), tag(t) {}

int32_t CoreFsec::setup(int32_t r, int32_t k, double T, double W) {
  rate = r;
  kind = k;
  active = 0;
  target = 0;
  pending = 0;
  if (!(T > 0.0)) T = 0.0;
  // Both handles are emptied first, so a second setup with another kind leaves no filter of the
  // old kind behind.
  for (int32_t i = 0; i < 2; ++i) {
    bq[i] = CoreHndl<CoreBiqd>();
    sv[i] = CoreHndl<CoreSvfz>();
    svs[i] = CoreSvfz::State();
    if (biquad()) {
      auto* b = new CoreBiqd();
      bq[i] = CoreHndl<CoreBiqd>(b);
      b->type = kind + 4;
      b->tag = tag;
      b->rate = rate;
      b->glidef = 1.0 / (T / rate + 1.0);
      if (formI()) {
        // The direct form's identity: a0 = 1 and b0 = 1 (a fresh record's
        // slots are the transposed form's identity, silence in this form).
        b->c[3] = 1.0;
        b->sm[3] = 1.0;
      }
    } else if (kind == 5) {
      auto* v = new CoreSvfz();
      sv[i] = CoreHndl<CoreSvfz>(v);
      v->fc = v->T = v->p = v->ft = 1000.0f;
      v->Q = v->Qt = v->Qp = 0.5f;
      v->A = 1.0f;
      v->bellmode = 0;
      v->bellflags = 0;
      v->t = v->t2 = static_cast<float>(1.0 / (kTwoPi * kSvfTime));
      v->tol = 0.001f;
      for (int32_t g = 0; g < 4; ++g) {
        v->G[g].target = g == 0 ? 1.0f : 0.0f;
        v->G[g].value = v->G[g].target;
        v->G[g].tau = static_cast<float>(kSvfTime);
      }
      v->setsr(static_cast<float>(rate));
      svs[i].prevfc = v->fc;
    }
  }
  bypass = CoreHndl<CoreDlym>(new CoreDlym(pool, 1));
  bypass->setdl(0);
  enabled = 1;
  xfade = W > 0.0 ? 1 : 0;
  fade.free_();
  fadelen = warmlen = warmleft = fadepos = 0;
  state = kIdle;
  if (xfade) {
    // For T 20000, W 5000 and a rate of 48000 this gives 240 warm-up samples and a fade of 720. A
    // W below 1 still turns the crossfade on but truncates to no warm-up.
    warmlen = static_cast<int32_t>(truncsat(std::trunc(W) * rate / 1000000.0, 0, INT32_MAX));
    // A warm-up longer than the smoothing time leaves no fade.
    fadelen = static_cast<int32_t>(truncsat(std::trunc(T - W) * rate / 1000000.0, 0, INT32_MAX));
    if (fadelen > 0) {
      fade.alloc(pool, 0, fadelen, CoreStrg(""));
      fadecrv(fadelen, fade.dbl(), 1);
      fadeinv(fadelen, fade.dbl());
    }
  }
  return 0;
}

void CoreFsec::setrt(int32_t r) noexcept {
  rate = r;
  for (int32_t i = 0; i < 2; ++i) {
    if (biquad()) {
      bq[i]->rate = r;
    } else if (kind == 5) {
      svs[i] = CoreSvfz::State();
      sv[i]->setsr(static_cast<float>(r));
      svs[i].prevfc = sv[i]->fc;
    }
  }
}

void CoreFsec::setpr(int32_t i, double f, double q, double g) noexcept {
  if (i < 0 || i > 1) return;
  // An absent Q (0) would give NaN coefficients, a negative frequency an
  // unstable filter.
  if (!(q >= 0.01)) q = 0.01;
  const double nyq = 0.5 * rate;
  if (!(f > 0.0)) f = 0.0;
  if (f > nyq) f = nyq;
  if (!std::isfinite(g)) g = 0.0;
  if (biquad()) {
    CoreBiqd& b = *bq[i];
    b.clear();
    b.q = q;
    b.gain = g;
    // The biquad takes its frequency as a fraction of the rate: 12000 at 48000 gives 0.25.
    b.freq = rate > 0 ? std::min(f / rate, 0.5) : 0.5;
    b.dsgnb();
  } else if (kind == 5) {
    CoreSvfz& v = *sv[i];
    // Its tangent needs a cutoff strictly inside 0 .. rate / 2.
    f = std::clamp(f, 1.0, 0.49 * rate);
    svs[i] = CoreSvfz::State();
    svs[i].prevfc = v.fc;
    v.T = static_cast<float>(f);
    // Compared as float because the stored value is one; the double 0.7 would differ from it every
    // time and raise the flag needlessly.
    if (static_cast<float>(q) != v.Qp) {
      v.Qp = static_cast<float>(q);
      v.bellflags |= CoreSvfz::kBellQ;
    }
    // Decibels become an amplitude factor: 0 dB gives 1, 6 dB about 2.
    const float a = fastexp2(static_cast<float>(g * 0.1660964));
    if (a != v.A) {
      v.A = a;
      v.bellflags |= CoreSvfz::kBellGain;
    }
  }
}

void CoreFsec::chnge(double f, double q, double g) noexcept {
  if (xfade) {
    pfreq = f;
    pq = q;
    pgain = g;
    pending = 1;
  } else {
    setpr(active, f, q, g);
  }
}

double CoreFsec::tick(int32_t i, double x) noexcept {
  if (biquad()) {
    CoreBiqd& b = *bq[i];
    return formI() ? Bq::df1(b.c, b.state, x) : Bq::tdf2(b.c, b.state, x);
  }
  // A kind without a filter has no instance: the sample passes.
  if (kind != 5) return x;
  double y = x;
  sv[i]->procs(svs[i], &x, &y, 1);
  return y;
}

void CoreFsec::run(int32_t i, const double* in, double* out, int32_t n) noexcept {
  if (n <= 0) return;
  if (biquad()) {
    CoreBiqd& b = *bq[i];
    if (formI())
      for (int32_t k = 0; k < n; ++k) out[k] = Bq::df1(b.c, b.state, in[k]);
    else
      for (int32_t k = 0; k < n; ++k) out[k] = Bq::tdf2(b.c, b.state, in[k]);
  } else if (kind == 5) {
    sv[i]->procs(svs[i], in, out, n);
  } else if (in != out) {
    // A kind without a filter passes the channel, so an owner writing to a
    // separate table never plays what was left there.
    std::copy(in, in + n, out);
  }
}

void CoreFsec::copy(const double* in, double* out, int32_t n) noexcept {
  for (int32_t k = 0; k < n; ++k) out[k] = bypass->tick_(0, in[k]);
}

// Handles a block in up to three stretches, warm-up, fade and plain filtering, with done counting
// the samples already written. With warmlen 240, fadelen 720 and blocks of 512, the first block
// warms up for 240 samples and fades for 272; the second fades the last 448 and runs 64 through
// the new instance.
void CoreFsec::machine(const double* in, double* out, int32_t n, bool crossfade) noexcept {
  int32_t done = 0;
  // A change is taken only at the start of a block with no fade under way; one that arrives
  // mid-fade waits and leaves the running target alone.
  if (state == kIdle && pending) {
    target = crossfade ? (active + 1) % 2 : active;
    // setpr restarts the filter it designs. With the crossfade that is the unheard instance;
    // without it, the active filter itself starts again from silence.
    setpr(target, pfreq, pq, pgain);
    pending = 0;
    if (crossfade) {
      warmleft = warmlen;
      state = kWarming;
    }
  }
  if (state == kWarming) {
    const int32_t m = std::min(warmleft, n);
    warmleft -= m;
    // Sample by sample, so that in-place use still feeds both the input.
    for (int32_t k = 0; k < m; ++k) {
      const double x = in[k];
      out[k] = tick(active, x);
      // The result is dropped: this call only fills the target's state with signal before it is
      // heard.
      tick(target, x);
    }
    done = m;
    if (warmleft == 0) {
      state = kFading;
      fadepos = 0;
    }
  }
  if (state == kFading) {
    const int32_t end = done + std::min(n - done, fadelen - fadepos);
    const double* w = fade.dbl();
    for (; done < end; ++done) {
      const double x = in[done];
      const double ynew = tick(target, x);
      const double yold = tick(active, x);
      const double f = w[fadepos++];
      out[done] = (1.0 - f) * yold + f * ynew;
    }
    if (fadepos >= fadelen) {
      // The swap comes before the final run, so the rest of this block already uses the new
      // instance. With a fadelen of 0 it happens at once, without a blend.
      active = target;
      state = kIdle;
    }
  }
  run(active, in + done, out + done, n - done);
}

void CoreFsec::unfiltered(const double* in, double* out, int32_t frames) noexcept {
  // No instance to design, warm up or fade to: a change is dropped and the
  // channel passes exactly (a crossfade of two equal signals would round).
  pending = 0;
  state = kIdle;
  run(active, in, out, frames);
}

void CoreFsec::procs(const double* in, double* out, int32_t frames) noexcept {
  if (frames <= 0) return;
  // While disabled, neither the filters nor a fade advance, and a pending change stays pending.
  if (!enabled) return copy(in, out, frames);
  if (!filtered()) return unfiltered(in, out, frames);
  // The false flag affects only changes not yet started: a fade begun by prsmo runs on to its end
  // here.
  if (xfade) return machine(in, out, frames, false);
  run(active, in, out, frames);
}

void CoreFsec::prsmo(const double* in, double* out, int32_t frames) noexcept {
  if (frames <= 0) return;
  if (!enabled) return copy(in, out, frames);
  if (!filtered()) return unfiltered(in, out, frames);
  if (xfade) return machine(in, out, frames, true);
  if (biquad()) {
    CoreBiqd& b = *bq[active];
    if (formI()) {
      for (int32_t k = 0; k < frames; ++k) {
        b.glide();
        out[k] = Bq::df1(b.sm, b.state, in[k]);
      }
    } else {
      for (int32_t k = 0; k < frames; ++k) {
        b.glide();
        out[k] = Bq::tdf2(b.sm, b.state, in[k]);
      }
    }
  } else if (kind == 5) {
    // The same call as in run, so without the crossfade procs and prsmo treat kind 5 alike.
    sv[active]->procs(svs[active], in, out, frames);
  } else {
    run(active, in, out, frames);
  }
}
