// CoreProg: the vector stage of a program load. Every element's WAV files are
// measured, converted to the program rate where allowed, aligned on their
// sync positions, cut into kernel pairs, faded, normalised and installed in
// the element's leaf nodes, where the shared resource pool may hand several
// programs one copy of identical pairs.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/dsp/CoreKply.h"
#include "engine/program/CoreProg.h"
#include "engine/program/NodeOps.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/PathUtil.h"
#include "kernels/TvAsBr01/TvAsBr01.h"

namespace {

// Longest vector a file may give after conversion: beyond it the file is
// refused as a file error.
constexpr int64_t kMaxLen = int64_t{1} << 28;

// Smallest magnitude the single-impulse test counts.
constexpr double kImpulse = 3.2e-5;

// One vector of an element: its slot, what was measured and read, and the
// kernel pair cut from it until a leaf takes the pair over.
struct Vec {
  CoreNode* leaf = nullptr;
  int32_t slot = 0;
  CoreStrg name;
  int32_t disp = 0;
  int32_t len = 0;
  int32_t cap = 0;
  int32_t frames = 0;
  CoreHndl<CorePbuf> l;
  CoreHndl<CorePbuf> r;
  int32_t sync = 0;
  double peak = 0.0;
  double* lk = nullptr;
  double* rk = nullptr;
  int32_t start = 0;
  int32_t end = 0;
};

CoreNode* nodeAt(const CoreHndl<CoreArry<void>>& a, int32_t j) noexcept {
  return a.valid() && j < a->count() ? static_cast<CoreNode*>((*a)[j]) : nullptr;
}

int32_t nodeCount(const CoreHndl<CoreArry<void>>& a) noexcept { return a.valid() ? a->count() : 0; }

CoreStrg waveQuoted(const CoreStrg& name) { return CoreStrg("\"") + name + CoreStrg("\""); }

void logval(const char* label, int32_t v) { logmsg(CoreStrg(label) + CoreStrg(static_cast<int>(v)), 3, 3); }

// leafpool: where a leaf's kernel pairs come from and go back to.
CorePool* leafpool(const CoreNode* leaf) noexcept {
  return leaf->respool.valid() && leaf->respool->pool.valid() ? leaf->respool->pool.get() : leaf->pool.get();
}

// flush: denormal values among the first n samples become 0.
void flush(double* p, int32_t n) noexcept {
  if (p != nullptr && n > 0) asmbridge_kllad(n, &p);
}

// factorkey: the sharing key of a pair scaled by g: pairs scaled differently
// never share.
CoreStrg factorkey(const CoreStrg& name, double g) {
  uint64_t bits = 0;
  static_assert(sizeof bits == sizeof g);
  std::memcpy(&bits, &g, sizeof bits);
  char t[24];
  std::snprintf(t, sizeof t, "|%016" PRIx64, bits);
  return name + CoreStrg(t);
}

}  // namespace

