// What the instance's further 32-bit, 16-bit and int settings need: the
// element length limits, the unit set-up after an element-count change, the
// skin count, and the browsing state of the program and memory-preset
// libraries (category lists at a filter level, integer tables).
#include <algorithm>

#include "engine/core/CorePrcs.h"
#include "engine/runtime/CoreLock.h"

int32_t CorePrcs::ellng(int32_t e, bool fast) noexcept {
  if (!prog.valid() || e < 0 || static_cast<uint32_t>(e) >= prog->elems.count()) return 0;
  const CoreElem& r = *prog->elems.at(static_cast<uint32_t>(e));
  if (r.flag == 0) return 0;
  return fast ? r.iVtlimitsizeext : r.iVtlimitsize;
}

int32_t CorePrcs::elmax() noexcept {
  const int32_t n = std::min<int32_t>(cfg.HDIM, activeelems);
  int32_t best = 0;
  for (int32_t e = 0; e < n; ++e) best = std::max(best, ellng(e, true));
  return best;
}

void CorePrcs::unitu() noexcept {
  elemsinuse = static_cast<int16_t>(std::max<int32_t>(0, std::min<int32_t>(cfg.HDIM, activeelems)));
  // The last unit is the spare one the element switch prepares; it stays as
  // it is.
  for (std::size_t u = 0; u + 1 < units.size(); ++u)
    units[u].unused = static_cast<int32_t>(u) >= elemsinuse ? 1 : 0;
}

int16_t CorePrcs::skcnt() {
  // A skin body list longer than a 16-bit count can say ends the count.
  const CoreStrg def = cfg.SKINBODYNAME;
  int32_t n = 1;
  while (n < INT16_MAX && skbdy(n) != def) ++n;
  return static_cast<int16_t>(n);
}

int32_t CorePrcs::catct(int32_t level, bool filtered) {
  LibState& s = libstate[0];
  if (!plib.valid()) {
    s.cats.clear();
    return 0;
  }
  // The library reads as many filter texts as the level says.
  const CoreStrg none[3] = {CoreStrg(""), CoreStrg(""), CoreStrg("")};
  CoreStrg filter[3];
  for (int32_t k = 0; k < 3; ++k) filter[k] = filtered ? plib->fltxt(k) : none[k];
  plib->catls(s.cats, filter, std::clamp<int32_t>(level, 0, 2));
  return static_cast<int32_t>(s.cats.count());
}

int32_t CorePrcs::catst(int32_t step) {
  if (!plib.valid()) return catct(0, false);
  const int64_t want = static_cast<int64_t>(plib->fdept()) + step;
  const int32_t level = static_cast<int32_t>(std::clamp<int64_t>(want, 0, 2));
  plib->setfd(level);
  const int32_t n = catct(level, true);
  if (n == 0) plib->setfd(std::max(0, level - 1));
  return n;
}

void CorePrcs::setli(int32_t lib, int32_t index, int32_t value) noexcept {
  if (lib < 0 || lib > 1) return;
  LibState& s = libstate[lib];
  if (index < 0 || static_cast<std::size_t>(index) >= s.ints.size())
    s.fallback = value;
  else
    s.ints[static_cast<std::size_t>(index)] = value;
}
