// CoreNode: vector installation, normalisation, fade tables and time stretch.
#include <algorithm>
#include <cmath>

#include "engine/dsp/CoreKply.h"
#include "engine/program/CoreTsrc.h"
#include "engine/program/NodeOps.h"
#include "engine/program/CoreNode.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreShrp.h"
#include "kernels/TvTsBr00/TvTsBr00.h"

namespace {

// Release callbacks of shared vectors. An entry may outlive the node and
// its kernel unit, so the callback carries the unit's free function itself
// (those functions need no context) or, without a selected slot, gives the
// block straight back to the pool.
void relslot(void* ud, const CoreHndl<CorePool>& pool, void* buf) {
  reinterpret_cast<CoreKfre>(ud)(nullptr, pool.get(), static_cast<double*>(buf));
}
void relplain(void*, const CoreHndl<CorePool>& pool, void* buf) {
  if (pool.valid()) pool->giveb(buf);
}

// stretchable: a ratio the stretch can use.
bool stretchable(double x) noexcept { return std::isfinite(x) && x > 0.0; }

// resize: keeps the first samples of `b` in a buffer of n doubles.
void resize(CorePbuf& b, const CoreHndl<CorePool>& pool, int32_t n) {
  if (b.count() == n) return;
  CorePbuf t;
  t.allcz(pool, n, CoreStrg("tsrc"));
  std::copy_n(b.dbl(), std::min(b.count(), n), t.dbl());
  b.allcz(pool, n, CoreStrg("tsrc"));
  std::copy_n(t.dbl(), n, b.dbl());
}

// tailfade: multiplies the last min(j, n) of the first n samples by the
// fade table of j points taken backwards from its end.
void tailfade(double* v, int32_t n, const CorePbuf& fade) noexcept {
  const int32_t j = fade.count();
  const double* f = fade.dbl();
  for (int32_t m = 0; m < std::min(j, n); ++m) v[n - 1 - m] *= f[j - 1 - m];
}

}  // namespace

void CoreNode::shrvc(int32_t i, double* l, double* r, CoreStrg key, int32_t a, int32_t b, int32_t c,
                     int32_t d, const void* owner, int16_t tag, int32_t n) {
  if (i < 0 || i >= count) return;
  *vecl.at(static_cast<uint32_t>(i)) = l;
  *vecr.at(static_cast<uint32_t>(i)) = r;
  rate = b;
  if (static_cast<uint32_t>(i) < tsrec.count()) tsrec.at(static_cast<uint32_t>(i))->held = 0;
  // A pair without an owner and without a kernel unit stays its caller's
  // (RAW arrays, pairs a test keeps); every other pair is registered, so
  // the pool gives it back when the last user lets go.
  if (!respool.valid() || (kmtb == nullptr && owner == nullptr)) return;
  const NodeOps o = nodeops(kmtb);
  int32_t* row = rows.addnw();
  void* pl = l;
  void* pr = r;
  const int64_t bytes = n > 0 ? static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(double)) : 0;
  const int32_t id = o.selected ? respool->acqre(&relslot, reinterpret_cast<void*>(o.free), &pl, &pr, key, a,
                                                  b, c, d, owner, tag, bytes)
                                : respool->acqre(&relplain, nullptr, &pl, &pr, key, a, b, c, d, owner, tag, bytes);
  *row = id;
  *vecl.at(static_cast<uint32_t>(i)) = static_cast<double*>(pl);
  *vecr.at(static_cast<uint32_t>(i)) = static_cast<double*>(pr);
}

void CoreNode::cpyvc(int32_t i, const double* l, const double* r, int32_t n) noexcept {
  if (i < 0 || i >= count || n < 1) return;
  const NodeOps o = nodeops(kmtb);
  o.copy(o.ctx, *vecl.at(static_cast<uint32_t>(i)), l, n, 1, 0, false);
  o.copy(o.ctx, *vecr.at(static_cast<uint32_t>(i)), r, n, 1, 0, false);
  if (static_cast<uint32_t>(i) < tsrec.count()) tsrec.at(static_cast<uint32_t>(i))->held = 0;
}

void CoreNode::frvec(double* l, double* r) noexcept {
  const NodeOps o = nodeops(kmtb);
  CorePool* p = respool.valid() ? respool->pool.get() : pool.get();
  o.free(o.ctx, p, l);
  if (r != l) o.free(o.ctx, p, r);
}

