// Element settings of an engine instance: the element records a call index
// selects, their lengths in microseconds, the fast fade-out length setter,
// the single-element view selection and its pending switch.
//
// The view: the loader enables it for a program that plays two elements or
// more on kernel units of their own (not a hybrid program, whose spare unit
// plays the hybrid element). Selecting an element arms the pending switch
// with the program period; the block processing counts the period down by
// the frames it plays and, when it has passed, switches the view to the
// selected element, which from then on plays alone (every other unit stays
// silent), and counts the switch. A negative index clears the view at once:
// every element plays again.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/PrcsCodes.h"
#include "engine/core/PrcsFrame.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/NumUtil.h"

namespace pf = prcsframe;
namespace dc = prcscode::dbl;

namespace {

// head: the samples before the fade-out may start: the larger of the offset
// before the sync point and the fade-in.
int32_t head(const CoreElem& e) noexcept { return std::max(e.iVtoffset, e.iVtfadein); }

// whole: a microsecond value as an int for the sample conversion; values
// past the int range saturate, a value that is not a number is refused.
bool whole(double us, int32_t& out) noexcept {
  if (std::isnan(us)) return false;
  const double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  out = static_cast<int32_t>(std::clamp(std::trunc(us), lo, hi));
  return true;
}

}  // namespace

CoreElem* CorePrcs::elrec(int32_t index, bool spare) noexcept {
  CoreProg* p = prog.get();
  if (p == nullptr || index < 0) return nullptr;
  if (spare && index == 0 && playermode != 0) index = this->spare();
  if (static_cast<uint32_t>(index) >= p->elems.count()) return nullptr;
  CoreElem* e = p->elems.at(static_cast<uint32_t>(index));
  return e->flag != 0 ? e : nullptr;
}

double CorePrcs::elget(int32_t code, int32_t index, int32_t sub) noexcept {
  const bool pair = sub == 0 || sub == 1;
  const CoreElem* e = nullptr;
  int32_t n = 0;
  switch (code) {
    case dc::kElemFade:
      if ((e = elrec(index, true)) != nullptr) n = e->iVtfadeoutext;
      break;
    case dc::kElemFadeRoom:
      if ((e = elrec(index, true)) != nullptr) n = e->iVirn3dim - head(*e);
      break;
    case dc::kElemLeast:
      if (pair && (e = elrec(index, false)) != nullptr) n = sub == 0 ? e->n2len : e->n3len;
      break;
    case dc::kElemMost:
      if (pair && (e = elrec(index, false)) != nullptr) n = sub == 0 ? e->n2cap : e->n3cap;
      break;
    case dc::kElemLength:
      if (pair && (e = elrec(index, sub == 1)) != nullptr) n = sub == 0 ? e->iVirn2dim : e->iVirn3dim;
      break;
    default: break;
  }
  return pf::us(n, samplerate);
}

void CorePrcs::sulim(int16_t unit, double us) noexcept {
  int32_t t = 0;
  if (!whole(us, t) || !prog.valid()) return;
  pf::Both both(*this);
  CoreProg& p = *prog;
  const bool spare = unit == 0 && playermode != 0;
  CoreElem* e = elrec(unit, true);
  if (e == nullptr || !e->tree.valid()) return;
  const int32_t n = std::max(1, std::min(ppmscale(samplerate, t), e->iVirn3dim - head(*e)));
  if (n == e->iVtfadeoutext) return;
  CoreNode& root = *e->tree;
  double* old = root.fadetab;
  e->iVtfadeoutext = n;
  e->fadeouttabext = root.mkfad(n);
  // The node freed its old table: an element running on it takes the new
  // one at once, as does one whose unit runs its fast values.
  const bool running = old != nullptr && (e->fadetabsel == old || root.fotab == old);
  const int16_t i = spare ? this->spare() : unit;
  if (running || guflg(i, 1)) p.rtsel(i, 1);
  e->dimschanged = 1;
  if (spare && p.elems.count() > 0) p.elems.at(0)->dimschanged = 1;
}

bool CorePrcs::elsel(int32_t index) noexcept {
  CoreProg* p = prog.get();
  if (p == nullptr || index >= p->elemcount) return false;
  pf::Both both(*this);
  if (index < 0) {
    if (elemview == 0) return true;
    selelem = -1;
    progelem = -1;
    if (p->elems.count() > 0) {
      CoreElem& first = *p->elems.at(0);
      CoreLock g(dsplock.get());
      if (first.tree.valid()) first.tree->selvc(0);
    }
    viewd[0] = viewsaved[0];
    viewd[1] = viewsaved[1];
    elemswitches = 0;
    viewelem = -1;
    pendswitch = -1;
    return true;
  }
  if (p->forcehybrid != 0) {
    selelem = -1;
    return false;
  }
  progelem = index;
  if (elemview == 0) return false;
  selelem = index;
  pesw(audio_.slowper());
  return true;
}

void CorePrcs::pesw(int32_t period) noexcept { pendswitch = std::max(period, 1); }

void CorePrcs::pestp(int32_t n) noexcept {
  if (pendswitch < 0) return;
  pendswitch -= n;
  if (pendswitch > 0) return;
  pendswitch = -1;
  if (elemview == 0 || selelem < 0) return;
  viewelem = selelem;
  ++elemswitches;
}

void CorePrcs::elrdy() noexcept {
  elemview = prog.valid() && playermode == 0 && unitsused >= 2 ? 1 : 0;
  selelem = progelem = viewelem = pendswitch = -1;
  elemswitches = 0;
}
