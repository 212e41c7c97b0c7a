// Stages of the per-block DSP of an engine instance's audio path that run
// beside the kernels: the gain latch and load values of the block driver,
// the feedback addition, the process step (feedback and dry amounts,
// look-ahead, level sources), the input stages and the module instances.
#include <algorithm>
#include <cmath>

#include "engine/core/CorePrcs.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/NumUtil.h"

namespace {

// First index into workrings: row 0 holds the input pair and row 2 the side-chain pair that modin
// hands to the modules.
constexpr int kStageIn = 0;
constexpr int kStageSide = 2;

// bound: the variable is bound to a modulation source.
bool bound(const CoreHndl<CoreMvar>& v) { return v.valid() && v->modulated != 0; }

// inv: 1 / x, 1 when x is 0.
double inv(double x) { return x != 0.0 ? 1.0 / x : 1.0; }

}  // namespace

void CorePrcs::lvlsl() { audio_.lvlsl(); }

void CorePrcs::elpsh(int32_t value) noexcept { audio_.elpsh(value); }

void CorePrcs::elahd(int32_t offset) noexcept { audio_.elahd(offset); }

void CorePrcs::gainlt() noexcept { audio_.gainlt(); }

void CorePrcs::loadm() noexcept { audio_.loadm(); }

// Each handle is emptied before the lookup, so without a program or its source list the slot stays
// invalid and procstep skips that follower. The order of the names must match the follower order,
// because procstep pairs the two by index.
void PrcsAudio::lvlsl() {
  static const char* const names[CorePrcs::kFollowers] = {"IN_L", "IN_R", "OUTL", "OUTR", "IN_P", "OUTP"};
  for (int i = 0; i < CorePrcs::kFollowers; ++i) {
    p_.levelslots[i] = CoreHndl<CoreMslt>();
    if (p_.prog.valid() && p_.prog->sources.valid())
      p_.levelslots[i] = p_.prog->sources->find_(CoreStrg(names[i]), CoreStrg(""));
  }
}

void PrcsAudio::elpsh(int32_t value) noexcept {
  if (!p_.prog.valid()) return;
  CoreProg& pr = *p_.prog;
  // The bound includes elemcount itself: with elemcount 3, elements 0 to 3 are set. The second
  // test ends the loop earlier when the list is shorter.
  for (int16_t i = 0; i <= pr.elemcount && static_cast<uint32_t>(i) < pr.elems.count(); ++i)
    pr.elems.at(static_cast<uint32_t>(i))->pushed = value;
}

void PrcsAudio::elahd(int32_t offset) noexcept {
  if (!p_.prog.valid()) return;
  CoreProg& pr = *p_.prog;
  for (int16_t i = 0; i <= pr.elemcount && static_cast<uint32_t>(i) < pr.elems.count(); ++i)
    pr.elems.at(static_cast<uint32_t>(i))->aheadoff = offset;
}

// Derives the block's gains from the program's controls and trims. It reads drycomp_, which
// procstep computes, so a change of the dry amount reaches drypath only at the next latch.
void PrcsAudio::gainlt() noexcept {
  GainLatch& g = gains_;
  CoreProg* pr = p_.prog.get();
  if (pr == nullptr) {
    g = GainLatch{};
    return;
  }
  const PrcsConfig& cfg = p_.cfg;
  // The normalised control is doubled, so 0.5 gives unity gain and 1.0 gives 2. With mix9 set, or
  // without the control, the gain is 1.
  g.gainin = !pr->mix9 && pr->controls[8].valid() ? 2.0 * pr->controls[8]->nrmlz(false) : 1.0;
  double level = pr->gainpadin;
  const bool sync = cfg.GAINPADINTRIMSYNC != 0;
  const bool outbound = bound(pr->gainpadouttrim);
  // The input trim goes to one place only. Without sync it is part of the level below; with sync
  // it is kept apart in synctrim and the level leaves it out, otherwise it would count twice.
  if (!sync) {
    g.trim = bound(pr->gainpadintrim) ? pr->gainin() : 1.0;
    level *= g.trim;
    g.synctrim = 1.0;
  } else {
    g.trim = 1.0;
    g.synctrim = bound(pr->gainpadintrim) ? pr->gainin() : 1.0;
    g.drytrim = outbound && cfg.GAINDRYTRIMOUTCOMPENSATION ? inv(pr->gainot()) : 1.0;
  }
  g.inl = g.inr = level * g.gainin;
  // The per-channel trims apply only when both sides are bound; one bound side alone changes
  // nothing.
  if (bound(pr->gainpadintrimlr[0]) && bound(pr->gainpadintrimlr[1])) {
    g.inl *= pr->trimin(0);
    g.inr *= pr->trimin(1);
  }
  g.gainout = !pr->mix10 && pr->controls[9].valid() ? 2.0 * pr->controls[9]->nrmlz(false) : 1.0;
  g.outl = g.outr = pr->gainpadout * stages_.outscale;
  // The output trim acts as a reciprocal: a gainot of 2 gives 0.5, and 0 gives 1 through inv.
  g.outtrim = outbound ? inv(pr->gainot()) : 1.0;
  const double comp = stages_.drybound ? drycomp_ : 1.0;
  if (!cfg.INVISIBLETRIMOUT) {
    if (outbound) {
      g.outl *= g.outtrim;
      g.outr *= g.outtrim;
    }
    g.drypath = comp;
    if (bound(pr->gainpadouttrimlr[0]) && bound(pr->gainpadouttrimlr[1])) {
      g.outl *= inv(pr->trimot(0));
      g.outr *= inv(pr->trimot(1));
    }
  } else if (outbound) {
    g.drypath = g.outtrim * comp;
  }
}

