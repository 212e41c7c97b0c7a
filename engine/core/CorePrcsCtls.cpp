// Control, PRM and level settings of an engine instance: the two-state
// toggle, the plain and display-value writes of a control and its switch to
// value slot 1, a PRM's bar fill, value fields and display switch, and the
// levels of the standard modulated variables and the EVF modules in dB.
#include <algorithm>

#include "engine/core/PrcsCodes.h"
#include "engine/core/PrcsFrame.h"
#include "engine/modulation/Bipolar.h"
#include "engine/program/CorePrm_.h"
#include "engine/runtime/CoreHunt.h"
#include "engine/runtime/CoreLock.h"

namespace pf = prcsframe;
namespace dc = prcscode::dbl;

namespace {

// stdvar: entry i of the program's standard modulated variables, in the
// order the program builds them: the eight gain-pad trims, feedback, dry
// gain, lookahead, then the aux variables. Null past the last.
CoreMvar* stdvar(CoreProg& p, int32_t i) noexcept {
  CoreHndl<CoreMvar>* const fixed[] = {&p.gainpadintrim,       &p.gainpadintrim2,      &p.gainpadouttrim,
                                       &p.gainpadouttrim2,     &p.gainpadintrimlr[0],  &p.gainpadintrimlr[1],
                                       &p.gainpadouttrimlr[0], &p.gainpadouttrimlr[1], &p.feedbackvar,
                                       &p.gaindryvar,          &p.lookaheadvar};
  constexpr int32_t kFixed = static_cast<int32_t>(std::size(fixed));
  if (i < 0) return nullptr;
  if (i < kFixed) return fixed[i]->get();
  if (i - kFixed < CoreProg::kAux) return p.auxvars[i - kFixed].get();
  return nullptr;
}

}  // namespace

double CorePrcs::prmsw(int32_t i) noexcept {
  CoreProg* p = prog.get();
  if (p == nullptr || i < 0 || i >= CoreProg::kPrms) return 0.0;
  CoreHndl<CorePrm_> m = p->getprm(static_cast<int16_t>(i));
  if (!m.valid()) return 0.0;
  double v = 0.0;
  if (m->isset != 0 && m->labelled != 0) {
    const double u = m->slot.valid() ? bip2uni(m->slot->value.load()) : 0.0;
    v = m->minvalue + u * (m->maxvalue - m->minvalue);
  }
  // A reversed bar is full below its low end.
  if (v >= m->barlow) return std::min((v - m->barminvalue) * m->barscale, 1.0);
  return m->barreversed != 0 ? 1.0 : 0.0;
}

double* CorePrcs::prmfld(int32_t code, int32_t i) noexcept {
  CoreProg* p = prog.get();
  if (p == nullptr || i < 0 || i >= CoreProg::kPrms) return nullptr;
  CorePrm_* m = p->getprm(static_cast<int16_t>(i)).get();
  if (m == nullptr) return nullptr;
  switch (code) {
    case dc::kPrmLow: return &m->minvalue;
    case dc::kPrmHigh: return &m->maxvalue;
    case dc::kPrmBarLow: return &m->barminvalue;
    case dc::kPrmBarHigh: return &m->barmaxvalue;
    default: return nullptr;
  }
}

double CorePrcs::mvlev(int32_t index, int32_t sub) noexcept {
  CoreProg* p = prog.get();
  if (p == nullptr || sub >= CoreProg::kEvfs) return 0.0;
  // The EVF step changes the module the blocks feed: no block runs meanwhile.
  pf::Both both(*this);
  double v = 0.0;
  if (sub < 0) {
    const CoreMvar* m = stdvar(*p, index);
    if (m == nullptr) return 0.0;
    v = m->last;
  } else {
    CoreEvfm* e = p->getevf(static_cast<int16_t>(sub)).get();
    if (e == nullptr) return 0.0;
    e->run(true);
    v = e->reading();
    if (e->settings().direct_rev) v = 1.0 - v;
  }
  return pf::db(v);
}

void CorePrcs::ctlslp(CoreCntl& c, double value) {
  // A two-state control (two slope values) moves to the value it does not
  // stand on; any other control goes to the middle of its range.
  double v = 0.0;
  {
    CoreLock g(c.lock.get());
    if (c.hasslope != 0 && c.slope.count() >= 2) {
      const double a = *c.slope.at(0);
      v = c.slopein != a ? a : *c.slope.at(1);
    }
  }
  if (value != 1.0 && v == 1.0) v = value;
  c.setnm(bip2uni(v), true);
}

void CorePrcs::ctlfst(CoreCntl& c, double x) {
  CoreLock g(c.lock.get());
  const double v = x * c.range + c.min;
  c.value[0] = v;
  c.reference[0] = v;
}

void CorePrcs::ctldsp(CoreCntl& c, double value) {
  double pos = -1.0;
  {
    CoreLock g(c.lock.get());
    if (c.hasnum != 0) pos = CoreHunt::look(c.numeric, c.ngrid, c.nsteps, c.nstart, c.ndesc, c.switchmd, value);
  }
  if (pos >= 0.0 && pos <= 1.0) c.setnm(pos, true);
}

void CorePrcs::ctlalt(CoreCntl& c, bool on) {
  CoreLock g(c.lock.get());
  if (!on) {
    c.cur = 0;
    return;
  }
  // Slot 1 starts at the minimum as its own reference, showing nothing.
  altslotused.store(1, std::memory_order_release);
  c.cur = 1;
  c.value[1] = c.min;
  c.reference[1] = c.min;
  c.direction[1] = 3;
  c.state[1] = 0;
}

void CorePrcs::prmact(int32_t i, bool on) noexcept {
  CoreProg* p = prog.get();
  if (p == nullptr || i < 0 || i >= CoreProg::kPrms) return;
  CoreHndl<CorePrm_> m = p->getprm(static_cast<int16_t>(i));
  if (!m.valid()) return;
  m->show_(on);
  prmrf();
}
