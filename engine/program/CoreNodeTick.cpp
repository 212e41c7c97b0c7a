// CoreNode: control tick, kernel mixing, lengths, output sets and bus writes.
#include <algorithm>
#include <cmath>

#include "engine/dsp/CoreBusx.h"
#include "engine/dsp/CoreKply.h"
#include "engine/dsp/Denormal.h"
#include "engine/dsp/KernelElems.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/program/NodeOps.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/program/CoreNode.h"
#include "engine/runtime/CorePool.h"

namespace {

// settledAt: a slot's settled byte; a slot without one (an inner node not
// yet linked) has not settled.
bool settledAt(const CoreVect<uint8_t*>& setl, int32_t k) noexcept {
  if (k < 0 || static_cast<uint32_t>(k) >= setl.count()) return true;
  const uint8_t* b = *setl.at(static_cast<uint32_t>(k));
  return b != nullptr && *b != 0;
}

}  // namespace

int32_t CoreNode::tick_(uint8_t run, uint8_t force, uint8_t scalar) noexcept {
  if (tsenab == 0) {
    tickIn(run, force, scalar);
    return 0;
  }
  // The whole tree is ticked under the root's lock, so a tick never mixes a
  // half-installed set of stretched vectors; while an installation holds
  // the lock the tree keeps its kernels for this tick.
  if (!lkts.tryac()) return 0;
  tickIn(run, force, scalar);
  lkts.relse();
  return 0;
}

void CoreNode::tickIn(uint8_t run, uint8_t force, uint8_t scalar) noexcept {
  // A divider of 0 counts as -1 (every tick).
  bool restricted = false;
  if (force == 0) {
    // The remainder keeps the sign of its dividend, so the counter runs below zero: with nddiv 3
    // it goes 0, -1, -2, 0 and the node updates on the third tick. The early return holds back the
    // whole subtree as well.
    if (nddiv > 0) {
      ndcnt = (ndcnt - 1) % nddiv;
      if (ndcnt != 0) return;
    }
    if (chdiv > 0) {
      chcnt = (chcnt - 1) % chdiv;
      restricted = chcnt != 0;
    }
  }
  if (leaf == 0) {
    for (uint32_t k = 0; k < child.count(); ++k) {
      CoreNode* c = *child.at(k);
      if (c == nullptr) continue;
      if (!restricted) {
        c->tickIn(run, 0, scalar);
      } else {
        const int32_t s = static_cast<int32_t>(k);
        // Between full rounds the children that carry weight are still ticked, because the mix
        // reads their outputs. Force 1 bypasses the child's own dividers and leaves its counters
        // unmoved. The weights come from the previous update, since updte runs after this loop.
        if ((s == ia && wa > 0.0) || (s == ib && wb > 0.0)) c->tickIn(run, 1, scalar);
      }
    }
  }
  updte(run, scalar);
}

