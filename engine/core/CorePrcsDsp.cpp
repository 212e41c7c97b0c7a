// Per-block DSP of an engine instance's audio path: one scheduled run of the
// input work ring through the program into the output work ring, in
// sub-blocks.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/core/CorePrcs.h"
#include "engine/platform/Clock.h"
#include "engine/runtime/CoreLock.h"

namespace {

constexpr int kDspIn = 0;
constexpr int kDspOut = 1;
constexpr int kDspSide = 2;

void copyd(double* dst, const double* src, int32_t n) {
  if (n > 0) std::memcpy(dst, src, sizeof(double) * static_cast<std::size_t>(n));
}

// tick: one step of a two-channel block delay on a sample pair in place
// (the delay carries pointer-sized values).
void tick(CoreDlyb& d, double* y) noexcept {
  void* v[2];
  std::memcpy(&v[0], &y[0], sizeof(double));
  std::memcpy(&v[1], &y[1], sizeof(double));
  d.tick2(v[0], v[1]);
  std::memcpy(&y[0], &v[0], sizeof(double));
  std::memcpy(&y[1], &v[1], sizeof(double));
}

}  // namespace

void CorePrcs::setdo(int32_t n) { audio_.setdo(n); }

void CorePrcs::prcbk() { audio_.prcbk(); }

double CorePrcs::ktacc() noexcept { return audio_.ktacc(); }

void PrcsAudio::setdo(int32_t n) {
  if (n < 0) n = 0;
  dlfree();
  p_.delaylen = 0;
  delaypos_ = 0;
  if (n > 0)
    for (CorePbuf& b : delayline_) b.allcz(p_.pool, n, CoreStrg("PRCS"));
  p_.delaylen = n;
}

