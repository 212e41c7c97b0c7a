// Per-block DSP of an engine instance: one scheduled run of the input work
// ring through the program into the output work ring, in sub-blocks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/CorePrcs.h"
#include "engine/platform/Clock.h"
#include "engine/runtime/CoreLock.h"

namespace {

constexpr int kIn = 0;
constexpr int kOut = 1;
constexpr int kSide = 2;

void copyd(double* dst, const double* src, int32_t n) {
  if (n > 0) std::memcpy(dst, src, sizeof(double) * static_cast<std::size_t>(n));
}

}  // namespace

void CorePrcs::setdo(int32_t n) {
  if (n < 0) n = 0;
  for (CorePbuf& b : delayline) b.free_();
  delaylen = 0;
  delaypos = 0;
  if (n > 0)
    for (CorePbuf& b : delayline) b.allcz(pool, n, CoreStrg("PRCS"));
  delaylen = n;
}

void CorePrcs::prcbk() {
  const BlockSnap s = snap;
  watch1->mark(true);
  // A new active period: the element crossfade follows it (a refill; the
  // tables hold the slow period) and every countdown starts again.
  if (s.perchg) {
    if (prog.valid() && prog->smooth >= 0) armfl(s.active);
    ctlctr = procctr = mixctr = xfctr = 0;
    perchg.store(0);
  }
  const int32_t work = sizes.work;
  const int32_t mask = sizes.mask;
  const int32_t sub = std::max(sizes.subBlock, 1);
  uint8_t limit = 0;
  uint8_t clip = 0;
  int32_t done = 0;
  int32_t p = s.start & mask;
  while (done < s.count) {
    // A sub-block never passes the scheduled frames; under zero latency it
    // never crosses the ring end, otherwise the mirrored tail makes it
    // contiguous.
    int32_t n = std::min(sub, s.count - done);
    if (cfg.ZEROLATENCY) n = std::min(n, work - p);
    n = std::max(n, 1);
    const int32_t over = p + n - work;
    if (over > 0) {
      for (int r : {kIn, kSide})
        for (auto& c : workrings[r]) copyd(c.dbl() + work, c.dbl(), over);
    }

    // Control steps.
    while (ctlctr <= 0) {
      ctlctr += std::max(s.active, 1);
      if (prog.valid() && prog->smooth >= 0 && xfarmed) {
        CoreLock g(dsplock.get());
        xfpos = static_cast<int16_t>(xfpos == 0 ? 1 : 0);
        if (prog->elemcount > 0) {
          CoreElem& e = *prog->elems.at(0);
          if (e.tree.valid()) e.tree->selvc(xfpos);
        }
        xfcur[0] = xfpos == 0 ? xfout.dbl() : xfin.dbl();
        xfcur[1] = xfpos == 0 ? xfin.dbl() : xfout.dbl();
        xfctr = ctlctr;
      }
      if (prog.valid() && prog->loaded)
        prog->ctlstp(static_cast<uint8_t>(delayonly ? 0 : 1), static_cast<double>(s.active), lastout, s.tempo, s.xpart, 0);
      valueschanged = 1;
    }
    // Process steps.
    while (procctr <= 0) {
      procctr += std::max(s.process, 1);
      if (midi.valid()) midi->prcev(s.process);
      clipped = 0;
    }

    kernels(p, n);
    outstage(p, n, s, limit, clip);

    if (over > 0)
      for (auto& c : workrings[kOut]) copyd(c.dbl(), c.dbl() + work, over);
    ctlctr -= n;
    procctr -= n;
    if (sizes.mixRate && mixctr > 0) mixctr -= n;
    done += n;
    p = (p + n) & mask;
  }
  if (clip) {
    clipcell->store(1);
    cliptime = static_cast<double>(plat::monoMs()) * 0.001 / 86400.0;
  }
  {
    CoreLock g(blocklock.get());
    sizes.processed = (sizes.processed + s.count) & mask;
  }
  if (midi.valid()) midi->prcev(-1);
  watch1->mark(false, s.count);
}

void CorePrcs::kernels(int32_t p, int32_t n) noexcept {
  double* inL = workrings[kIn][0].dbl() + p;
  double* inR = workrings[kIn][1].dbl() + p;
  double* outL = workrings[kOut][0].dbl() + p;
  double* outR = workrings[kOut][1].dbl() + p;
  if (delayonly) {
    double* dl = delayline[0].dbl();
    double* dr = delayline[1].dbl();
    for (int32_t i = 0; i < n; ++i) {
      const double l = inL[i] * delaygain[0];
      const double r = inR[i] * delaygain[1];
      if (delaylen < 1) {
        outL[i] = l;
        outR[i] = r;
        continue;
      }
      outL[i] = dl[delaypos];
      outR[i] = dr[delaypos];
      dl[delaypos] = l;
      dr[delaypos] = r;
      if (++delaypos >= delaylen) delaypos = 0;
    }
    return;
  }
  if (gainonly) {
    for (int32_t i = 0; i < n; ++i) {
      outL[i] = inL[i] * onlygain[0];
      outR[i] = inR[i] * onlygain[1];
    }
    return;
  }
  const int16_t e = unitsused;
  CoreKply* first = e > 0 && !units.empty() ? units[0].player() : nullptr;
  if (first == nullptr || !prog.valid() || prog->elemcount < 1) {
    std::fill(outL, outL + n, 0.0);
    std::fill(outR, outR + n, 0.0);
    return;
  }
  if (e == 1) {
    const CoreElem& el = *prog->elems.at(0);
    const int32_t b = std::max(first->block(), 1);
    for (int32_t off = 0; off < n; off += b)
      first->procs(inL + off, inR + off, outL + off, outR + off, el.kernl, el.kernr, ktime[0], ktime[1], -1, -1,
                   std::min(b, n - off), -1);
    return;
  }
  // A chain of units: each takes the input and adds its part.
  double* K[2] = {dsprings[0][0].dbl(), dsprings[0][1].dbl()};
  double* J[2] = {dsprings[1][0].dbl(), dsprings[1][1].dbl()};
  for (int16_t u = 0; u < e && u < prog->elemcount && static_cast<std::size_t>(u) < units.size(); ++u) {
    CoreKply* k = units[static_cast<std::size_t>(u)].player();
    if (k == nullptr) continue;
    const CoreElem& el = *prog->elems.at(static_cast<uint32_t>(u));
    k->procc(false, u == 0, inL, inR, outL, outR, el.kernl, el.kernr, K, J, n, ktime[0], ktime[1], n);
  }
}

void CorePrcs::outstage(int32_t p, int32_t n, const BlockSnap& s, uint8_t& limit, uint8_t& clip) noexcept {
  double* outL = workrings[kOut][0].dbl() + p;
  double* outR = workrings[kOut][1].dbl() + p;
  const double factor = s.gainout * s.drypath;
  const double L = sizes.protection;
  const bool protect = !cfg.DISABLEPROTECTIONDB;
  for (int32_t i = 0; i < n; ++i) {
    double y[2] = {outL[i] * s.gainl * factor, outR[i] * s.gainr * factor};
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
          clipped = 1;
        }
        if (m > L) limit = 1;
        if (limit && m >= L) v = std::copysign(L, v);
      }
    }
    if (silenced) y[0] = y[1] = 0.0;
    outL[i] = y[0];
    outR[i] = y[1];
    lastout = y[0];
  }
}