void CoreProg::ldwave(uint8_t nativerate, uint8_t share) {
  logmsg(CoreStrg("starting wave reader"), 2, 5);
  CoreHndl<CoreWavr> wavr(new CoreWavr(pool, fsys));
  vecstate = 1;
  veccount = 0;
  vecbytes = 0.0;
  vecrate = 0;
  maxdimbase = -1;
  auto elem = [&](int32_t i) -> CoreElem* {
    return i >= 0 && static_cast<uint32_t>(i) < elems.count() ? elems.at(static_cast<uint32_t>(i)) : nullptr;
  };
  CoreElem* first = elem(0);
  for (int32_t j = 0; j < hloaded; ++j) {
    CoreElem* e = elem(j);
    if (e == nullptr) break;
    ldhvec(static_cast<int16_t>(j), wavr, j == 0 ? -1 : first->iVtoffset, nativerate, share);
    maxdimbase = std::max(maxdimbase, e->iVtoffset);
    CoreNode* root = e->tree.get();
    if (root == nullptr) continue;
    root->busofs = first->iVtoffset;
    if (root->leaf == 0)
      for (uint32_t k = 0; k < root->child.count(); ++k)
        if (*root->child.at(k) != nullptr) (*root->child.at(k))->setbo(first->iVtoffset);
  }
  CoreElem* hybrid = elem(elemcount);
  if (forcehybrid != 0) {
    // Without a hybrid tree (no H1 section read) there is nothing to load.
    if (hybrid != nullptr && hybrid->tree.get() != nullptr) {
      logmsg(CoreStrg("starting hybrid"), 2, 5);
      ldhvec(elemcount, wavr, hloaded > 0 ? first->iVtoffset : -1, nativerate, share);
      elclr(elemcount, first != nullptr ? first->iVirn2dim : 0);
    }
  } else if (smooth >= 0 && hloaded > 0 && first != nullptr && first->tree.get() != nullptr) {
    CoreNode* root = first->tree.get();
    root->mkdbl();
    first->kernl2 = root->outl2;
    first->kernr2 = root->outr2;
  }
}

