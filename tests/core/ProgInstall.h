#pragma once
// ProgInstall: installs a program built in code on an engine instance, as
// program installation will: the block structure for a largest kernel-unit
// block, and a one-element program whose kernel the caller keeps (it must
// outlive the instance, whose worker may still run a block).
#include <algorithm>
#include <cstdint>

#include "engine/core/CorePrcs.h"

// instblk: sizes, posting mode and periods for a largest unit block of n.
inline void instblk(CorePrcs& q, int32_t n, int32_t rate = 3000) {
  q.sizes.largest = n;
  int32_t sub = n;
  if (q.cfg.ZEROLATENCY) {
    const int32_t m = q.cfg.FORCEZEROLATENCYMINBLOCK > 0 ? q.cfg.FORCEZEROLATENCYMINBLOCK : n;
    sub = std::min(q.sizes.host, m);
  }
  q.sizes.subBlock = sub;
  q.wholeblock = q.threaded() && q.sizes.delay % n == 0 ? 1 : 0;
  q.sizes.internal = q.wholeblock ? q.sizes.delay : n;
  q.setrl(rate);
}

// instkern: element 0 with kernel vectors kl, kr (padded length `padded`,
// `taps` of them used), played by `slot` with blocks of `block` (and
// partitions of `part`); the player's block length, 0 when its preparation
// failed.
inline int32_t instkern(CorePrcs& q, double* kl, double* kr, uint8_t* changed, int32_t taps, int32_t padded,
                        int32_t slot, int32_t block, int32_t part) {
  CoreElem& e = *q.prog->elems.at(0);
  e.flag = 1;
  e.kernl = kl;
  e.kernr = kr;
  q.prog->elemcount = 1;
  q.unitsused = 1;
  q.lckpd();
  const int32_t len = q.plset(0, static_cast<uint16_t>(slot), block, taps, padded, part, taps, -1, -1, -1);
  q.ulkpd();
  if (len < 1) return 0;
  q.units[0].player()->ws().kchg = changed;
  instblk(q, len);
  return len;
}
