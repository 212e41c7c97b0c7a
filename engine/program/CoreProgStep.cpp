// CoreProg: the control step, the rate and length operations of an element
// and the gain factors.
#include <algorithm>
#include <cmath>

#include "engine/dsp/CoreKply.h"
#include "engine/dsp/Denormal.h"
#include "engine/dsp/KernelElems.h"
#include "engine/program/CoreNraw.h"
#include "engine/program/CoreProg.h"
#include "engine/program/GainStep.h"
#include "engine/program/NodeOps.h"

namespace {

// last: the highest index a loop over a module array of n entries may use
// for a count `max` taken from a program (at most n - 1).
int32_t last(int32_t max, int32_t n) noexcept { return std::min(max, n - 1); }

// leafAt: leaf j of an element's leaf array, or null.
CoreNode* leafAt(const CoreHndl<CoreArry<void>>& leaves, int32_t j) noexcept {
  if (!leaves.valid() || j < 0 || j >= leaves->count()) return nullptr;
  return static_cast<CoreNode*>((*leaves)[j]);
}

int32_t leafCount(const CoreHndl<CoreArry<void>>& leaves) noexcept { return leaves.valid() ? leaves->count() : 0; }

// slotcap: the allocation length of an element's slot vectors, unbounded
// while it is not known.
int32_t slotcap(const CoreElem& e) noexcept { return e.vecalloc > 0 ? e.vecalloc : INT32_MAX; }

}  // namespace

bool CoreProg::kept(const CoreNode& root) noexcept {
  // A settled root mixed nothing in this tick, and every tick that mixed
  // was finished. Finishing again gives the same kernel when it starts from
  // the kept mix, or when it has no window or fade to apply in place; the
  // players then keep the kernel they hold instead of taking (and
  // transforming) the same one again. A root without a mix pair finishes
  // its output in place: when that output is still the one its last finish
  // made, with the same window and fade, it is kept too (finishing it again
  // would window and fade it once more on every tick, and hand the players
  // a new kernel each time).
  if (root.settled == 0) return false;
  if (root.mixl != nullptr && root.mixr != nullptr) return true;
  const bool window = root.hcount > 0 && root.htable != nullptr;
  const bool fade = root.tcount > 0 && root.fotab != nullptr;
  if (!window && !fade) return true;
  return refinished(root, {root.wlen, root.hcount, root.tcount, root.htable, root.fotab});
}

bool CoreProg::refinished(const CoreNode& root, const CoreNode::Finish& f) noexcept {
  return root.settled != 0 && root.finok != 0 && root.fin == f;
}

void CoreProg::finish(CoreElem& e, int32_t len, int32_t tcount, const double* fotab, bool fadein) noexcept {
  CoreNode* root = e.tree.get();
  if (root == nullptr || root->curl == nullptr || root->curr == nullptr) return;
  const NodeOps o = nodeops(root->kmtb);
  // The finishing operation of the root's algorithm slot, the double
  // family's when no slot is selected.
  const CoreKslt* s = root->kmtb != nullptr ? root->kmtb->selected() : nullptr;
  const CoreKprp prep = s != nullptr && s->prep != nullptr ? s->prep : kvecprep;
  if (root->mixl != nullptr && root->mixr != nullptr) {
    o.copy(o.ctx, root->curl, root->mixl, root->length, 1, 0, false);
    o.copy(o.ctx, root->curr, root->mixr, root->length, 1, 0, false);
  }
  const CoreNode::Finish f{len, fadein ? root->hcount : 0, tcount, fadein ? root->htable : nullptr, fotab};
  prep(o.ctx, f.len, root->curl, root->curr, f.wcount, f.window, f.tcount, f.fotab);
  root->finok = 1;
  root->fin = f;
}

uint32_t CoreProg::evfuse() noexcept {
  if (evfmax < 0) return 0;
  const uint32_t n = static_cast<uint32_t>(evfmax) + 1;
  if (evfs.count() < n) evfs.grow(n);
  return n;
}

void CoreProg::evfrt(int32_t rate) noexcept {
  const uint32_t n = evfuse();
  for (uint32_t k = 0; k < n; ++k) {
    CoreHndl<CoreEvfm>& m = evfs.at(k);
    if (m.valid()) m->setrt(rate);
  }
}