void PrcsAudio::prcbk() {
  PrcsLink& ins = p_;
  const BlockSnap s = snap_;
  ins.watch1->mark(true);
  // The second stopwatch sums the kernel part only: the time the timed
  // kernel players move onto their second timing record during this run.
  const double kernelms = ktacc();
  // A new active period: the element crossfade follows it (a refill; the
  // tables hold the slow period) and every countdown starts again.
  if (s.perchg) {
    // armfl takes the block DSP lock itself.
    if (ins.prog.valid() && ins.prog->smooth >= 0) armfl(s.active);
    ins.ctlctr = ins.procctr = ins.mixctr = ins.xfctr = 0;
    ins.perchg.store(0);
  }
  if (ins.pendflag.exchange(0) != 0) elpsh(pendcell_.value());
  // The players learn the host's process level: offline, the kernels wait
  // for their locks instead of dropping a call.
  for (CorePrcs::KernelUnit& u : ins.units)
    if (CoreKply* k = u.player()) k->ws().offline = s.offline;
  if (!ins.cfg.GAINPADINTRIMSYNC) {
    outgain_[0] = s.gainl;
    outgain_[1] = s.gainr;
  }
  const int32_t work = ins.sizes.work;
  const int32_t mask = ins.sizes.mask;
  const int32_t sub = std::max(ins.sizes.subBlock, 1);
  const uint8_t kernelson = ins.delayonly ? 0 : 1;
  uint8_t limit = 0;
  uint8_t clip = 0;
  int32_t done = 0;
  int32_t p = s.start & mask;
  while (done < s.count) {
    // A sub-block never passes the scheduled frames; under zero latency it
    // never crosses the ring end, otherwise the mirrored tail makes it
    // contiguous.
    int32_t n = std::min(sub, s.count - done);
    if (ins.cfg.ZEROLATENCY) n = std::min(n, work - p);
    // The mirrored tail and the feedback buffer hold one DSP buffer.
    n = std::max(std::min(n, ins.sizes.dspbf), 1);
    const int32_t over = p + n - work;
    if (over > 0) {
      for (int r : {kDspIn, kDspSide})
        for (auto& c : ins.workrings[r]) copyd(c.dbl() + work, c.dbl(), over);
    }

    fbstep(p, n);
    // Mix step.
    if (ins.sizes.mixRate && ins.mixctr <= 0 && ins.mixsteps > 0) {
      ins.mixctr += std::max(s.mix, 1);
      if (ins.prog.valid() && ins.prog->loaded) ins.prog->ctlstp(kernelson, 0.0, lastout_, s.tempo, 1, 1);
      --ins.mixsteps;
      ins.valueschanged = 1;
    }
    // Control steps.
    while (ins.ctlctr <= 0) {
      ins.ctlctr += std::max(s.active, 1);
      // A control thread re-arming the crossfade holds the DSP lock: this
      // step then keeps the crossfade where it stands (one attempt, no wait).
      if (ins.prog.valid() && ins.prog->smooth >= 0 && ins.xfarmed && ins.dsplock->tryac()) {
        CoreLock g(ins.dsplock.get(), 0, CoreLock::adopted);
        ins.xfpos = static_cast<int16_t>(ins.xfpos == 0 ? 1 : 0);
        if (ins.prog->elemcount > 0) {
          CoreElem& e = *ins.prog->elems.at(0);
          if (e.tree.valid()) e.tree->selvc(ins.xfpos);
        }
        ins.xfcur[0] = ins.xfpos == 0 ? ins.xfout.dbl() : ins.xfin.dbl();
        ins.xfcur[1] = ins.xfpos == 0 ? ins.xfin.dbl() : ins.xfout.dbl();
        ins.xfctr = ins.ctlctr;
      }
      if (ins.prog.valid() && ins.prog->loaded)
        ins.prog->ctlstp(kernelson, static_cast<double>(s.active), lastout_, s.tempo, s.xpart, 0);
      ins.valueschanged = 1;
    }
    // Process steps.
    while (ins.procctr <= 0) {
      ins.procctr += std::max(s.process, 1);
      if (ins.midi.valid()) ins.midi->prcev(s.process);
      procstep();
    }
    instages(p, n);
    ins.pestp(n);
    // The input stages changed the mirrored tail in place: the ring's start
    // takes it back (the dry mix and the followers read by slot).
    if (over > 0)
      for (int r : {kDspIn, kDspSide})
        for (auto& c : ins.workrings[r]) copyd(c.dbl(), c.dbl() + work, over);

    kernels(p, n);
    const bool sync = ins.cfg.GAINPADINTRIMSYNC != 0;
    if (sync && snaprose_) {
      outgain_[0] = s.gainl;
      outgain_[1] = s.gainr;
      drytrimcopy_ = snapdrytrim_;
    }
    outstage(p, n, s, limit, clip);
    if (sync && !snaprose_) {
      outgain_[0] = s.gainl;
      outgain_[1] = s.gainr;
      drytrimcopy_ = snapdrytrim_;
    }

    if (over > 0)
      for (auto& c : ins.workrings[kDspOut]) copyd(c.dbl(), c.dbl() + work, over);
    ins.ctlctr -= n;
    ins.procctr -= n;
    if (ins.sizes.mixRate && ins.mixctr > 0) ins.mixctr -= n;
    done += n;
    p = (p + n) & mask;
  }
  if (clip) {
    ins.clipcell->store(1);
    cliptime_ = static_cast<double>(plat::monoMs()) * 0.001 / 86400.0;
  }
  // One release store: the block driver reads the index without a lock
  // while this run may be on the worker.
  std::atomic_ref<int32_t>(ins.sizes.processed).store((ins.sizes.processed + s.count) & mask, std::memory_order_release);
  if (ins.midi.valid()) ins.midi->prcev(-1);
  ins.watch1->mark(false, s.count);
  ins.watch2->add(ktacc() - kernelms, s.count);
}

double PrcsAudio::ktacc() noexcept { return p_.ktime[1].acc.load(std::memory_order_relaxed); }