bool CoreNode::nrmfac(double x, double* g) {
  if (peak.count() == 0 || leaf == 0 || nrmon == 0 || count < 1) return false;
  const uint32_t n = std::min(static_cast<uint32_t>(count), peak.count());
  // Reference peak at nrmpos, interpolated between the slots around it.
  double below = nrmpos - vmin + 1.0;
  double above = vmax - nrmpos + 1.0;
  int32_t kb = -1;
  int32_t ka = -1;
  for (uint32_t k = 0; k < n; ++k) {
    const double dk = nrmpos - *pos.at(k);
    if (dk >= 0.0 && dk < below) {
      below = dk;
      kb = static_cast<int32_t>(k);
    } else if (dk < 0.0 && -dk < above) {
      above = -dk;
      ka = static_cast<int32_t>(k);
    }
  }
  double ref = *peak.at(0);
  if (kb >= 0 && ka >= 0)
    ref = (below * *peak.at(static_cast<uint32_t>(ka)) + above * *peak.at(static_cast<uint32_t>(kb))) /
          (above + below);
  else if (kb >= 0)
    ref = *peak.at(static_cast<uint32_t>(kb));
  else if (ka >= 0)
    ref = *peak.at(static_cast<uint32_t>(ka));

  norm = 0.0;
  for (uint32_t k = 0; k < n; ++k) {
    g[k] = (x / *peak.at(k)) * nrmmix + (1.0 - nrmmix) * (x / ref);
    const double lvl = g[k] * *peak.at(k);
    if (lvl > norm) norm = lvl;
  }
  // A norm at or below 0 (or not finite) would flip or blow up every
  // vector: they stay as they are.
  if (!(norm > 0.0) || !std::isfinite(norm)) {
    norm = 1.0;
    return false;
  }
  for (uint32_t k = 0; k < n; ++k) g[k] /= norm;
  return true;
}

void CoreNode::nrmlz(double x) {
  if (peak.count() == 0 || leaf == 0 || nrmon == 0 || count < 1) return;
  const uint32_t n = std::min(static_cast<uint32_t>(count), peak.count());
  CorePbuf work;
  work.allcz(pool, static_cast<int32_t>(n), CoreStrg("nrmlz"));
  double* gk = work.dbl();
  if (!nrmfac(x, gk)) return;
  const NodeOps o = nodeops(kmtb);
  for (uint32_t k = 0; k < n; ++k) o.scale(o.ctx, *vecl.at(k), *vecr.at(k), lenmax, gk[k]);
}

double* CoreNode::mkfad(int32_t n) {
  const NodeOps o = nodeops(kmtb);
  o.free(o.ctx, pool.get(), fadetab);
  fadetab = nullptr;
  if (n < 1) return nullptr;
  CorePbuf work;
  work.allcz(pool, n, CoreStrg("mkfad"));
  double* w = work.dbl();
  const double s = n < 2 ? 0.0 : 1.0 / (n - 1);
  for (int32_t i = 0; i < n; ++i) w[i] = i * s;
  fadeinv(n, w);
  fadetab = o.alloc(o.ctx, pool.get(), n);
  o.copy(o.ctx, fadetab, w, n, 1, 0, false);
  return fadetab;
}

int32_t CoreNode::getln(int16_t i) const noexcept {
  if (i != 0 && i != 1) return -1;
  int32_t v = *lenrt.at(static_cast<uint32_t>(i));
  if (v >= 0 || leaf != 0) return v;
  for (uint32_t k = 0; k < child.count(); ++k)
    if (*child.at(k) != nullptr) v = std::max(v, (*child.at(k))->getln(i));
  return v;
}

int32_t CoreNode::getfo(int16_t i) const noexcept {
  if (i != 0 && i != 1) return 0;
  int32_t v = *fadeout.at(static_cast<uint32_t>(i));
  if (*lenrt.at(static_cast<uint32_t>(i)) >= 0 || leaf != 0) return v;
  for (uint32_t k = 0; k < child.count(); ++k)
    if (*child.at(k) != nullptr) v = std::max(v, (*child.at(k))->getfo(i));
  return v;
}