void CoreProg::evfin(double ml, double mr, double sl, double sr, uint8_t post) noexcept {
  const uint32_t n = evfuse();
  for (uint32_t k = 0; k < n; ++k) {
    CoreHndl<CoreEvfm>& m = evfs.at(k);
    if (!m.valid() || !m->enabled() || (post != 0 && m->outsd())) continue;
    m->sidef(ml, mr, sl, sr, false);
  }
}

void CoreProg::evfot(double ml, double mr, double sl, double sr, uint8_t post) noexcept {
  if (post == 0) return;
  const uint32_t n = evfuse();
  for (uint32_t k = 0; k < n; ++k) {
    CoreHndl<CoreEvfm>& m = evfs.at(k);
    if (m.valid() && m->enabled() && m->outsd()) m->sidef(ml, mr, sl, sr, enablesidechainfilter == 0);
  }
}

void CoreProg::ctlstp(uint8_t run, double period, double level, double tempo, uint8_t force, uint8_t keep) noexcept {
  // 1. LSTO (the slot is found when the program is built).
  if (lsto_.valid()) lsto_->value.store(flushd(2.0 * flushd(std::fabs(level)) - 1.0), std::memory_order_relaxed);
  // 2. EVF modules (the boxed array grows only when the count rose).
  const uint32_t nevf = evfuse();
  for (uint32_t k = 0; k < nevf; ++k) {
    CoreHndl<CoreEvfm>& m = evfs.at(k);
    if (m.valid()) m->run(false);
  }
  // 3. LFOs.
  const double dt = flushd(period / static_cast<double>(samplerate));
  for (int32_t k = 0; k <= last(lfomax, kLfos); ++k)
    if (lfos[k].valid()) lfos[k]->run(dt, tempo);
  // 4. FUN modules in list order.
  for (CoreInod* n = funnodes.head.next; n != nullptr; n = n->next)
    if (n->word != 0) reinterpret_cast<CoreFun_*>(static_cast<uintptr_t>(n->word))->evalu();
  // 5, 6. DNM and ENV modules.
  for (int32_t k = 0; k <= last(dnmmax, kDnms); ++k)
    if (dnms[k].valid()) dnms[k]->run();
  for (int32_t k = 0; k <= last(envmax, kEnvs); ++k)
    if (envs[k].valid()) envs[k]->run(period);
  // 7. RAW elements.
  for (int32_t k = 0; k <= last(rawmax, kRaws); ++k) {
    if (raws[k].value == 0) continue;
    if (auto* r = dynamic_cast<CoreNraw*>(raws[k].tree.get())) r->tick_(samplerate);
  }
  // 8. RAWFUN modules.
  for (int32_t k = 0; k <= last(rawfunmax, kRawfuns); ++k)
    if (rawfuns[k].valid() && rawfuns[k]->active != 0) rawfuns[k]->evalu(period);
  // 9. The TMS job: fired on a changed value when its done lock is free;
  // a busy job is tried again at a later step.
  if (tmsmax >= 0 && job.valid()) job->fire();
  // 10. SYNC links.
  for (int32_t k = 0; k <= last(syncmax, kConlinks); ++k)
    if (conlinks[k].valid()) conlinks[k]->ctllnkup();
  // 11, 12. Blenders.
  if (hasblender != 0) {
    for (int32_t k = 0; k <= last(blendermax, kBlenders); ++k) {
      CoreBlnd* b = blenders[k].get();
      if (b != nullptr && b->enabled != 0) b->evalu(b->avar->value(), b->bvar->value());
    }
  }
  if (hasinputblender != 0) {
    for (int32_t k = 0; k <= last(inputblendermax, kBlenders); ++k) {
      CoreBlnd* b = inputblenders[k].get();
      if (b != nullptr && b->enabled != 0) b->evalu(b->avar->value(), b->bvar->value());
    }
  }
  // 13, 14. Delayer and module instances.
  if (hasdelayer != 0 && delayer.valid()) delayer->updte(static_cast<double>(samplerate), tempo);
  if (hasexternal != 0) {
    for (int32_t k = 0; k <= last(externalmax, kExternals); ++k)
      if (externals[k].valid()) externals[k]->ctlup(tempo, 0, 0, 0);
  }
  // 15. The gain-pad stage and clippers, or the element trees.
  if (hasgainpad != 0) {
    if (gainpad.valid()) gainpad->evalu();
    if (hasclipper != 0 && clippers[0].valid()) clippers[0]->updvr();
    if (hasinputclipper != 0 && clippers[1].valid()) clippers[1]->updvr();
    return;
  }
  const int32_t count = std::min<int32_t>(hloaded, static_cast<int32_t>(elems.count()));
  for (int32_t k = 0; k < count; ++k) {
    CoreElem& e = *elems.at(static_cast<uint32_t>(k));
    if (e.flag == 0 || !e.tree.valid()) continue;
    CoreNode* root = e.tree.get();
    root->tick_(run, force, 0);
    if (run != 0 && root->dirtyp != nullptr && !kept(*root)) *root->dirtyp = 1;
  }
  if (run == 0) return;
  for (int32_t k = 0; k < count; ++k) {
    CoreElem& e = *elems.at(static_cast<uint32_t>(k));
    if (e.flag == 0 || !e.tree.valid()) continue;
    CoreNode* root = e.tree.get();
    if (!kept(*root)) finish(e, root->wlen, root->tcount, root->fotab, true);
  }
  for (int32_t k = 0; k < count; ++k) {
    CoreElem& e = *elems.at(static_cast<uint32_t>(k));
    if (e.flag != 0 && e.tree.valid()) e.tree->buswr();
  }
  if (forcehybrid != 0 && elemcount >= 0 && static_cast<uint32_t>(elemcount) < elems.count()) {
    CoreElem& h = *elems.at(static_cast<uint32_t>(elemcount));
    if (h.flag != 0 && h.tree.valid()) {
      CoreNode* root = h.tree.get();
      root->tick_(run, force, 0);
      // Finished at the fast length with the extended fade and no window. A
      // settled root still holding that finish keeps it: the players keep
      // the kernel they hold instead of taking and transforming it again.
      if (!refinished(*root, {h.iVirn3dim, 0, h.iVtfadeoutext, nullptr, root->fadetab})) {
        if (root->dirtyp != nullptr) *root->dirtyp = 1;
        finish(h, h.iVirn3dim, h.iVtfadeoutext, root->fadetab, false);
      }
    }
  }
  if (kernelprogramratesamples >= 0 && force == 0) {
    if (!ratecount(ratefactor, period, kernelprogramratesamples) && keep == 0) {
      for (int32_t k = 0; k < static_cast<int32_t>(elems.count()); ++k) {
        CoreElem& e = *elems.at(static_cast<uint32_t>(k));
        if (e.flag == 0 || !e.tree.valid()) continue;
        e.tree->dirty[0] = 0;
        e.tree->dirty[1] = 0;
      }
    }
  }
}