void PrcsAudio::loadm() noexcept {
  if (!p_.clock.valid()) return;
  const uint8_t state = timetick(p_.clock->pair) ? 1 : 2;
  // Measures only when the clock state flips between 1 and 2. The first call finds 0 and just
  // records the state.
  if (state != clockstate_ && clockstate_ != 0) {
    // One attempt: while a reader holds the measure, the load values last
    // published stand and the clock state is kept, so the next block measures.
    if (!p_.ringlock->tryac()) return;
    // The lock is already held from tryac; the guard adopts it and releases it at the end of the
    // scope.
    CoreLock g(p_.ringlock.get(), 0, CoreLock::adopted);
    CoreStpw* w[2] = {p_.watch1.get(), p_.watch2.get()};
    for (int k = 0; k < 2; ++k) {
      if (w[k] == nullptr) continue;
      // The sums since the last measure: the stopwatches only accumulate.
      const double ms = w[k]->sum();
      const int32_t n = w[k]->count();
      const double dms = ms - loadsum_[k];
      const int32_t dn = n - loadcount_[k];
      loadsum_[k] = ms;
      loadcount_[k] = n;
      const double avg = dn > 0 ? dms / dn : 0.0;
      double v = avg * 0.001;
      // v is the average in seconds. An average of one sample period or longer is published as 0:
      // at 48000 Hz, 0.02 ms gives 0.96 and is kept, 0.03 ms gives 1.44 and becomes 0.
      if (p_.samplerate * v >= 1.0) v = 0.0;
      loadvals_[k].store(v, std::memory_order_relaxed);
    }
  }
  clockstate_ = state;
}

// Adds the feedback buffer to n input frames from ring position p. The buffer is read from its
// start, not from p.
void PrcsAudio::fbstep(int32_t p, int32_t n) noexcept {
  if (!stages_.feedbackon || clipped_) return;
  double* l = p_.workrings[kStageIn][0].dbl() + p;
  double* r = p_.workrings[kStageIn][1].dbl() + p;
  const double* fb[2] = {p_.dsprings[2][0].dbl(), p_.dsprings[2][1].dbl()};
  const double a = fbamount_;
  if (!p_.cfg.FEEDBACKFORCEPINGPONG || a > 0.0) {
    const double k = stages_.fbpolarity * a;
    const double* f0 = fb[stages_.fbmap[0] != 0 ? 1 : 0];
    const double* f1 = fb[stages_.fbmap[1] != 0 ? 1 : 0];
    for (int32_t i = 0; i < n; ++i) {
      l[i] += f0[i] * k;
      r[i] += f1[i] * k;
    }
  } else {
    // Forced ping-pong with an amount of zero or below: the channels cross, and fbmap and
    // fbpolarity are not used. With a = -0.5, left gains 0.5 times the right feedback.
    for (int32_t i = 0; i < n; ++i) {
      l[i] -= fb[1][i] * a;
      r[i] -= fb[0][i] * a;
    }
  }
}

