// CoreNode: construction, Control set-up, naming and destruction.
#include "engine/program/CoreNode.h"

#include <cmath>

#include "engine/dsp/CoreBusx.h"
#include "engine/dsp/CoreKply.h"
#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/program/CoreTsrc.h"
#include "engine/program/NodeOps.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreShrp.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

// take: copies a valid (constructed) string; an invalid one leaves `dst`.
void take(CoreStrg& dst, const CoreStrg& src) {
  if (src.tagged()) dst = src;
}

CoreHndl<CoreMvar> control(const char* name, const CoreStrg& second, double lo, double hi,
                           const CoreHndl<CoreMsrc>& msrc, const char* category) {
  const CoreStrg n(name);
  return CoreHndl<CoreMvar>(new CoreMvar(n, n, second, lo, hi, msrc, CoreStrg(category)));
}

}  // namespace

// Entry 0 belongs to the slow rate and entry 1 to the fast one. The full constructor delegates
// here first, so both entries exist when it fills them, and the lengths stay -1 if it is given no
// length array.
CoreNode::CoreNode() {
  fadeout.resize(2);
  lenrt.resize(2);
  *lenrt.at(0) = *lenrt.at(1) = -1;
}

CoreNode::CoreNode(CoreHndl<CorePool> pool_, CoreHndl<CoreShrp> respool_, CoreKply* kmtb_, uint8_t leaf_,
                   int32_t count_, const CoreStrg* names, const double* positions,
                   CoreNode* const* children, double vmin_, double vmax_, const double* pubvals,
                   double pubmin_, double pubmax_, CoreStrg label_, CoreHndl<CoreMsrc> msrc_,
                   double liquid_, CoreStrg liqsrc_, int32_t offset_, int32_t fadein_,
                   const int32_t* fadeout_, const int32_t* lenrt_, int32_t imode_, int32_t nddiv_,
                   int32_t chdiv_, CoreHndl<CoreBusx> busx_, int16_t busidx_, int16_t busch_,
                   const int32_t* slotid_, uint8_t busflag_, int32_t fadeus_, int32_t fadecv_,
                   int32_t tsdisp_)
    : CoreNode() {
  pool = pool_;
  respool = respool_;
  busx = busx_;
  kmtb = kmtb_;
  busidx = busidx_;
  busch = busch_;
  busflag = busflag_;
  leaf = leaf_;
  // A negative count becomes 0, so the unsigned conversion below cannot wrap into a huge size.
  count = count_ > 0 ? count_ : 0;
  const uint32_t n = static_cast<uint32_t>(count);
  child.resize(n);
  slotnm.resize(n);
  slotid.resize(n);
  slotaux1.resize(n);
  slotaux2.resize(n);
  slotaux3.resize(n);
  slotflag.resize(n);
  setl.resize(n);
  pos.resize(n);
  pubval.resize(n);
  vecl.resize(n);
  vecr.resize(n);
  posent.resize(n);
  try {
    for (uint32_t k = 0; k < n; ++k) {
      if (names != nullptr) take(*slotnm.at(k), names[k]);
      if (slotid_ != nullptr) *slotid.at(k) = slotid_[k];
      const double p = positions != nullptr ? positions[k] : 0.0;
      const double v = pubvals != nullptr ? pubvals[k] : 0.0;
      *pos.at(k) = p;
      *pubval.at(k) = v;
      CoreLvnd& e = *posent.at(k);
      // The entry carries its slot number because the compaction below moves entries away from
      // their slot's index.
      e.key = p;
      e.index = static_cast<int32_t>(k);
      *child.at(k) = children != nullptr ? children[k] : nullptr;
      // Only a leaf owns these one-byte cells. The destructor tests the same flag to choose
      // between freeing cells and deleting children, so `leaf` must keep its value for the node's
      // lifetime.
      if (leaf != 0) *setl.at(k) = new uint8_t(1);
    }
  } catch (...) {
    for (uint32_t k = 0; k < n; ++k) delete *setl.at(k);
    throw;
  }
  // Duplicate positions: the first entry of each position stays.
  int32_t m = 0;
  // Positions 0, 0.5, 0.5, 1 leave three entries with slot numbers 0, 1 and 3. Keys are compared
  // exactly, so nearly equal positions both stay. As m never exceeds k, the compaction overwrites
  // no entry still to be read.
  for (uint32_t k = 0; k < n; ++k) {
    bool dup = false;
    for (int32_t j = 0; j < m && !dup; ++j) dup = posent.at(static_cast<uint32_t>(j))->key == posent.at(k)->key;
    if (!dup) *posent.at(static_cast<uint32_t>(m++)) = *posent.at(k);
  }
  npos = m;
  postree = bsttree(m > 0 ? posent.at(0) : nullptr, m);

  // A single slot leaves nothing to interpolate, so its range collapses to 0. This has to come
  // before the vector Control and `nrmpos` take their values from it.
  vmin = count == 1 ? 0.0 : vmin_;
  vmax = count == 1 ? 0.0 : vmax_;
  pubmin = pubmin_;
  pubmax = pubmax_;
  take(label, label_);
  msrc = msrc_;
  // Without a source registry all five Controls stay empty handles, which is why each later use
  // tests valid() first.
  if (msrc.valid()) {
    vecctl = control("Vector Control", label, vmin, vmax, msrc, "VEC");
    liqctl = control("Liquid Control", CoreStrg(""), -1.0, 1.0, msrc, "VEC");
    gpctl = control("Gainpad Control", CoreStrg(""), -1.0, 1.0, msrc, "VAC");
    gainctl = control("Gain Control", CoreStrg(""), -1.0, 1.0, msrc, "VAC");
    panctl = control("Pan Control", CoreStrg(""), -1.0, 1.0, msrc, "VAC");
  }
  take(liqsrc, liqsrc_);
  if (liqctl.valid()) liqctl->setsr(liqsrc, 0.0, 1.0);
  // Limits the amount to 0.01..0.99: 0 becomes 0.01 and 1 becomes 0.99.
  liquid = liquid_ >= 0.99 ? 0.99 : (liquid_ <= 0.01 ? 0.01 : liquid_);
  gpdepth = nrmmix = norm = 1.0;
  nrmpos = vmin;
  offset = offset_;
  fadein = fadein_;
  for (uint32_t r = 0; r < 2; ++r) {
    if (fadeout_ != nullptr) *fadeout.at(r) = fadeout_[r];
    if (lenrt_ != nullptr) *lenrt.at(r) = lenrt_[r];
  }
  imode = imode_;
  nddiv = nddiv_;
  chdiv = chdiv_;
  fadeus = fadeus_;
  fadecv = fadecv_;
  tsdisp = tsdisp_;
}