void CoreProg::ldhvec(int16_t ei, CoreHndl<CoreWavr> wavr, int32_t offsetoverride, uint8_t nativerate, uint8_t share) {
  if (ei < 0 || static_cast<uint32_t>(ei) >= elems.count() || !wavr.valid()) return;
  CoreElem& el = *elems.at(static_cast<uint32_t>(ei));
  CoreNode* root = el.tree.get();
  if (root == nullptr) return;
  const CoreStrg n(static_cast<int>(ei + 1));
  // us: microseconds to samples at the program rate (0 and below pass).
  auto us = [&](int32_t x) -> int32_t {
    return x > 0 ? static_cast<int32_t>(std::trunc(static_cast<double>(samplerate) * x / 1000000.0)) : x;
  };

  // Opening and limits.
  logmsg(CoreStrg("starting H") + n, 2, 2);
  logval("iVleafvectors:", nodeCount(el.arr1));
  logval("iVcorevectors:", nodeCount(el.arr2));

  std::vector<Vec> v;
  CoreWavr& rd = *wavr;
  bool regopen = false;
  try {
    alignsamples = us(alignoffset);
    int32_t o = 0;
    int32_t fi = 0;
    for (const CoreHndl<CoreArry<void>>* a : {&el.arr1, &el.arr2})
      for (int32_t j = 0; j < nodeCount(*a); ++j)
        if (const CoreNode* nd = nodeAt(*a, j)) {
          o = std::max(o, nd->offset);
          fi = std::max(fi, nd->fadein);
        }
    if (forcemasteroffset != 0) o = forceoffset;
    const int32_t fo0 = root->getfo(0);
    const int32_t fo1 = root->getfo(1);
    const int32_t ln0 = root->getln(0);
    const int32_t ln1 = root->getln(1);
    el.iVtoffset = std::min(offsetoverride >= 0 ? offsetoverride : us(o), fulloffset);
    el.iVtfadein = us(fi) == 0 ? 1 : us(fi);
    el.iVtfadeout = us(fo0) == 0 ? 1 : us(fo0);
    el.ltimedsmp = us(ltimed);
    el.lfreqdsmp = us(lfreqd);
    el.iVtlimitsize = std::min(us(ln0), el.ltimedsmp);
    el.iVtfadeoutext = us(fo1) == 0 ? 1 : us(fo1);
    el.iVtlimitsizeext = ln1 > 0 ? std::min(us(ln1), el.lfreqdsmp) : std::min(el.iVtlimitsize, el.lfreqdsmp);
    if (el.iVtoffset == 0) el.iVtoffset = 1;
    logval("iVtoffset:", el.iVtoffset);
    logval("iVtfadein:", el.iVtfadein);
    logval("iVtfadeout:", el.iVtfadeout);
    logval("iVtlimitsize:", el.iVtlimitsize);
    logval("iVtfadeoutext:", el.iVtfadeoutext);
    logval("iVtlimitsizeext:", el.iVtlimitsizeext);

    // Vector list: every slot of every leaf, in order.
    for (int32_t j = 0; j < nodeCount(el.arr1); ++j) {
      CoreNode* leaf = nodeAt(el.arr1, j);
      if (leaf == nullptr) continue;
      for (int32_t s = 0; s < leaf->count; ++s) {
        Vec x;
        x.leaf = leaf;
        x.slot = s;
        const auto u = static_cast<uint32_t>(s);
        x.name = u < leaf->slotnm.count() ? *leaf->slotnm.at(u) : CoreStrg("");
        x.disp = u < leaf->slotid.count() ? *leaf->slotid.at(u) : 0;
        v.push_back(std::move(x));
      }
    }
    const auto N = static_cast<int32_t>(v.size());

    // Reader configuration. A stretch factor below 1 means no stretch.
    int32_t target = 0;
    double factor = 1.0;
    auto nostretch = [&]() {
      rd.rmode = -1;
      rd.rnum = rd.rden = 1;
      rd.speed = 1.0;
      factor = 1.0;
    };
    if (nativerate == 0 && forcedisableratechange == 0) {
      rd.filt1 = rateconversiondim;
      rd.filt2 = rateconversionsteep;
      rd.filt3 = rateconversionbw;
      rd.setrt(samplerate, false);
      target = samplerate;
      if (timestretchtype == -1 || timestretchf1 < 1 || timestretchf2 < 1) {
        nostretch();
      } else {
        rd.rmode = timestretchtype;
        rd.rnum = timestretchf1;
        rd.rden = timestretchf2;
        rd.speed = static_cast<double>(timestretchf1) / timestretchf2;
        factor = rd.speed;
      }
    }
    // open: the file or a file error naming it.
    auto open = [&](const CoreStrg& name) {
      try {
        rd.open(name, true);
      } catch (...) {
        logefile(waveQuoted(name), 1);
        throw CoreAnsx(CoreStrg(""));
      }
    };
    auto rateratio = [&]() {
      const double fr = rd.filerate() > 0 ? rd.filerate() : 1.0;
      return (target > 0 ? target : fr) * factor / fr;
    };

    // Measure pass.
    double r = 1.0;
    int32_t maxlen = 0;
    int32_t maxcap = 0;
    for (Vec& x : v) {
      open(x.name);
      const int64_t frames = rd.framesleft();
      const double ratio = rd.converting() && rd.planindex() >= 0 ? rd.ratio() : 1.0;
      const double scaled = static_cast<double>(frames) * ratio;
      const int64_t cap = ratio <= 1.0 ? frames : static_cast<int64_t>(std::ceil(scaled));
      if (!(scaled >= 0.0) || cap > kMaxLen || frames > kMaxLen) {
        rd.close();
        logefile(waveQuoted(x.name), 1);
        throw CoreAnsx(CoreStrg(""));
      }
      x.len = static_cast<int32_t>(std::floor(scaled));
      x.cap = static_cast<int32_t>(cap);
      x.frames = static_cast<int32_t>(frames);
      filerate = rd.filerate();
      r = rateratio();
      vecbytes += static_cast<double>(int64_t{rd.channels()} * x.len * 8);
      logmsg(CoreStrg("opened ") + waveQuoted(x.name) + CoreStrg(":") + CoreStrg(static_cast<long>(x.len)), 3, 3);
      rd.close();
      maxlen = std::max(maxlen, x.len);
      maxcap = std::max(maxcap, x.cap);
    }

    // Conversion decision.
    const int32_t limit = us(rateconversion);
    el.shortir = maxcap <= 15 || forcedirac != 0 || forcearia != 0 ? 1 : 0;
    const bool off = (maxcap > limit && rateconversion < 9000000) || (el.shortir != 0 && (ei == 0 || ei == elemcount));
    if (off) {
      rd.setrt(-1, false);
      target = -1;
      nostretch();
      r = 1.0;
      maxlen = 0;
      for (Vec& x : v) {
        x.len = x.cap = x.frames;
        maxlen = std::max(maxlen, x.frames);
      }
    }

    // Read pass.
    for (int32_t k = 0; k < N; ++k) {
      Vec& x = v[static_cast<size_t>(k)];
      if (log.valid())
        log->add(CoreStrg("Executing") + CoreStrg(" H") + n + CoreStrg(": ") +
                 CoreStrg(static_cast<int>(int64_t{k} * 100 / N)) + CoreStrg("%"));
      x.l = CoreHndl<CorePbuf>(new CorePbuf());
      x.l->allcz(pool, x.cap, CoreStrg("ldhvec"));
      open(x.name);
      if (vecrate == 0 || vecrate == filerate) vecrate = rd.outrate();
      if (rd.channels() == 1) {
        x.r = x.l;
      } else {
        x.r = CoreHndl<CorePbuf>(new CorePbuf());
        x.r->allcz(pool, x.cap, CoreStrg("ldhvec"));
      }
      // The reader may deliver fewer frames than measured (short data).
      x.len = std::clamp(rd.read(x.cap, x.l->dbl(), x.r->dbl()), 0, x.cap);
      rd.close();
    }
    if (off) filerate = vecrate = samplerate;

    // Polarity.
    uint8_t positive = 0;
    for (const Vec& x : v) {
      double hi = 0.0;
      double lo = 0.0;
      for (int32_t j = 0; j < x.len; ++j) {
        hi = std::max(hi, x.l->dbl()[j]);
        lo = std::min(lo, x.l->dbl()[j]);
      }
      if (hi > std::fabs(lo)) positive = 1;
    }

    // Sync positions and peaks. A position beyond its vector is kept to
    // the vector's length, so every vector gets a usable position and peak.
    if (!(alignbalance >= 0.0 && alignbalance <= 1.0)) alignbalance = 0.0;
    const int32_t silverwin = silvermode != 0 ? us(silverwindow) : 0;
    for (int32_t k = 0; k < N; ++k) {
      Vec& x = v[static_cast<size_t>(k)];
      x.sync = syncpt(pool, x.l, x.r, x.len, alignbalance, hrtfmode, trainmode, el.trainthreshold, jittermode, k,
                      k == 0 ? 0 : v[0].sync, positive, firstpeakmode, firstpeakthreshold, x.disp, rawmode, silvermode,
                      silverthreshold, silverwin);
      if (forcepeak >= 0) x.sync = std::min(us(forcepeak), x.len);
      x.sync = std::min(x.sync, x.len);
      x.peak = 0.0;
      for (int32_t j = 0; j < x.len; ++j)
        x.peak = std::max({x.peak, std::fabs(x.l->dbl()[j]), std::fabs(x.r->dbl()[j])});
      if (x.peak == 0.0) x.peak = 1.0;
    }

    // Shared sync and alignment.
    if (syncversion >= 2) {
      if (ei == 0 && N > 0) syncref = v[0].sync;
      for (Vec& x : v)
        if (syncref < x.len && el.shortir == 0) x.sync = syncref;
    }
    if (alignoffsetsamples != 0) alignsamples = static_cast<int32_t>(std::trunc(alignoffsetsamples * r));
    el.maxtail = 0;
    for (Vec& x : v) {
      x.sync = std::max(x.sync - alignsamples, 0);
      el.maxtail = std::max(el.maxtail, x.len - x.sync);
    }
    logmsg(CoreStrg("peaks detected"), 3, 3);
    if (el.forceot2 == 0 && el.iVtlimitsize < 1 && el.iVtlimitsizeext > 0) el.forceot2 = 1;
    el.maxirlen = maxlen;
    vecdim(ei, el.iVtlimitsize, el.iVtlimitsizeext);

    // Kernel buffers, at the longest length a later length change can
    // give (the tail rounded up to a multiple of 4), zero-filled.
    const int32_t alloc = std::max(el.iVirmaxdim, el.maxtail + (4 - el.maxtail % 4) % 4);
    el.vecalloc = alloc;
    for (Vec& x : v) {
      const NodeOps o = nodeops(x.leaf->kmtb);
      x.lk = o.alloc(o.ctx, leafpool(x.leaf), alloc);
      x.rk = o.alloc(o.ctx, leafpool(x.leaf), alloc);
      if (x.lk == nullptr || x.rk == nullptr) throw CoreAnsx(CoreStrg(""));
      o.copy(o.ctx, x.lk, nullptr, alloc, 1, 0, false);
      o.copy(o.ctx, x.rk, nullptr, alloc, 1, 0, false);
    }

    // Single-impulse test.
    if (heuristicoptimizationtype == 2) {
      if (ei == 0 && N == 1) {
        analysisflag = 1;
        forcerate0 = forcerate1 = 1.0;
        const Vec& x = v[0];
        if (x.l->count() > 0 && !oneimp(x.l->dbl(), x.cap, kImpulse, &forcerate0)) analysisflag = 0;
        if (x.r->count() > 0 && !oneimp(x.r->dbl(), x.cap, kImpulse, &forcerate1)) analysisflag = 0;
        bool rawset = false;
        for (const CoreStge& s : raws) rawset = rawset || s.value != 0;
        forcearia = analysisflag != 0 && el.syncbegin <= -1 && !rawset && vac == 0 ? 1 : 0;
      } else {
        analysisflag = 0;
      }
    }

    // Copy into the kernels: index T holds the sync sample; the last
    // sample is never written.
    const int32_t T = el.iVtoffset;
    const NodeOps ro = nodeops(root->kmtb);
    el.copyend = 0;
    for (Vec& x : v) {
      const int32_t dst = std::max(T - x.sync, 0);
      const int32_t src = std::max(x.sync - T, 0);
      const int32_t c = std::max(std::min(x.len - src, el.iVirmaxdim - dst - 1), 0);
      x.start = src;
      x.end = src + c;
      if (c > 0) {
        ro.copy(ro.ctx, x.lk, x.l->dbl() + src, c, 1, dst, true);
        ro.copy(ro.ctx, x.rk, x.r->dbl() + src, c, 1, dst, true);
      }
      el.copyend = std::max(el.copyend, dst + c);
      flush(x.lk, el.iVirmaxdim);
      if (forcemono != 0) {
        std::copy_n(x.l->dbl() + src, c, x.rk + dst);
      } else {
        flush(x.rk, el.iVirmaxdim);
      }
      x.l.reset();
      x.r.reset();
    }
    logmsg(CoreStrg("irs synchronized and saved"), 3, 3);
    el.iVtfadeoutext = std::min(el.iVtfadeoutext, el.iVirn3dim);
    el.vecready = 1;

    // Fades on the root.
    {
      auto table = [&](double*& slot, int32_t m, bool falling) {
        CorePbuf work;
        work.allcz(root->pool, m, CoreStrg("ldhvec"));
        for (int32_t i = 0; i < m; ++i) work.dbl()[i] = m < 2 ? 0.0 : static_cast<double>(i) / (m - 1);
        if (falling) fadeinv(m, work.dbl());
        ro.free(ro.ctx, root->pool.get(), slot);
        slot = nullptr;
        slot = ro.alloc(ro.ctx, root->pool.get(), m);
        if (slot != nullptr) ro.copy(ro.ctx, slot, work.dbl(), m, 1, 0, false);
        return slot;
      };
      el.fadeintab = table(root->htable, el.iVtfadein, false);
      el.fadeouttab = table(root->htable2, el.iVtfadeout, true);
      el.fadeouttabext = root->mkfad(el.iVtfadeoutext);
      logmsg(CoreStrg("fades completed"), 3, 3);
      root->setln(el.iVirn2dim, el.iVirn3dim, el.iVirn3paddim);
    }

    // Sharing registration. The hybrid element's pairs are rewritten by
    // later length changes and a stretch target's by the stretch: neither
    // may be handed to another program.
    const bool hybrid = forcehybrid != 0 && ei == elemcount;
    const bool stretched = job.valid() && job->defined() && job->target() == ei;
    if (respool.valid()) {
      respool->regnm(filename(fsys.valid() ? fsys->lastct : CoreStrg(""), true),
                     sharedpool != 0 && share != 0 && !hybrid && !stretched);
      regopen = true;
    }

    // Installation. Each leaf scales its own pairs by its normalisation
    // factors (whole allocation) before they are registered, so a shared
    // pair is never written again; the factor is part of its key.
    for (size_t k = 0; k < v.size();) {
      CoreNode* leaf = v[k].leaf;
      size_t e = k;
      while (e < v.size() && v[e].leaf == leaf) ++e;
      if (leaf->peak.count() != static_cast<uint32_t>(leaf->count))
        leaf->peak.resize(static_cast<uint32_t>(std::max(leaf->count, 0)));
      for (size_t q = k; q < e; ++q) *leaf->peak.at(static_cast<uint32_t>(v[q].slot)) = v[q].peak;
      std::vector<double> g(e - k, 1.0);
      const bool scaled = leaf->nrmfac(gainir, g.data());
      const NodeOps lo = nodeops(leaf->kmtb);
      for (size_t q = k; q < e; ++q) {
        Vec& x = v[q];
        const double* ft = el.fadeintab;
        for (int32_t j = 0; j < std::min(el.iVtfadein, alloc) && ft != nullptr; ++j) {
          x.lk[j] *= ft[j];
          x.rk[j] *= ft[j];
        }
        const double gk = g[q - k];
        if (scaled) lo.scale(lo.ctx, x.lk, x.rk, alloc, gk);
        double* pl = x.lk;
        double* pr = x.rk;
        x.lk = x.rk = nullptr;
        // Shared only with a pair of the same contents over the whole
        // allocation: the offset, fade-in and rate conversion that shaped
        // them are not part of the key.
        leaf->shrvc(x.slot, pl, pr, scaled ? factorkey(x.name, gk) : x.name, el.maxtail, vecrate, x.start, x.end, this,
                    ei, alloc);
        const auto u = static_cast<uint32_t>(x.slot);
        *leaf->slotaux3.at(u) = x.sync;
        *leaf->slotflag.at(u) = 1;
        *leaf->slotaux1.at(u) = x.start;
        *leaf->slotaux2.at(u) = x.end;
      }
      k = e;
    }
    if (regopen) {
      respool->close();
      regopen = false;
    }

    // Completion.
    root->linkc();
    root->setnm(CoreStrg("VECTOR") + CoreStrg(static_cast<int>(ei)));
    el.kernl = root->outl;
    el.kernr = root->outr;
    veccount += N;
    if (job.valid() && job->bindable(elemalloc)) {
      const CoreHndl<CoreNode>& t = elems.at(static_cast<uint32_t>(job->target()))->tree;
      if (job->bind(t) && t.get() != nullptr) {
        CoreLock guard(t->lkset);
        t->tsenab = 1;
        t->tsset();
      }
    }
    logmsg(CoreStrg("vectors completed"), 3, 3);
    logmsg(CoreStrg("end H") + n, 2, 3);
  } catch (...) {
    for (Vec& x : v) {
      if (x.lk != nullptr || x.rk != nullptr) x.leaf->frvec(x.lk, x.rk);
      x.lk = x.rk = nullptr;
    }
    if (regopen) respool->close();
    logmsg(CoreStrg("end H") + n, 2, 3);
    throw CoreAnsx(CoreStrg(""));
  }
}