// Brackets v in the position tree: lower ends as the greatest key not above v, upper as the least
// key above it. An exact hit drops upper, so one slot takes the full weight. Beyond either end the
// single neighbour gets weight 1; an empty tree leaves both indices at -1.
void CoreNode::weigh(double v) noexcept {
  prevpos = v;
  const CoreLvnd* lower = nullptr;
  const CoreLvnd* upper = nullptr;
  for (const CoreLvnd* n = postree; n != nullptr;) {
    if (n->key == v) {
      lower = n;
      upper = nullptr;
      break;
    }
    if (n->key < v) {
      lower = n;
      n = n->right;
    } else {
      upper = n;
      n = n->left;
    }
  }
  double a = 0.0;
  double b = 0.0;
  int32_t sa = -1;
  int32_t sb = -1;
  if (lower == nullptr) {
    sb = upper != nullptr ? upper->index : -1;
    b = 1.0;
  } else if (upper == nullptr) {
    sa = lower->index;
    a = 1.0;
  } else {
    const double dl = v - lower->key;
    const double du = upper->key - v;
    const double r = flushd(1.0 / (du + dl));
    sa = lower->index;
    sb = upper->index;
    switch (imode) {
      // Each weight is the distance to the opposite key: for keys 10 and 20 and v = 12.5, dl =
      // 2.5, du = 7.5 and r = 0.1 give a = 0.75 and b = 0.25.
      case kWeighLinear:
        a = du * r;
        b = dl * r;
        break;
      case kWeighNearest:
        a = du > dl ? 1.0 : 0.0;
        b = du > dl ? 0.0 : 1.0;
        break;
      case kWeighLower:
        a = 1.0;
        break;
      case kWeighUpper:
        b = 1.0;
        break;
      default:
        break;
    }
  }
  if (publish != 0 && pubslot.valid() && (sa >= 0 || sb >= 0)) {
    // With one neighbour missing, both reads use the index that exists, so -1 never becomes an
    // index; the absent side adds nothing at weight 0.
    const double va = *pubval.at(static_cast<uint32_t>(sa >= 0 ? sa : sb));
    const double vb = *pubval.at(static_cast<uint32_t>(sb >= 0 ? sb : sa));
    const double out = flushd(((b * vb + a * va) - pubmin) * pubscl - 1.0);
    pubslot->value.store(std::isfinite(out) ? out : 0.0, std::memory_order_relaxed);
  }
  wa = a;
  wb = b;
  ia = sa;
  ib = sb;
}

int32_t CoreNode::updte(uint8_t run, uint8_t scalar) noexcept {
  const NodeOps o = nodeops(kmtb);
  CoreKmix mix = o.mixer;
  if (kmtb == nullptr && scalar != 0) mix = kvecmix1;

  // gpdepth is the gain left at full control: with gpdepth 0.2, a control of 0.5 gives 1 - 0.5 *
  // 0.8 = 0.6.
  gain = flushd(1.0 - ctlval(gpctl) * (1.0 - gpdepth));
  if (gainon != 0) gain *= ctlval(gainctl);
  // e is the share of the previous output that the recursion keeps. The factor 1 - e in g offsets
  // it, so more liquid slows changes without raising the level.
  const double e = flushd(ctlval(liqctl) * liquid);
  const double g = flushd(1.0 - e) * norm * gain;

  CoreKgns rec;
  rec.gain = g;
  rec.scale = e;
  if (vecmode != 0) {
    const double v = ctlval(vecctl);
    if (wvalid == 0 || v != prevpos) weigh(v);
    wa = flushd(wa);
    wb = flushd(wb);
    rec.w[0] = wa * g;
    rec.w[1] = wb * g;
    rec.idx[0] = ia;
    rec.idx[1] = ib;
    wvalid = 1;
  }

  if (run != 0) {
    if (panon != 0) {
      // One input channel is turned and the other left alone: p = 0.5 makes ll and lr about 0.707
      // with rl = 0 and rr = 1, p = -0.5 does the same to rl and rr, and p = 0 is the identity.
      const double p = ctlval(panctl) * panwid;
      const double a = p * 1.5707963267948966;
      if (a >= 0.0) {
        rec.ll = std::cos(a);
        rec.lr = std::sin(a);
        rec.rl = 0.0;
        rec.rr = 1.0;
      } else {
        rec.ll = 1.0;
        rec.lr = 0.0;
        rec.rl = std::sin(-a);
        rec.rr = std::cos(a);
      }
      if (p != lastpan) steady = 0;
      lastpan = p;
    }
    if (vecmode != 0) {
      // rec.w already contains g, so gain changes are caught here along with moves of the
      // position. An unsettled slot also keeps the node mixing, as its vectors may still change.
      if (ia != lastia || rec.w[0] != lastwa || (ia >= 0 && !settledAt(setl, ia))) steady = 0;
      if (ib != lastib || rec.w[1] != lastwb || (ib >= 0 && !settledAt(setl, ib))) steady = 0;
      lastia = ia;
      lastwa = rec.w[0];
      lastib = ib;
      lastwb = rec.w[1];
    } else {
      if (g != lastg) steady = 0;
      for (int32_t k = 0; k < count && steady != 0; ++k)
        if (!settledAt(setl, k)) steady = 0;
      lastg = g;
    }
    bool skip = false;
    // decay measures what is left of the output from before the last change, shrinking by e on
    // steady updates. With e = 0.5 it drops below 1e-20 on the 67th; with e = 0 the first steady
    // update settles the node. The update that settles is itself skipped.
    if (steady == 0) {
      settled = 0;
      decay = 1.0;
    } else if (settled != 0) {
      skip = true;
    } else {
      decay = flushd(e * decay);
      settled = decay < 1e-20 ? 1 : 0;
      skip = settled != 0;
    }
    double* const* inl = vecl.count() > 0 ? vecl.at(0) : nullptr;
    double* const* inr = vecr.count() > 0 ? vecr.at(0) : nullptr;
    double* ml = mixl != nullptr ? mixl : curl;
    double* mr = mixr != nullptr ? mixr : curr;
    // A skipped mix would only flush outputs that were flushed when they
    // were last mixed (or finished): on a settled node it is left out.
    if (!skip) {
      mix(o.ctx, skip, vecmode != 0, panon != 0, &rec, length, count, ml, mr, inl, inr);
      finok = 0;
    }
    steady = 1;
  }
  // Marked even when the mix was skipped, so a settled node still has its output written to the
  // bus.
  if (busx.valid()) buspend = 1;
  return 0;
}