void PrcsAudio::kernels(int32_t p, int32_t n) noexcept {
  PrcsLink& ins = p_;
  double* inL = ins.workrings[kDspIn][0].dbl() + p;
  double* inR = ins.workrings[kDspIn][1].dbl() + p;
  double* outL = ins.workrings[kDspOut][0].dbl() + p;
  double* outR = ins.workrings[kDspOut][1].dbl() + p;
  if (ins.delayonly) {
    double* dl = delayline_[0].dbl();
    double* dr = delayline_[1].dbl();
    const double g0 = ins.delaygain[0], g1 = ins.delaygain[1];
    const int32_t len = ins.delaylen;
    int32_t at = delaypos_;
    for (int32_t i = 0; i < n; ++i) {
      const double l = inL[i] * g0;
      const double r = inR[i] * g1;
      if (len < 1) {
        outL[i] = l;
        outR[i] = r;
        continue;
      }
      outL[i] = dl[at];
      outR[i] = dr[at];
      dl[at] = l;
      dr[at] = r;
      if (++at >= len) at = 0;
    }
    delaypos_ = at;
    return;
  }
  if (ins.gainonly) {
    // The gain-pad stage writes its gains to fixed cells at every control
    // step, so a modulated gain follows its source here.
    if (ins.prog.valid() && ins.prog->gainpad.valid()) {
      ins.onlygain[0] = *ins.prog->gainpad->lcell();
      ins.onlygain[1] = *ins.prog->gainpad->rcell();
    }
    const double g0 = ins.onlygain[0], g1 = ins.onlygain[1];
    for (int32_t i = 0; i < n; ++i) {
      outL[i] = inL[i] * g0;
      outR[i] = inR[i] * g1;
    }
    return;
  }
  const int16_t e = ins.unitsused;
  const int32_t spare = ins.spare();
  // plan: unit u's plan when its player is ready (a released or failed
  // set-up leaves a player that plays nothing).
  auto plan = [&](int32_t u) -> const KernelPlan* {
    const KernelPlan* q = u >= 0 && u < static_cast<int32_t>(ins.units.size()) ? &ins.units[static_cast<std::size_t>(u)].plan : nullptr;
    return q != nullptr && q->player != nullptr && q->player->ready() ? q : nullptr;
  };
  // elem: the element record unit u plays: its own (the spare unit's is the
  // last record), or in an element crossfade element 0 for the spare unit.
  const bool xf = ins.prog.valid() && ins.prog->smooth >= 0 && ins.xfarmed;
  auto elem = [&](int32_t u) -> const CoreElem* {
    if (!ins.prog.valid()) return nullptr;
    const int32_t k = u == spare && xf && !ins.plmode() ? 0 : u;
    return k >= 0 && static_cast<uint32_t>(k) < ins.prog->elems.count() ? ins.prog->elems.at(static_cast<uint32_t>(k)) : nullptr;
  };
  if (plan(0) == nullptr || !ins.prog.valid() || ins.prog->elemcount < 1 || e < 1) {
    std::fill(outL, outL + n, 0.0);
    std::fill(outR, outR + n, 0.0);
    return;
  }
  using Form = KernelPlan::Form;
  // play: one sub-block of unit plan q on the kernel pair (kl, kr).
  auto play = [&](const KernelPlan& q, const double* kl, const double* kr, Form form, bool first, bool restart) {
    q.player->play(q, {{inL, inR}, {outL, outR}, {kl, kr}, n, form, first, restart});
  };
  // Single-element view: the element the view switched to plays alone, on
  // its own unit and kernel and with its own power of the input (element u
  // convolves the input raised to u + 1); the other units rest.
  if (const int32_t v = ins.viewing(); v >= 0 && v < e && !ins.plmode()) {
    const KernelPlan* q = plan(v);
    const CoreElem* el = static_cast<uint32_t>(v) < ins.prog->elems.count() ? ins.prog->elems.at(static_cast<uint32_t>(v)) : nullptr;
    std::fill(outL, outL + n, 0.0);
    std::fill(outR, outR + n, 0.0);
    if (q == nullptr || el == nullptr) return;
    // The power chain's earlier links, then the unit's own multiplies in
    // and adds its convolution onto the cleared output.
    double* const* K = q->power;
    for (int32_t i = 0; i < n; ++i) {
      K[0][i] = inL[i];
      K[1][i] = inR[i];
    }
    for (int32_t u = 1; u < v; ++u)
      for (int32_t i = 0; i < n; ++i) {
        K[0][i] *= inL[i];
        K[1][i] *= inR[i];
      }
    play(*q, el->kernl, el->kernr, Form::power, v == 0, false);
    return;
  }
  // kl, kr: the kernel pair unit u plays (in a crossfade the spare unit
  // plays element 0's second set).
  const bool second = xf && !ins.plmode();
  auto kl = [&](int32_t u, const CoreElem& el) { return u == spare && second && el.kernl2 != nullptr ? el.kernl2 : el.kernl; };
  auto kr = [&](int32_t u, const CoreElem& el) { return u == spare && second && el.kernr2 != nullptr ? el.kernr2 : el.kernr; };
  if (ins.plmode()) {
    for (int32_t u = 0; u < e; ++u)
      if (const KernelPlan* q = plan(u))
        if (const CoreElem* el = elem(u)) play(*q, kl(u, *el), kr(u, *el), Form::chain, u == 0, false);
    if (const KernelPlan* q = plan(spare))
      if (const CoreElem* el = elem(spare)) play(*q, kl(spare, *el), kr(spare, *el), Form::chain, false, true);
    return;
  }
  if (e == 1 && !xf) {
    const CoreElem& el = *elem(0);
    play(*plan(0), el.kernl, el.kernr, Form::alone, true, false);
    return;
  }
  if (!xf) {
    for (int32_t u = 0; u < e; ++u)
      if (const KernelPlan* q = plan(u))
        if (const CoreElem* el = elem(u)) play(*q, el->kernl, el->kernr, Form::power, u == 0, false);
    return;
  }
  // Element crossfade: unit 0 and the spare unit faded against each other
  // with the current fade tables and the shared countdown copy.
  for (int32_t which = 0; which < 2; ++which) {
    const int32_t u = which == 0 ? 0 : spare;
    const KernelPlan* q = plan(u);
    const CoreElem* el = elem(u);
    if (q == nullptr || el == nullptr || ins.xfcur[which] == nullptr) continue;
    play(*q, kl(u, *el), kr(u, *el), e == 1 ? Form::fade : Form::fadeChain, which == 0, false);
  }
  for (int32_t u = 1; u < e; ++u)
    if (const KernelPlan* q = plan(u))
      if (const CoreElem* el = elem(u)) play(*q, el->kernl, el->kernr, Form::chain, false, false);
}