void PrcsAudio::procstep() noexcept {
  CoreProg* pr = p_.prog.get();
  if (pr != nullptr) {
    if (stages_.feedbackon) {
      fbamount_ = (pr->feedbackvar.valid() ? pr->feedbackvar->value() : 0.0) * pr->feedbackfactor;
      if (bound(pr->gainpadintrim)) fbamount_ *= pr->gainin();
    }
    if (stages_.drybound && pr->gaindryvar.valid()) {
      const double v = pr->gaindryvar->value();
      const double factor = pr->gaindryfactor;  // one load: a setting may change it
      drygain_ = v * factor * snap_.gainout;
      if (!p_.cfg.GAINPADINTRIMSYNC && bound(pr->gainpadouttrim) && p_.cfg.GAINDRYTRIMOUTCOMPENSATION)
        drygain_ *= inv(pr->gainot());
      // With v 0.5 and factor 0.5 the compensation is 0.75; switched off, it is 1.
      drycomp_ = pr->gaindrycompensation ? 1.0 - v * factor : 1.0;
    }
    if (stages_.aheadspan > 0.0) {
      aheadval_ = pr->lookaheadvar.valid() ? pr->lookaheadvar->value() : 0.0;
      // The cast drops the fraction. Elements are updated only when the whole offset changes, so
      // small movements of the variable cost no pass over them.
      const int32_t off = static_cast<int32_t>(aheadval_ * stages_.aheadspan + stages_.aheadbase);
      if (off != p_.aheadoff) {
        p_.aheadoff = off;
        elahd(off);
      }
    }
  }
  for (int i = 0; i < CorePrcs::kFollowers && static_cast<std::size_t>(i) < p_.followers.size(); ++i) {
    if (!p_.levelslots[i].valid() || !p_.followers[static_cast<std::size_t>(i)].valid()) continue;
    // Maps the reading so that 0.5 becomes 0 and 1 becomes 1.
    double v = 2.0 * p_.followers[static_cast<std::size_t>(i)]->reading() - 1.0;
    // Subnormal values are stored as 0, since arithmetic on them can be very slow.
    if (std::fpclassify(v) == FP_SUBNORMAL) v = 0.0;
    p_.levelslots[i]->value.store(v);
  }
  // fbstep adds nothing while this flag is set; clearing it here lets feedback resume.
  clipped_ = 0;
}

void PrcsAudio::instages(int32_t p, int32_t n) noexcept {
  double* l = p_.workrings[kStageIn][0].dbl() + p;
  double* r = p_.workrings[kStageIn][1].dbl() + p;
  if (p_.cfg.GAINPADINTRIMSYNC) {
    const double t = snapsync_;
    for (int32_t i = 0; i < n; ++i) {
      l[i] *= t;
      r[i] *= t;
    }
  }
  CoreProg* pr = p_.prog.get();
  if (pr != nullptr && stages_.inblendon) {
    // Frames form the outer loop, so a frame passes through all blenders in order before the next
    // one enters.
    for (int32_t i = 0; i < n; ++i)
      for (int b = 0; b < CorePrcs::kBlenders; ++b)
        if (CoreBlnd* s = pr->inputblenders[b].get()) s->procs(l[i], r[i]);
  }
  if (pr != nullptr && stages_.inclipon) {
    if (CoreClpc* c = pr->clippers[1].get())
      for (int32_t i = 0; i < n; ++i) {
        c->crvev(&l[i], stages_.inclipprm[0], 0, false);
        c->crvev(&r[i], stages_.inclipprm[1], 1, false);
      }
  }
  // The modules run here, after trim, blend and clip, only for position 0.
  if (stages_.modpos == 0) modin(p, n);
}

void PrcsAudio::modin(int32_t p, int32_t n) noexcept {
  CoreProg* pr = p_.prog.get();
  if (pr == nullptr) return;
  double* l = p_.workrings[kStageIn][0].dbl() + p;
  double* r = p_.workrings[kStageIn][1].dbl() + p;
  // Without a side chain both pointers stay null, and the modules receive null instead of a ring
  // address.
  double* sl = snap_.sidechain ? p_.workrings[kStageSide][0].dbl() + p : nullptr;
  double* sr = snap_.sidechain ? p_.workrings[kStageSide][1].dbl() + p : nullptr;
  // The ring's mirrored tail makes the n frames contiguous. A module in
  // fixed frames takes one frame per call, one in sub-block mode pieces of
  // at most its work length (a module counts its publication period in
  // calls).
  for (int m = 0; m < CorePrcs::kExternals; ++m) {
    CoreMins* x = pr->externals[m].get();
    if (x == nullptr || !x->prepared()) continue;
    const CoreMstb& st = x->stb();
    const int32_t step = st.subblk_on && st.wlen > 0 ? st.wlen : 1;
    for (int32_t i = 0; i < n; i += step) {
      // The last piece may be shorter: 100 frames with a work length of 32 go out as 32, 32, 32
      // and 4.
      const int32_t k = std::min(step, n - i);
      x->procs(l + i, r + i, k, sl != nullptr ? sl + i : nullptr, sr != nullptr ? sr + i : nullptr, 0, 0);
    }
  }
}