void CoreProg::rtsel(int16_t i, int16_t rate) noexcept {
  if (i < 0 || static_cast<uint32_t>(i) >= elems.count()) return;
  CoreElem& e = *elems.at(static_cast<uint32_t>(i));
  if (!e.tree.valid()) return;
  if (rate == 0) {
    e.fadetabsel = e.fadeouttab;
    e.fadesel = e.iVtfadeout;
    e.dimsel = e.iVirn2dim;
    if (forcehybrid != 0 && i == 0) e.fadesel = 0;
  } else if (rate == 1) {
    e.fadetabsel = e.fadeouttabext;
    e.fadesel = e.iVtfadeoutext;
    e.dimsel = e.iVirn3dim;
    if (forcehybrid != 0 && i == elemcount) e.iVtfadein = 0;
  }
  CoreNode* root = e.tree.get();
  root->wlen = e.dimsel;
  root->fotab = e.fadetabsel;
  root->tcount = e.fadesel;
  root->hcount = e.iVtfadein;
  root->setrt(rate);
}

bool CoreProg::elset(int16_t i, int16_t r, int32_t n) {
  if (i < 0 || static_cast<uint32_t>(i) >= elems.count()) return false;
  CoreElem& e = *elems.at(static_cast<uint32_t>(i));
  if (!e.tree.valid()) return false;
  // The leaves' slot vectors were allocated at the length of the last
  // dimensions; a raised limit must not let copies run past them.
  if (e.vecalloc == 0) e.vecalloc = e.iVirmaxdim;
  const int32_t slow = r == 0 ? n : (r == 1 ? e.iVirn2dim : 0);
  const int32_t fast = r == 0 ? e.iVirn3dim : (r == 1 ? n : 0);
  const bool result = vecdim(i, slow, fast);
  CoreNode* root = e.tree.get();
  if (!result) {
    // Outputs installed elsewhere still get the root's own mix pair once.
    if (root->mixl == nullptr && root->outl != nullptr) root->mkmix();
    return result;
  }
  e.dimschanged = 1;
  root->frout();
  root->setln(e.iVirn2dim, e.iVirn3dim, e.iVirn3paddim);
  root->linkc();
  root->mkmix();
  e.kernl = root->outl;
  e.kernr = root->outr;
  if (forcehybrid != 0 && i == elemcount && elems.count() > 0) elems.at(0)->dimschanged = 1;
  if (i == 0) {
    if (forcehybrid != 0 && elemcount >= 0 && static_cast<uint32_t>(elemcount) < elems.count()) {
      CoreElem& h = *elems.at(static_cast<uint32_t>(elemcount));
      const int32_t m = std::min({e.iVirmaxdim, slotcap(e), h.vecalloc > 0 ? h.vecalloc : h.iVirmaxdim});
      const int32_t leaves = std::min(leafCount(e.arr1), leafCount(h.arr1));
      for (int32_t j = 0; j < leaves; ++j) {
        CoreNode* a = leafAt(e.arr1, j);
        CoreNode* b = leafAt(h.arr1, j);
        if (a == nullptr || b == nullptr) continue;
        const int32_t slots = std::min<int32_t>(static_cast<int32_t>(a->vecl.count()), b->count);
        for (int32_t s = 0; s < slots; ++s) b->cpyvc(s, *a->vecl.at(static_cast<uint32_t>(s)),
                                                     *a->vecr.at(static_cast<uint32_t>(s)), m);
      }
      elclr(elemcount, e.iVirn2dim);
    } else if (smooth >= 0) {
      root->mkdbl();
      e.kernl2 = root->outl2;
      e.kernr2 = root->outr2;
    }
  }
  return result;
}