// Inner nodes delete their children recursively, so a child owned elsewhere must be detached with
// unlnk first. The pool handle is a member and outlives this body, which keeps `p` usable for the
// frees at the end.
CoreNode::~CoreNode() {
  const NodeOps o = nodeops(kmtb);
  CorePool* p = pool.get();
  for (uint32_t k = 0; k < child.count(); ++k) {
    if (leaf != 0) {
      delete *setl.at(k);
    } else {
      delete *child.at(k);
      *child.at(k) = nullptr;
    }
  }
  // Rows taken from the shared pool are given back by key instead of being freed here, since other
  // nodes may share them.
  if (respool.valid()) {
    for (int32_t i = 0; i < rows.count(); ++i) {
      const int32_t* row = rows.at(i);
      if (row != nullptr) respool->relse(*row, false, false);
    }
  }
  freeOut();
  o.free(o.ctx, p, htable);
  o.free(o.ctx, p, htable2);
  o.free(o.ctx, p, fadetab);
}

void CoreNode::setct(uint8_t posmode, double min, double max, CoreStrg vecsrc_, uint8_t publish_,
                     CoreStrg pubname, double panwid_, CoreStrg pansrc_, double gpdepth_,
                     CoreStrg gpsrc_, uint8_t gainon_, CoreStrg gainsrc_, uint8_t normalise,
                     double nrmpos_, double nrmmix_) {
  vecmode = posmode;
  if (vecmode == 1) {
    take(vecsrc, vecsrc_);
    if (vecctl.valid()) {
      // With one slot the source text is ignored and the Control gets an empty source and the
      // fixed range 1..1.
      if (count == 1)
        vecctl->setsr(CoreStrg(""), 1.0, 1.0);
      else
        vecctl->setsr(vecsrc, min, max);
    }
  }
  publish = publish_;
  if (publish == 1) {
    if (msrc.valid()) pubslot = msrc->find_(pubname, CoreStrg("VEC"));
    // An empty publication range publishes the constant -1 instead of a
    // division by zero.
    const double span = pubmax - pubmin;
    // Scales the publication range to a width of 2: a range of 0..4 gives 0.5. The finite test
    // also catches a span so tiny that the division overflows, such as 1e-320.
    pubscl = span != 0.0 && std::isfinite(2.0 / span) ? 2.0 / span : 0.0;
  }
  panwid = panwid_;
  take(pansrc, pansrc_);
  if (panctl.valid()) panctl->setsr(pansrc, -1.0, 1.0);
  if (panwid > 0.0) panon = 1;
  gainon = gainon_;
  take(gainsrc, gainsrc_);
  if (gainon == 1 && gainctl.valid()) gainctl->setsr(gainsrc, 0.0, 1.0);
  gpdepth = gpdepth_;
  take(gpsrc, gpsrc_);
  if (gpctl.valid()) gpctl->setsr(gpsrc, 0.0, 1.0);
  // Inner nodes hold no vectors of their own to scale, so they keep the default normalisation
  // values.
  if (leaf != 0) {
    nrmon = normalise;
    nrmpos = nrmpos_;
    nrmmix = nrmmix_;
  }
  // Forgets what the last update remembered, as the bindings may have changed. No slot has index
  // -1, so the remembered pair matches none.
  steady = settled = 0;
  lastia = lastib = -1;
}

void CoreNode::setnm(CoreStrg nm) {
  take(name, nm);
  if (leaf != 0) return;
  for (uint32_t k = 0; k < child.count(); ++k) {
    CoreNode* c = *child.at(k);
    // Node "A" names its children "A_0" and "A_1", and the first child of the latter "A_1_0". An
    // empty slot is skipped but still uses up its number.
    if (c != nullptr) c->setnm(name + CoreStrg("_") + CoreStrg(static_cast<int>(k)));
  }
}

void CoreNode::unlnk() noexcept {
  // The slots themselves remain, and the destructor's delete does nothing on the null pointers.
  for (uint32_t k = 0; k < child.count(); ++k) *child.at(k) = nullptr;
}
