#pragma once
// ProgInstall: installs a program built in code on an engine instance: a
// one-element program whose kernel the caller keeps (it must outlive the
// instance, whose worker may still run a block), its player set up by the
// instance's optimisation adjustment, and the block structure for a largest
// kernel-unit block with whole host blocks posted to a worker.
#include <algorithm>
#include <cstdint>

#include "engine/core/CorePrcs.h"
#include "engine/core/PrcsCodes.h"
#include "tests/core/PrcsHooks.h"

// instblk: sizes, posting mode and periods for a largest unit block of n.
inline void instblk(CorePrcs& q, int32_t n, int32_t rate = 3000) {
  PrcsHooks::size(q, &PrcsSizes::largest, n);
  int32_t sub = n;
  if (q.configuration().ZEROLATENCY) {
    const int32_t m = q.configuration().FORCEZEROLATENCYMINBLOCK > 0 ? q.configuration().FORCEZEROLATENCYMINBLOCK : n;
    sub = std::min(q.sizing().host, m);
  }
  PrcsHooks::size(q, &PrcsSizes::subBlock, sub);
  PrcsHooks::wholeblock(q, q.threaded() && q.sizing().delay % n == 0);
  PrcsHooks::size(q, &PrcsSizes::internal, q.postswhole() ? q.sizing().delay : n);
  q.setrl(rate);
}

// inuse: n kernel units in use, as the element-count settings leave them:
// the program's element count (bounded by the elements it has, its
// `elemcount`) and then the master one, which sets the units in use.
inline void inuse(CorePrcs& q, int16_t n) {
  q.setbh(prcscode::i16::kProgramHdim, n, nullptr);
  q.setbh(prcscode::i16::kHdim, n, nullptr);
}

// instkern: element 0 with kernel vectors kl, kr (padded length `padded`,
// `taps` of them used), played by `slot` with blocks of `block` (the
// partitioned slot takes partitions of one block); the player's block
// length, 0 when its preparation failed.
inline int32_t instkern(CorePrcs& q, double* kl, double* kr, uint8_t* changed, int32_t taps, int32_t padded,
                        int32_t slot, int32_t block) {
  CoreElem& e = *q.program()->elems.at(0);
  e.flag = 1;
  e.kernl = kl;
  e.kernr = kr;
  q.program()->elemcount = 1;
  q.program()->hloaded = 1;
  inuse(q, 1);
  // The kernel sizes the adjustment hands to the player.
  e.iVirn3blockdim = block;
  e.iVirn2dim = taps;
  e.iVirn3paddim = padded;
  e.iVirn3dim = taps;
  q.lckpd();
  const bool ok = q.optlk(static_cast<int16_t>(slot));
  q.ulkpd();
  if (!ok) return 0;
  q.kernelunits()[0].player()->ws().kchg = changed;
  // The block structure of the tests: whole host blocks go to a worker.
  const int32_t len = q.sizing().largest;
  instblk(q, len);
  return len;
}
