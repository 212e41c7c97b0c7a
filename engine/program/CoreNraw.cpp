/*
 * Fills node slots with plain double arrays, mixes them through the base tick and reads the same
 * arrays back as curve points. setrw stores the arrays and their true counts; npts works from
 * those counts, so padding is not taken for points. When publishing, tick_ passes the first mixed
 * value through rkind into rslot, and rlast holds back repeats. points follows first children and
 * refer links until a node has points.
 */
#include "engine/program/CoreNraw.h"

#include <atomic>
#include <cstring>

#include "engine/dsp/CoreBusx.h"
#include "engine/dsp/Denormal.h"
#include "engine/runtime/NumUtil.h"

CoreNraw::CoreNraw() : rawvec(new CoreArry<double>) {}

CoreNraw::CoreNraw(CoreHndl<CorePool> pool, CoreHndl<CoreShrp> respool, uint8_t lf, int32_t cnt,
                   const CoreStrg* names, CoreNode* const* children, const double* positions, double mn, double mx,
                   const double* pubvals, double pmin, double pmax, CoreHndl<CoreMsrc> registry,
                   CoreHndl<CoreEnvk> kinds, double liq, CoreStrg lsrc, int32_t ndiv, int32_t mode, int32_t cdiv,
                   uint8_t pub, const CoreStrg& slotname, const CoreStrg& kindname, uint8_t unbnd)
    : CoreNode(pool, respool, nullptr, lf, cnt, names, positions, children, mn, mx, pubvals, pmin, pmax,
               CoreStrg("0"), registry, liq, lsrc, 0, 0, nullptr, nullptr, mode, ndiv, cdiv, CoreHndl<CoreBusx>(),
               -1, -1, nullptr, 0, 0, 0, 0),
      rpool(pool),
      rawvec(new CoreArry<double>),
      rpub(pub) {
  if (rpub != 0) {
    rslot = registry->find_(slotname, CoreStrg("VEC"));
    rlive = rslot->name != CoreStrg("OFF") ? 1 : 0;
    rkind = kinds->find_(kindname);
    rargs.unbound = unbnd;
  }
}

CoreNraw::~CoreNraw() {
  // The slots merely point at these arrays, so rawvec is the one list to free from. An empty node
  // has no entries and so never touches its unset rpool.
  for (int32_t i = 0; i < rawvec->count(); ++i) rpool->giveb((*rawvec)[i]);
  rawvec->free_();
}

void CoreNraw::setct(uint8_t posmode, double mn, double mx, CoreStrg vsrc, uint8_t pub, CoreStrg pubname) {
  CoreNode::setct(posmode, mn, mx, vsrc, pub, pubname, 0.0, CoreStrg("1"), 1.0, CoreStrg("1"), 0, CoreStrg("1"), 0,
                  0.0, 0.0);
  // Forgetting the last input makes the next tick publish again, even for an unchanged value.
  rlast = kNone;
}

void CoreNraw::setrw(int32_t n, const double* const* arrays, const int32_t* counts) {
  const int32_t m = n > 0 ? n : 1;
  const uint32_t slots = count > 0 ? static_cast<uint32_t>(count) : 0;
  rcount.resize(slots);
  for (uint32_t i = 0; i < slots; ++i) {
    double* v = static_cast<double*>(rpool->alloc(0, m, CoreStrg("")));
    try {
      rawvec->append(v);
    } catch (...) {
      rpool->giveb(v);
      throw;
    }
    const double* src = arrays != nullptr ? arrays[i] : nullptr;
    int32_t c = src != nullptr && counts != nullptr ? counts[i] : 0;
    if (c > m) c = m;
    if (c < 1) {
      c = 0;
      v[0] = 0.0;
    } else {
      std::memcpy(v, src, sizeof(double) * static_cast<size_t>(c));
    }
    *rcount.at(i) = c;
    // With n = 4 and the two values 3 and 5, the slot holds 3, 5, 5, 5 while rcount records 2.
    const double last = v[c > 0 ? c - 1 : 0];
    for (int32_t j = c > 0 ? c : 1; j < m; ++j) v[j] = last;
    // With no owner and no kernel unit, shrvc registers nothing, so the array stays owned by
    // rawvec and is given back once.
    shrvc(static_cast<int32_t>(i), v, v, CoreStrg("NULL"), m, 0, 0, 0, nullptr, 0);
  }
}

void CoreNraw::tick_(int32_t srate) noexcept {
  if (rpub == 0) {
    CoreNode::tick_(1, 0, 0);
    return;
  }
  CoreNode::tick_(1, 0, 1);
  if (rlive == 0 || curl == nullptr) return;
  const double x = flushd(curl[0]);
  // curl also feeds the next mix, so the flushed value is written back to keep denormals out of
  // the recursion.
  curl[0] = x;
  if (x == rlast) return;
  rargs.inc = curl;
  rargs.lenc = 1;  // the single-value mix leaves only the first value current
  rargs.srate = static_cast<double>(srate);
  const double r = flushd(rkind->evalu(rargs));
  rargs.value = r;
  rslot->value.store(flushd(uni2bip(r)), std::memory_order_relaxed);
  rlast = x;
}

const CoreNraw* CoreNraw::next() const noexcept {
  // The cast gives null for a child that is not a CoreNraw, which ends the walk in points.
  if (leaf == 0 && count > 0) return dynamic_cast<const CoreNraw*>(*child.at(0));
  return refer;
}

const UserCurve* CoreNraw::points() const noexcept {
  const CoreNraw* n = this;
  for (int32_t hop = 0; n != nullptr && hop <= kMaxHops; ++hop) {
    if (n->npts() > 0) return n;
    n = n->next();
  }
  return nullptr;
}

uint32_t CoreNraw::npts() const noexcept {
  if (leaf == 0 || count < 2 || rcount.count() < 2 || vecl.count() < 2) return 0;
  if (*vecl.at(0) == nullptr || *vecl.at(1) == nullptr) return 0;
  const int32_t a = *rcount.at(0), b = *rcount.at(1);
  return static_cast<uint32_t>(a < b ? a : b);
}

// Neither accessor checks its index: i must be below npts(), which also ensures that both slots
// exist.
double CoreNraw::level(uint32_t i) const noexcept { return (*vecl.at(0))[i]; }
double CoreNraw::value(uint32_t i) const noexcept { return (*vecl.at(1))[i]; }
