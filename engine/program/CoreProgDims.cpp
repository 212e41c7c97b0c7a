// CoreProg::vecdim: the kernel lengths of one element.
#include <algorithm>

#include "engine/program/CoreProg.h"
#include "engine/runtime/Logger.h"

namespace {

// up2: v rounded up to a power of two of at least 2 (1 gives 2); 0 for v <= 0.
int32_t up2(int32_t v) noexcept {
  if (v <= 0) return 0;
  if (v >= 2 && (v & (v - 1)) == 0) return v;
  // Shifts v down to count its bits, so one shifted left by that count is the next power: 5 has 3
  // bits and gives 8. Above 2^30 the count is 31 and the result saturates at INT32_MAX instead of
  // overflowing.
  int32_t bits = 0;
  for (uint32_t u = static_cast<uint32_t>(v); u != 0; u >>= 1) ++bits;
  return bits >= 31 ? INT32_MAX : (int32_t{1} << bits);
}

}  // namespace

// For a valid index every length is recomputed, yet the result is true only when one of the two
// limits changed.
bool CoreProg::vecdim(int16_t i, int32_t limitsize, int32_t limitsizeext) {
  if (i < 0 || static_cast<uint32_t>(i) >= elems.count()) return false;
  CoreElem& e = *elems.at(static_cast<uint32_t>(i));
  bool changed = false;
  if (limitsize != e.iVtlimitsize || limitsizeext != e.iVtlimitsizeext) {
    e.iVtlimitsize = limitsize;
    e.iVtlimitsizeext = limitsizeext;
    changed = true;
  }
  const int32_t head = std::max(e.iVtoffset, e.iVtfadein) + 1;
  e.n2len = head + e.iVtfadeout;
  e.n3len = head + e.iVtfadeoutext;
  // The fade length n2len is a floor that beats both limits. Rounding comes last, so 1021 becomes
  // 1024 even if that passes maxtail.
  int32_t d2 = std::max(std::min(e.iVtlimitsize, e.maxtail), e.n2len);
  if (d2 > 0 && d2 % 4 != 0) d2 += 4 - d2 % 4;
  e.iVirn2dim = d2;
  const int32_t d3 = std::max({std::min(e.iVtlimitsizeext, e.maxtail), e.n3len, e.iVirn2dim});
  e.iVirn3dim = d3;
  const int32_t q = up2(d3 / 4);
  // When the two bounds cross, maxblockdim wins.
  e.iVirn3blockdim = minblockdim > maxblockdim ? maxblockdim : std::min(std::max(q, minblockdim), maxblockdim);
  // With d3 at 1024 and a block of 256 the sum is 1279, which pads to 2048.
  e.iVirn3paddim = up2(d3 + e.iVirn3blockdim - 1);
  e.iVirmaxdim = std::max(e.maxtail, e.iVirn3paddim);
  e.n2cap = std::max(std::min(e.ltimedsmp, e.maxtail), e.iVirn2dim);
  e.n3cap = std::max(std::min(e.lfreqdsmp, e.maxtail), e.iVirn3dim);

  logmsg(CoreStrg("iVirn2dim:") + CoreStrg(static_cast<int>(e.iVirn2dim)), 3, 3);
  logmsg(CoreStrg("iVirn3dim:") + CoreStrg(static_cast<int>(e.iVirn3dim)), 3, 3);
  logmsg(CoreStrg("iVirn3paddim:") + CoreStrg(static_cast<int>(e.iVirn3paddim)), 3, 3);
  logmsg(CoreStrg("iVirn3blockdim:") + CoreStrg(static_cast<int>(e.iVirn3blockdim)), 3, 3);
  logmsg(CoreStrg("iVirmaxdim:") + CoreStrg(static_cast<long>(e.iVirmaxdim)), 3, 3);
  return changed;
}
