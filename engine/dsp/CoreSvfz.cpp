/*
 * Runs one channel at a time through a state-variable filter whose cutoff, Q and output gains
 * glide sample by sample. A block first applies pending bell and gain-time changes; each sample
 * then advances the parameters, solves the high-pass and derives band-pass and low-pass from it.
 * The gliding values sit in the filter, not in State, so each block moves them on for whichever
 * channel comes next.
 */
#include "engine/dsp/CoreSvfz.h"

#include "engine/dsp/Denormal.h"
#include "engine/dsp/FastMath.h"

namespace {
constexpr float kTwoPi = 6.2831855f;
constexpr float kSvfzPi = 3.1415927f;
constexpr float kInvTwoPi = 0.15915494f;
}  // namespace

CoreSvfz::CoreSvfz() noexcept {
  G[0].target = 1.0f;
  G[0].value = 1.0;
  setsr(44100.0f);
}

void CoreSvfz::setsr(float fs) noexcept {
  a = -kTwoPi / fs;
  c = fastexp(a * t);
  c2 = fastexp(a * t2);
  tol2 = tol * tol;
  pflags = 0;
  pifs = kSvfzPi / fs;
  for (Gain& gs : G) {
    gs.a = a;
    gs.coef = fastexp(gs.a * gs.t1);
    gs.coef2 = fastexp(gs.a * gs.t2);
    gs.tol2 = static_cast<double>(gs.tol) * gs.tol;
    gs.flags = 0;
  }
  tangent();
  g = fc * m;
  k = fastrcp(Q);
  kg = k + g;
  N = fastrcp(static_cast<float>(kg * g + 1.0));
}

void CoreSvfz::setbw() noexcept {
  if (bellflags == 0) return;
  if (bellmode == 1) {
    if (bellflags & (kBellGain | kBellBw)) {
      if (bellflags & kBellBw) bw2 = fastexp2(bw);
      const float w = bw2;
      // With A = 2 and one octave, w is 2, q is about sqrt(4) / 1 = 2 and the band-pass target
      // about -0.5.
      const float q = fastsqrt(A * w) * fastrcp(w - 1.0f);
      Qt = q;
      G[2].target = -(A - 1.0f) * fastrcp(q);
    }
  } else if (bellflags & (kBellGain | kBellQ)) {
    if (bellflags & kBellQ) Qt = Qp;
    G[2].target = -(A - 1.0f) * fastrcp(Qp);
  }
  bellflags = 0;
}

void CoreSvfz::gaintc(Gain& gs) noexcept {
  if (gs.tau == gs.taun) return;
  // A time constant near zero gives an infinite frequency, hence a coefficient of 0: the gain
  // reaches its target in one sample.
  const float f = gs.tau < 1e-9f ? __builtin_inff() : fastrcp(gs.tau) * kInvTwoPi;
  if (f != gs.t1) gs.flags |= 1;
  if (f != gs.t2) gs.flags |= 2;
  gs.t1 = f;
  gs.t2 = f;
  gs.coef = fastexp(gs.a * gs.t1);
  gs.coef2 = fastexp(gs.a * gs.t2);
  gs.tol2 = static_cast<double>(gs.tol) * gs.tol;
  gs.flags = 0;
  gs.taun = gs.tau;
}

void CoreSvfz::tangent() noexcept {
  const float u = ft * pifs * kInvTwoPi;
  tanv = fastsin(u) * fastrcp(fastsin(u + 0.25f));
  m = tanv * fastrcp(ft);
}

void CoreSvfz::pstep() noexcept {
  const float ap = p + (T - p) * s;
  const bool cmove = T != fc;
  const bool tmove = ap != ft;
  const bool qmove = Qt != Q;
  if (!cmove && !tmove && !qmove) return;
  if (cmove) {
    fc = T + (fc - T) * c;
    // Landing exactly on T lets the equality test above end the glide; at T = 1000 and tol = 1e-4
    // this happens within 0.1 Hz.
    if (tol2 * T * T >= (fc - T) * (fc - T)) fc = T;
  }
  if (tmove) {
    ft = ap + (ft - ap) * c;
    if (tol2 * ap * ap >= (ft - ap) * (ft - ap)) ft = ap;
    tangent();
  }
  if (cmove || tmove) g = fc * m;
  if (qmove) {
    Q = Qt + (Q - Qt) * c;
    if (tol2 >= (Q - Qt) * (Q - Qt)) Q = Qt;
    k = fastrcp(Q);
  }
  kg = k + g;
  N = fastrcp(static_cast<float>(kg * g + 1.0));
}

void CoreSvfz::procs(State& st, const double* in, double* out, int count) noexcept {
  setbw();
  for (Gain& gs : G) gaintc(gs);
  double h = st.h, l = st.l, b = st.b, pf = st.prevfc;
  for (int i = 0; i < count; ++i) {
    const double x = in[i];
    pstep();
    for (Gain& gs : G) gs.value = gs.target + (gs.value - gs.target) * gs.coef;
    const double gp = pf * m;
    const double u = b - gp * h;
    const double v = l - gp * b;
    // Solves h = x - l + k*b with b = u - g*h and l = v - g*b inserted, so no output waits for a
    // sample of delay.
    h = (u * kg + x - v) * N;
    b = flushd(u - g * h);
    l = flushd(v - g * b);
    h = flushd(h);
    pf = fc;
    out[i] = x * G[0].value + l * G[1].value + b * G[2].value + h * G[3].value;
  }
  st.h = h;
  st.l = l;
  st.b = b;
  st.prevfc = pf;
}