// Carries out the write that updte marked. A node with nothing pending ends the walk, so marks
// below it wait until it is marked itself.
void CoreNode::buswr() {
  if (buspend == 0) return;
  if (busidx >= 0 && busx.valid()) busx->write(busidx, busch, curl, curr, length, busofs, busw, busflag);
  buspend = 0;
  if (leaf != 0) return;
  for (uint32_t k = 0; k < child.count(); ++k)
    if (*child.at(k) != nullptr) (*child.at(k))->buswr();
}

// A negative fast falls back to slow and a negative max to lenfast: setln(256, 1024, -1) gives
// lenslow 256, lenfast 1024 and lenmax 1024. linkc has to run afterwards, because the child
// outputs that the parent's slots point at are freed and allocated anew.
void CoreNode::setln(int32_t slow, int32_t fast, int32_t max) {
  CoreLock guard(lkset);
  lenslow = length = slow;
  lenfast = fast >= 0 ? fast : slow;
  lenmax = max >= 0 ? max : lenfast;
  if (leaf == 0) {
    for (uint32_t k = 0; k < child.count(); ++k)
      if (*child.at(k) != nullptr) (*child.at(k))->setln(length, fast, -1);
  }
  // Output buffers of an earlier setln are given back first.
  freeOut();
  cursel = 0;
  const NodeOps o = nodeops(kmtb);
  CorePool* p = pool.get();
  outl = curl = o.alloc(o.ctx, p, lenmax);
  outr = curr = o.alloc(o.ctx, p, lenmax);
  // The bus slot this node writes at its ticks is made large enough here,
  // so the audio path's write never grows it.
  if (busx.valid() && busidx >= 0) busx->reserve(busidx, std::max(lenmax, length));
  finok = 0;
  dirty[0] = 1;
  dirtyp = &dirty[0];
  steady = 0;
  if (tsenab != 0) tsset();
}

// Changes the working length and no buffer, so lenmax must cover both lengths beforehand.
void CoreNode::setrt(int16_t sel) noexcept {
  if (sel != 0 && sel != 1) return;
  length = sel == 0 ? lenslow : lenfast;
  if (leaf != 0) return;
  for (uint32_t k = 0; k < child.count(); ++k)
    if (*child.at(k) != nullptr) (*child.at(k))->setrt(sel);
}

void CoreNode::linkc() noexcept {
  if (leaf != 0) return;
  for (uint32_t k = 0; k < child.count(); ++k) {
    CoreNode* c = *child.at(k);
    if (c == nullptr) continue;
    c->linkc();
    *vecl.at(k) = c->outl;
    *vecr.at(k) = c->outr;
    *setl.at(k) = &c->settled;
  }
}

