/*
 * Stores values written from several threads and derives a published slot value, a display number
 * and an enable selection from value 0. Both write paths, setrw and setlk, end for slot 0 in rfrsh
 * and then publish, all under one lock. The table setters rebuild their tables and refresh as
 * well, so that the cached outputs follow the new tables. indct is polled apart from the writes
 * and works from the direction and time stamp they leave behind.
 */
#include "engine/modulation/CoreCntl.h"

#include <cmath>
#include <cstdint>

#include "engine/documents/CoreXset.h"
#include "engine/dsp/Denormal.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/CoreHunt.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/LockRank.h"
#include "engine/runtime/ListUtil.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/TableUtil.h"

namespace {

// Times are compared in days: a tick of 3000 ms becomes 3/86400, exactly the width of the change
// window.
constexpr double kDayPerMs = 0.001 * (1.0 / 86400.0);
constexpr double kWindowDays = 3.0 / 86400.0;  // the change window: 3 seconds

// numbers: the ";"-separated numbers of a text into `out` ("0" gives none).
void numbers(const CoreStrg& text, CoreVect<double>& out) {
  out.clear();
  numlist(text, out);
}

// filled: the text is not empty after trimming white space.
uint8_t filled(const CoreStrg& text) { return text.trim().size() > 0 ? 1 : 0; }

// entry: a table entry as an output number: truncated toward zero, limited to
// the 32-bit range (a NaN gives 0), so a wild document number cannot make the
// conversion undefined.
int32_t entry(double v) noexcept {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

CoreCntl::CoreCntl(CoreStrg nm, double mn, double mx, CoreStrg lb, CoreStrg un, CoreHndl<CoreMslt> sl,
                   double initial, bool ind, CoreHndl<BlinkWave> bl, bool lk, double lkval, TickFn clock)
    : name(nm),
      label(lb),
      unit(un),
      min(mn),
      max(mx),
      range(mx - mn),
      invrange(1.0 / (mx - mn)),
      indicator(ind ? 1 : 0),
      locked(lk ? 1 : 0),
      value{initial, initial},
      reference{initial, initial},
      enabled(2),
      lockedval(lkval),
      slot(sl),
      lock(new CoreSema(LockRank::control)),
      lock2(new CoreSema(LockRank::control)),
      clock_(clock) {
  if (indicator != 0) {
    blink = bl;
    closed = 1;
  }
}

double CoreCntl::days() const noexcept { return clock_() * kDayPerMs; }

// The relaxed store makes only this one number visible to readers; it gives no ordering with the
// control's other fields, which need the lock.
void CoreCntl::publish() noexcept { slot->value.store(flushd(value[0]), std::memory_order_relaxed); }

void CoreCntl::setrw(double v, bool enable, bool first, bool respect) {
  CoreLock g(*lock);
  if (respect && locked != 0) return;
  const int c = first ? 0 : cur;
  value[c] = v;
  reference[c] = v;
  direction[c] = 3;
  state[c] = 0;
  // The enabled flag is written after this block, so rfrsh still tests the old one. A write that
  // first enables slot 0 publishes its value, while display and enable outputs wait for a later
  // refresh.
  if (c == 0) {
    rfrsh();
    publish();
  }
  *enabled.at(c) = enable ? 1 : 0;
}

void CoreCntl::enabl() {
  CoreLock g(*lock);
  *enabled.at(0) = 1;
}

void CoreCntl::setnm(double x, bool first) {
  CoreLock g(*lock);
  setlk(x, first);
}

bool CoreCntl::trynm(double x, bool first, double& before) {
  if (!lock->tryac()) return false;
  // tryac already holds the lock, so the guard adopts it instead of acquiring it a second time.
  CoreLock g(lock.get(), 0, CoreLock::adopted);
  normv = (value[cur] - min) * invrange;
  before = normv;
  setlk(x, first);
  return true;
}

void CoreCntl::setlk(double x, bool first) {
  const int c = first ? 0 : cur;
  if (*enabled.at(c) == 0 || std::isnan(x)) return;
  // With min 20 and max 120, x = 0.25 gives 0.25 * 100 + 20 = 45. Against a reference of 50 that
  // is direction 2. The reference itself stays, since only setrw moves it.
  const double now = x * range + min;
  const double old = value[c];
  value[c] = now;
  direction[c] = now > reference[c] ? 1 : (now != reference[c] ? 2 : 3);
  if (old != now) {
    closed = 0;
    // Each effective change moves the end of the window to 3 seconds from now, so a continuous
    // drag keeps it open.
    stamp = days() + kWindowDays;
  }
  if (c == 0) {
    rfrsh();
    publish();
  }
}

double CoreCntl::getdv() {
  CoreLock g(*lock);
  if (hasnum == 0) return 0.0;
  // Only a bound module can change the table without going through a setter, so only then is a
  // refresh needed before reading.
  if (module != nullptr) rfrsh();
  return display;
}

bool CoreCntl::isenb() {
  CoreLock g(*lock);
  return *enabled.at(0) != 0;
}

bool CoreCntl::isalt() {
  CoreLock g(*lock);
  return cur != 0;
}

int16_t CoreCntl::getmd() {
  CoreLock g(*lock);
  return mode;
}

double CoreCntl::nrmlz(bool respect) {
  CoreLock g(*lock);
  if (!(respect && locked != 0)) normv = (value[cur] - min) * invrange;
  return normv;
}

void CoreCntl::setsl(const CoreStrg& text) {
  CoreLock g(*lock);
  slopetx = text;
  hasslope = filled(text);
  if (hasslope != 0) numbers(text, slope);
  rfrsh();
}

void CoreCntl::setns(const CoreStrg& text, uint8_t switchmode) {
  CoreLock g(*lock);
  numtx = text;
  hasnum = filled(text);
  if (hasnum != 0) {
    switchmd = switchmode;
    numbers(text, numeric);
    CoreHunt::init(numeric, ngrid, nsteps, nstart, ndesc);
  }
  rfrsh();
}

void CoreCntl::seten(const CoreStrg& brk, int32_t unittype, const CoreStrg& mn, const CoreStrg& bm,
                     const CoreStrg& gr) {
  CoreLock g(*lock);
  hasenable = brk.size() > 0 ? 1 : 0;
  if (hasenable == 0) return;
  numbers(brk, ebrk);
  enearest = 1;
  // Forgetting the last position makes rfrsh repeat the lookup in the new tables although value 0
  // has not moved.
  lastenin = 10000000.0;
  // Percent breakpoints are brought to the 0..1 scale of the position in rfrsh: 25 becomes 0.25,
  // which value 0 reaches at -0.5.
  const double scale = unittype == 0 ? 1.0 : (unittype == 1 ? 0.01 : 0.0);
  for (uint32_t i = 0; i < ebrk.count(); ++i) *ebrk.at(i) *= scale;
  CoreHunt::init(ebrk, egrid, esteps, estart, edesc);
  hasmenu = mn.size() > 0 ? 1 : 0;
  if (hasmenu != 0) numbers(mn, menus);
  hasbitmap = bm.size() > 0 ? 1 : 0;
  if (hasbitmap != 0) numbers(bm, bitmaps);
  hasgroup = gr.size() > 0 ? 1 : 0;
  if (hasgroup != 0) numbers(gr, groups);
  rfrsh();
}

void CoreCntl::setex(ModuleText* mod, int32_t index, const CoreStrg& k) {
  CoreLock g(*lock);
  module = mod;
  mindex = index;
  key = k;
  // Any other text now counts as changed, so the new binding is read even if its text equals the
  // old one's. rfrsh asks the module only while hasnum is set, so the binding needs a numeric text
  // in place to take effect.
  mtext = CoreStrg("NULL");
  rfrsh();
}

int16_t CoreCntl::indct() {
  CoreLock g(*lock);
  if (indicator == 0 || *enabled.at(cur) == 0) return state[cur];
  const double now = days();
  // Expiry is tested before the level is chosen, so the first call past the stamp already follows
  // the blink wave. With no wave, the state drops to 0 once the window is closed.
  if (cur == 0 && closed == 0 && now > stamp) closed = 1;
  const bool high = closed == 0 || (blink.valid() && timetick(blink->pair, now));
  state[cur] = high ? direction[cur] : 0;
  return state[cur];
}

void CoreCntl::rfrsh() {
  if (*enabled.at(0) == 0) return;
  if (hasslope != 0) slopein = value[0];
  // The position assumes a bipolar value and ignores min and max: -1 gives 0, -0.5 gives 0.25, 1
  // gives 1.
  const double p = flushd((value[0] + 1.0) * 0.5);
  if (hasnum != 0) {
    if (module != nullptr) {
      const CoreStrg text = module->gtext(mindex);
      if (text != mtext) {
        // Remembered before parsing, so a text that cannot be read is tried once and not again at
        // every refresh.
        mtext = text;
        CoreStrg table = text;
        bool readable = true;
        if (key.size() > 0) {
          // A text the document reader refuses leaves the table as it was.
          try {
            table = CoreXset(text, CoreStrg("")).gets(key);
          } catch (const CoreAnsx&) {
            readable = false;
          }
        }
        if (readable) {
          numtx = table;
          hasnum = filled(table);
          if (hasnum != 0) {
            numbers(table, numeric);
            CoreHunt::init(numeric, ngrid, nsteps, nstart, ndesc);
          }
        }
      }
    }
    display = tablerp(numeric.count() > 0 ? numeric.at(0) : nullptr, static_cast<int>(numeric.count()), p);
  }
  if (hasenable != 0 && p != lastenin) {
    // The grid position found here is the shared index into the menu, bitmap and group lists, so
    // their entries must line up with the breakpoints.
    enpos = CoreHunt::look(ebrk, egrid, esteps, estart, edesc, enearest, p);
    if (hasmenu != 0) menu = entry(tabnear(menus, enpos));
    if (hasbitmap != 0) bitmap = entry(tabnear(bitmaps, enpos));
    if (hasgroup != 0) group = entry(tabnear(groups, enpos));
    lastenin = p;
  }
}