void CoreNode::tsset() {
  if (leaf == 0) {
    for (uint32_t k = 0; k < child.count(); ++k)
      if (*child.at(k) != nullptr) (*child.at(k))->tsset();
    return;
  }
  // The unstretched copies survive a rebuild: a later setln must stretch
  // the originals again, not the stretched vectors installed since.
  if (tsrec.count() != static_cast<uint32_t>(count)) tsrec.resize(static_cast<uint32_t>(count));
  const int32_t d = static_cast<int32_t>(static_cast<double>(rate) * fadeus / 1000000.0);
  for (uint32_t k = 0; k < tsrec.count(); ++k) {
    CoreTsrc& t = *tsrec.at(k);
    t.dstl.free_();
    t.dstr.free_();
    t.chans[0] = t.chans[1] = nullptr;
    if (lenmax < 1) {
      t.srcl.free_();
      t.srcr.free_();
      t.held = 0;
    } else {
      t.dstl.allcz(pool, lenmax, CoreStrg("tsrc"));
      t.dstr.allcz(pool, lenmax, CoreStrg("tsrc"));
      if (t.held != 0) {
        resize(t.srcl, pool, lenmax);
        resize(t.srcr, pool, lenmax);
      } else {
        t.srcl.allcz(pool, lenmax, CoreStrg("tsrc"));
        t.srcr.allcz(pool, lenmax, CoreStrg("tsrc"));
        const double* l = *vecl.at(k);
        const double* r = *vecr.at(k);
        if (l != nullptr) std::copy_n(l, lenmax, t.srcl.dbl());
        if (r != nullptr) std::copy_n(r, lenmax, t.srcr.dbl());
        t.held = 1;
      }
      t.chans[0] = t.dstl.dbl();
      t.chans[1] = t.dstr.dbl();
    }
    if (d >= 1) {
      t.fade.allcz(pool, d, CoreStrg("tsfade"));
      fadecrv(d, t.fade.dbl(), static_cast<int16_t>(fadecv & 0xFFFF));
    } else {
      t.fade.free_();
    }
  }
}

void CoreNode::tscmp(double x) {
  if (!stretchable(x)) return;
  if (leaf == 0) {
    for (uint32_t k = 0; k < child.count(); ++k)
      if (*child.at(k) != nullptr) (*child.at(k))->tscmp(x);
    return;
  }
  for (uint32_t k = 0; k < tsrec.count(); ++k) {
    CoreTsrc& t = *tsrec.at(k);
    if (t.dstl.count() < lenmax || t.srcl.count() < lenmax || lenmax < 1) continue;
    std::copy_n(t.srcl.dbl(), lenmax, t.dstl.dbl());
    std::copy_n(t.srcr.dbl(), lenmax, t.dstr.dbl());
    tailfade(t.dstl.dbl(), lenmax, t.fade);
    tailfade(t.dstr.dbl(), lenmax, t.fade);
    if (x != 1.0) {
      const int32_t in = x <= 1.0 ? lenmax : static_cast<int32_t>(lenmax / x);
      tmesbridge_times(t.chans, 2, static_cast<uint32_t>(std::max(rate, 0)), in, lenmax, x, 0x2200000u, 0);
    }
  }
}

void CoreNode::tsins(double x) noexcept {
  if (!stretchable(x)) return;
  if (leaf == 0) {
    for (uint32_t k = 0; k < child.count(); ++k)
      if (*child.at(k) != nullptr) (*child.at(k))->tsins(x);
    return;
  }
  const int32_t b = x <= 1.0 ? static_cast<int32_t>(lenmax * x) : lenmax;
  const int32_t e = static_cast<int32_t>(static_cast<double>(rate) * tsdisp / 1000000.0);
  // A negative displacement never lengthens the copy beyond the stretched
  // samples (past them the buffers hold unstretched leftovers, or nothing).
  const int32_t n = std::clamp(b > e ? b - e : b, 0, std::clamp(b, 0, std::max(lenmax, 0)));
  for (uint32_t k = 0; k < tsrec.count() && k < vecl.count(); ++k) {
    const CoreTsrc& t = *tsrec.at(k);
    double* l = *vecl.at(k);
    double* r = *vecr.at(k);
    if (l == nullptr || r == nullptr || t.dstl.count() < lenmax || lenmax < 1) continue;
    std::fill_n(l, lenmax, 0.0);
    std::fill_n(r, lenmax, 0.0);
    std::copy_n(t.dstl.dbl(), n, l);
    std::copy_n(t.dstr.dbl(), n, r);
    tailfade(l, n, t.fade);
    tailfade(r, n, t.fade);
  }
  steady = 0;
}