// Frees through the operations that kmtb selects now, so kmtb must not change while buffers are
// held. setln does not bring back the second set or the mix buffers: mkdbl and mkmix must be
// called again.
void CoreNode::freeOut() noexcept {
  const NodeOps o = nodeops(kmtb);
  CorePool* p = pool.get();
  o.free(o.ctx, p, outl);
  o.free(o.ctx, p, outr);
  if (dblon != 0) {
    o.free(o.ctx, p, outl2);
    o.free(o.ctx, p, outr2);
  }
  o.free(o.ctx, p, mixl);
  o.free(o.ctx, p, mixr);
  mixl = mixr = nullptr;
  // The freed pointers are cleared, so a node torn down before its next
  // setln never frees them twice.
  outl = outr = outl2 = outr2 = curl = curr = nullptr;
  finok = 0;
  sets[0] = sets[1] = sets[2] = sets[3] = nullptr;
  dblon = 0;
}

void CoreNode::frout() noexcept {
  freeOut();
  if (leaf != 0) return;
  for (uint32_t k = 0; k < child.count(); ++k)
    if (*child.at(k) != nullptr) (*child.at(k))->frout();
}

void CoreNode::mkdbl() {
  const NodeOps o = nodeops(kmtb);
  CorePool* p = pool.get();
  if (dblon != 0) {
    o.free(o.ctx, p, outl2);
    o.free(o.ctx, p, outr2);
    outl2 = outr2 = nullptr;
    dblon = 0;
  }
  outl2 = o.alloc(o.ctx, p, lenmax);
  outr2 = o.alloc(o.ctx, p, lenmax);
  sets[0] = outl;
  sets[1] = outl2;
  sets[2] = outr;
  sets[3] = outr2;
  // Set 1 was active and has just been freed, so the node returns to set 0, whose contents stem
  // from an earlier mix.
  if (cursel != 0) {
    curl = outl;
    curr = outr;
    dirtyp = &dirty[0];
    finok = 0;
  }
  cursel = 0;
  dblon = 1;
  dirty[1] = 1;
}

void CoreNode::mkmix() {
  const NodeOps o = nodeops(kmtb);
  CorePool* p = pool.get();
  o.free(o.ctx, p, mixl);
  o.free(o.ctx, p, mixr);
  mixl = mixr = nullptr;
  mixl = o.alloc(o.ctx, p, lenmax);
  mixr = o.alloc(o.ctx, p, lenmax);
  // The current output so far is the mix, unfaded: the recursion goes on
  // from it.
  if (curl != nullptr && curr != nullptr) {
    o.copy(o.ctx, mixl, curl, lenmax, 1, 0, false);
    o.copy(o.ctx, mixr, curr, lenmax, 1, 0, false);
  }
  // Makes the next running update mix into the new buffers even if the node had settled.
  steady = 0;
}

// On a change of set the current output is copied across first, so the recursion continues from it
// instead of from stale samples.
void CoreNode::selvc(int16_t set) noexcept {
  if (dblon == 0 || (set != 0 && set != 1)) return;
  double* l = sets[set];
  double* r = sets[2 + set];
  if (set != cursel) {
    const NodeOps o = nodeops(kmtb);
    o.copy(o.ctx, l, curl, length, 1, 0, false);
    o.copy(o.ctx, r, curr, length, 1, 0, false);
  }
  curl = l;
  curr = r;
  dirtyp = &dirty[set];
  cursel = set;
  steady = 0;
}

void CoreNode::setbw(double w) noexcept {
  busw = w;
  if (leaf != 0) return;
  for (uint32_t k = 0; k < child.count(); ++k)
    if (*child.at(k) != nullptr) (*child.at(k))->setbw(w);
}

void CoreNode::setbo(int32_t o) noexcept {
  busofs = o;
  if (leaf != 0) return;
  for (uint32_t k = 0; k < child.count(); ++k)
    if (*child.at(k) != nullptr) (*child.at(k))->setbo(o);
}

void CoreNode::setrr(double r) noexcept {
  rratio = r;
  if (leaf != 0) return;
  for (uint32_t k = 0; k < child.count(); ++k)
    if (*child.at(k) != nullptr) (*child.at(k))->setrr(r);
}