void CoreProg::elclr(int16_t i, int32_t bound) noexcept {
  if (i < 0 || static_cast<uint32_t>(i) >= elems.count()) return;
  CoreElem& e = *elems.at(static_cast<uint32_t>(i));
  if (!e.tree.valid()) return;
  const int32_t m = std::min({e.iVirmaxdim, bound, slotcap(e)});
  for (int32_t j = 0; j < leafCount(e.arr1); ++j) {
    CoreNode* leaf = leafAt(e.arr1, j);
    if (leaf == nullptr) continue;
    for (int32_t s = 0; s < leaf->count; ++s) leaf->cpyvc(s, nullptr, nullptr, m);
  }
}

double CoreProg::gainin() noexcept {
  double g = gainrise(gainfac(gainpadintrim->value()), gainfactors[0], gainpadtrimraisestep);
  if (gainpadintrim2->modulated != 0) g = g / gainfac(gainpadintrim2->value());
  return g;
}

double CoreProg::gainot() noexcept {
  double g = gainfall(gainfac(gainpadouttrim->value()), gainfactors[1], gainpadtrimraisestep, gainpadtrimraiseinv);
  if (gainpadouttrim2->modulated != 0) g = g * gainfac(gainpadouttrim2->value());
  return g;
}

double CoreProg::trimin(int16_t ch) noexcept {
  const int c = ch == 1 ? 1 : 0;
  return gainrise(gainfac(gainpadintrimlr[c]->value()), gainfactors[2 + 2 * c], gainpadtrimraisestep);
}

double CoreProg::trimot(int16_t ch) noexcept {
  const int c = ch == 1 ? 1 : 0;
  return gainfall(gainfac(gainpadouttrimlr[c]->value()), gainfactors[3 + 2 * c], gainpadtrimraisestep,
                  gainpadtrimraiseinv);
}
