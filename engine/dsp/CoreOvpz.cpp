/*
 * Splits a prototype filter into interleaved phase filters and runs samples through one phase at a
 * time. split comes first: engines and rsize use the phase count, and engines loads the kernels
 * split stored. split also drops earlier engines, so the stage runs direct until engines is called
 * again. rsize must precede pin, pout and filtb, which use the buffers it sizes.
 */
#include "engine/dsp/CoreOvpz.h"

#include <algorithm>

#include "kernels/TvAsBr01/TvAsBr01.h"

void CoreOvpz::split(int32_t length, const double* prototype, int32_t phases) {
  phases_ = phases < 1 ? 1 : phases;
  protoLen_ = length < 0 ? 0 : length;
  // Integer division leaves out taps that do not fill a whole row of phases: 10 taps over 4 phases
  // give L_ = 2, and taps 8 and 9 are not used.
  L_ = protoLen_ / phases_;
  usesEngines_ = 0;
  eng_.clear();
  acc_.resize(static_cast<uint32_t>(phases_));
  kern_.resize(static_cast<uint32_t>(phases_));
  pos_.assign(static_cast<size_t>(phases_), L_);
  wrapStart_ = L_;
  wrapLimit_ = 2 * L_;
  if (L_ < 1) return;
  for (int32_t l = 0; l < phases_; ++l) {
    CoreSbuf* k = kern_.at(static_cast<uint32_t>(l));
    k->resze(pool_, L_);
    acc_.at(static_cast<uint32_t>(l))->resze(pool_, 3 * L_);
    for (int32_t i = 0; i < L_; ++i) k->view()[i] = prototype[static_cast<size_t>(i) * phases_ + l];
  }
}

int32_t CoreOvpz::engines(int32_t phaseBlock, int32_t maxbuffer, int32_t growth, bool buffered) {
  usesEngines_ = phaseBlock >= 1 && L_ >= 1 ? 1 : 0;
  eng_.clear();
  if (!usesEngines_) return 0;
  int32_t block = 0;
  for (int32_t l = 0; l < phases_; ++l) {
    CoreHndl<Core7> e(new Core7(pool_, 0, nullptr, nullptr, nullptr));
    e->rows_(L_, nullptr, -1, -1, 0, 1, 0, -1);
    Core7::Options o;
    o.blockBuffer = phaseBlock;
    o.dspBuffer = phaseBlock;
    o.zeroLatency = !buffered;
    o.maxBuffer = maxbuffer;
    o.growth = Core7::Growth::withinKernel;
    o.growthCap = growth;
    o.fixed = true;
    o.buffered = buffered;
    e->confg(o);
    e->setkn(kern_.at(static_cast<uint32_t>(l))->view(), 0, false);
    block = e->ltncy();
    eng_.push_back(e);
  }
  return block;
}

void CoreOvpz::rsize(int32_t block) {
  pin_.resize(static_cast<uint32_t>(phases_));
  pout_.resize(static_cast<uint32_t>(phases_));
  for (int32_t l = 0; l < phases_; ++l) {
    pin_.at(static_cast<uint32_t>(l))->resze(pool_, block);
    pout_.at(static_cast<uint32_t>(l))->resze(pool_, block);
  }
}

double CoreOvpz::filter(int32_t l, double x) noexcept {
  if (L_ < 1) return 0.0;
  if (usesEngines_) {
    double y = 0.0;
    eng_[static_cast<size_t>(l)]->procb(&x, &y, 1);
    return y;
  }
  double* acc = acc_.at(static_cast<uint32_t>(l))->view();
  int32_t& p = pos_[static_cast<size_t>(l)];
  asmbridge_cnvm4(L_, p, &x, kern_.at(static_cast<uint32_t>(l))->view(), acc);
  const double y = acc[p];
  // p stays in L_ .. 2 L_ - 1, so p + L_ stays inside the 3 L_ ring: with L_ = 4 these are slots 4
  // .. 7 and 8 .. 11. Both must be zero again before p returns to them.
  acc[p + L_] = 0.0;
  acc[p] = 0.0;
  p = p + 1 >= wrapLimit_ ? wrapStart_ : p + 1;
  return y;
}

void CoreOvpz::filtb(int32_t l, const double* in, int32_t n) noexcept {
  double* out = pout(l);
  if (usesEngines_) {
    eng_[static_cast<size_t>(l)]->procb(in, out, n);
    return;
  }
  for (int32_t i = 0; i < n; ++i) out[i] = filter(l, in[i]);
}