void PrcsAudio::outstage(int32_t p, int32_t n, const BlockSnap& s, uint8_t& limit, uint8_t& clip) noexcept {
  PrcsLink& ins = p_;
  const int32_t mask = ins.sizes.mask;
  double* outL = ins.workrings[kDspOut][0].dbl() + p;
  double* outR = ins.workrings[kDspOut][1].dbl() + p;
  const double* inL = ins.workrings[kDspIn][0].dbl();
  const double* inR = ins.workrings[kDspIn][1].dbl();
  const double* scL = ins.workrings[kDspSide][0].dbl();
  const double* scR = ins.workrings[kDspSide][1].dbl();
  double* fb[2] = {ins.dsprings[2][0].dbl(), ins.dsprings[2][1].dbl()};
  const double factor = s.gainout * s.drypath;
  const double L = ins.sizes.protection;
  const bool protect = !ins.cfg.DISABLEPROTECTIONDB;
  const bool sync = ins.cfg.GAINPADINTRIMSYNC != 0;
  const bool mevf = !ins.cfg.DISABLEMASTEREVF || ins.mtrshown();
  const bool evf = !ins.cfg.DISABLEEVF;
  CoreProg* pr = ins.prog.get();
  auto blend = [&](int16_t pos, double& a, double& b) {
    if (pr == nullptr || stages_.blendpos != pos) return;
    for (int k = 0; k < CorePrcs::kBlenders; ++k)
      if (CoreBlnd* st = pr->blenders[k].get()) st->procs(a, b);
  };
  CoreClpc* oclip = pr != nullptr && stages_.outclipon ? pr->clippers[0].get() : nullptr;
  CoreDlyr* dly = pr != nullptr && stages_.delayeron ? pr->delayer.get() : nullptr;
  CoreEvfm* f[CorePrcs::kFollowers] = {};
  for (int k = 0; k < CorePrcs::kFollowers && static_cast<std::size_t>(k) < ins.followers.size(); ++k)
    f[k] = ins.followers[static_cast<std::size_t>(k)].get();
  const bool extd = ins.cfg.EXTDELAYCOMPENSATION > 0 && ins.extdelay.valid();
  const double ahdtrim = sync && ins.aheadoff > ins.sizes.largest ? snapsync_ : 1.0;
  // What the frame loop reads through the link, taken once: a local
  // reference reads the member itself with one load.
  const int32_t& aheadoff = ins.aheadoff;
  CoreHndl<CoreDlyb>& fbdelay = ins.fbdelay;
  CoreHndl<CoreDlyb>& extdelay = ins.extdelay;
  int32_t q = p & mask;
  for (int32_t i = 0; i < n; ++i) {
    double a = outL[i] * outgain_[0];
    double b = outR[i] * outgain_[1];
    blend(0, a, b);
    if (mevf && f[5] != nullptr) f[5]->push_((a + b) / 2.0, 0.0, 0.0);
    double y[2] = {a * factor, b * factor};
    blend(1, y[0], y[1]);
    if (stages_.drybound) {
      const int32_t d = (q - s.drydelay) & mask;
      const double g = drygain_ * (sync ? drytrimcopy_ : 1.0);
      const double dry[2] = {inL[d], inR[d]};
      for (int c = 0; c < 2; ++c) {
        y[c] += dry[c] * g;
        if (stages_.negdry && y[c] < 0.0) y[c] = dry[c];
      }
    }
    if (stages_.outstageon) {
      if (oclip != nullptr) {
        oclip->crvev(&y[0], stages_.outclipprm[0], 0, false);
        oclip->crvev(&y[1], stages_.outclipprm[1], 1, false);
      }
      blend(2, y[0], y[1]);
      if (dly != nullptr) {
        dly->procs(&y[0], &y[1]);
        delayready_ = dly->activ() ? 1 : 0;
      }
      if (pr != nullptr && stages_.modpos == 1)
        for (int m = 0; m < CorePrcs::kExternals; ++m) {
          CoreMins* x = pr->externals[m].get();
          if (x != nullptr && x->prepared()) x->procs(&y[0], &y[1], 1, nullptr, nullptr, 0, 0);
        }
    }
    if (protect) {
      for (double& v : y) {
        // Not-a-number becomes 0, as on the standby path: it would reach the
        // host and loop in the feedback buffer.
        if (std::isnan(v)) {
          v = 0.0;
          continue;
        }
        const double m = std::fabs(v);
        if (m > 1.0) {
          clip = 1;
          clipped_ = 1;
        }
        if (m > L) limit = 1;
        if (limit && m >= L) v = std::copysign(L, v);
      }
    }
    if (s.muted) y[0] = y[1] = 0.0;
    fb[0][i] = y[0];
    fb[1][i] = y[1];
    if (stages_.fbdelayer && delayready_ && fbdelay.valid()) tick(*fbdelay, y);
    if (extd) tick(*extdelay, y);
    outL[i] = y[0];
    outR[i] = y[1];
    if (evf) {
      const int32_t e = (q + aheadoff) & mask;
      const double il = inL[e] * ahdtrim, ir = inR[e] * ahdtrim;
      if (pr != nullptr) {
        pr->evfin(il, ir, a, b, s.sidechain);
        if (snap_.sidechain) pr->evfot(scL[e], scR[e], a, b, 1);
      }
      if (mevf && stages_.masterevf) {
        if (f[0] != nullptr) f[0]->push_(il, 0.0, 0.0);
        if (f[1] != nullptr) f[1]->push_(ir, 0.0, 0.0);
        if (f[2] != nullptr) f[2]->push_(y[0], 0.0, 0.0);
        if (f[3] != nullptr) f[3]->push_(y[1], 0.0, 0.0);
        if (f[4] != nullptr) f[4]->push_((il + ir) / 2.0, 0.0, 0.0);
      }
    }
    lastout_ = y[0];
    q = (q + 1) & mask;
  }
  // The meters' followers took new samples: the next meter refresh steps
  // them (without this the meters would be read once after construction and
  // then stand still).
  if (evf && mevf && stages_.masterevf && n > 0) refreshreq_.store(1, std::memory_order_relaxed);
}
