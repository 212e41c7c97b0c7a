#pragma once
// CoreCntl: a control: a named, ranged parameter of a program that the host,
// MIDI, the panel, the editor and the program itself set and read. It keeps
// its value in its own units in two value slots (slot 0 is the one in use),
// publishes value 0 into a registry slot so modulated variables can follow
// it, remembers on which side of its last plainly written value it stands
// and when it last changed (for the change indicator), and derives from
// tables a display number and an enable selection (menu, bitmap, group).
//
// Every operation except construction, destruction and the free drag helper
// holds the control's lock for its whole run, the refresh and the publish
// included, so any thread may call it at any time; the auxiliary value has a
// lock of its own (`lock2`). The settings layer reads the remaining fields
// while it holds `lock`. Writes without a module binding allocate nothing.
#include <cstdint>

#include "engine/modulation/BlinkWave.h"
#include "engine/modulation/ModuleText.h"
#include "engine/platform/Clock.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreCntl {
 public:
  // Millisecond clock that dates the changes (a 32-bit wrapping tick).
  using TickFn = uint32_t (*)();

  // CoreCntl: a disabled control with its texts, fixed range, publish slot,
  // initial value (value 0, value 1 and both references), direction 3 and
  // indicator state 0 in both slots, step 1/128, auxiliary value -2, mode -1.
  // The blink wave is kept only when `indicator` is set, which also closes
  // the change window. `clock` dates the changes and the indicator.
  CoreCntl(CoreStrg name, double min, double max, CoreStrg label, CoreStrg unit, CoreHndl<CoreMslt> slot,
           double initial, bool indicator, CoreHndl<BlinkWave> blink, bool locked, double lockedval,
           TickFn clock = &plat::tickMs);
  CoreCntl(const CoreCntl&) = delete;
  CoreCntl& operator=(const CoreCntl&) = delete;

  // setrw: set raw: plain write of `v` into slot 0 (`first`) or the current
  // slot, unless `respect` is set on a locked control. The value becomes the
  // reference (direction 3, indicator state 0), is not limited to the range
  // and, for slot 0, is refreshed and published; then the slot's enabled
  // flag := `enable`.
  void setrw(double v, bool enable, bool first, bool respect);
  // enabl: enable: enables slot 0.
  void enabl();
  // setnm: set normalised: value := x x range + min on an enabled slot (x is
  // not limited; NaN changes nothing); direction against the reference; an
  // effective change opens the 3-second change window; slot 0 is refreshed
  // and published.
  void setnm(double x, bool first);
  // trynm: setnm for a thread that must not wait (the host's event call):
  // one attempt at the lock; false, and nothing changed, when it is held.
  // `before` receives the normalised value before the write (nrmlz(false)).
  bool trynm(double x, bool first, double& before);
  // getdv: get display value: 0 without a numeric table; otherwise the table
  // read at the position of value 0 (after rereading a bound module's text).
  double getdv();
  // isenb: slot 0 is enabled.
  bool isenb();
  // isalt: the current slot is not slot 0.
  bool isalt();
  // getmd: get mode.
  int16_t getmd();
  // nrmlz: normalise: normalised value := (value of the current slot - min) x
  // inverse range, unless `respect` is set on a locked control; returns the
  // normalised value.
  double nrmlz(bool respect);
  // setsl: set slope: the slope text and its numbers ("0" gives none).
  void setsl(const CoreStrg& text);
  // setns: set numeric: the numeric text, its table and search tables, and
  // the switch mode of the inverse lookup.
  void setns(const CoreStrg& text, uint8_t switchmode);
  // seten: set enable: the enable breakpoints (scaled by unit type: 0 as
  // given, 1 percent, other types all 0) and the menu, bitmap and group
  // lists; an empty breakpoints text changes nothing.
  void seten(const CoreStrg& brk, int32_t unittype, const CoreStrg& menu, const CoreStrg& bitmap,
             const CoreStrg& group);
  // setex: set external: binds the numeric table to text output `index` of a
  // module (null unbinds), read as a whole or, with a key, as that key of the
  // settings document the text holds.
  void setex(ModuleText* module, int32_t index, const CoreStrg& key);
  // indct: indicator: the periodic change-indicator step of a control with
  // the indicator on and its current slot enabled: closes the change window
  // once its time has passed, then shows the direction steadily while the
  // window is open and blinking afterwards. Returns the indicator state of
  // the current slot.
  int16_t indct();
  // rfrsh: refresh: recomputes the slope input, the display value (rereading
  // a bound module's text when it changed) and the enable outputs (when the
  // position of value 0 changed); nothing while slot 0 is disabled. The
  // caller holds `lock`.
  void rfrsh();

  // Texts.
  CoreStrg name, label, unit;
  CoreStrg slopetx;  // slope text
  CoreStrg numtx;    // numeric text
  // Range, fixed at construction.
  double min, max, range, invrange;
  double step = 1.0 / 128.0;  // normalised increment of one setting step
  double aux = -2.0;          // auxiliary value; guarded by lock2
  int16_t cur = 0;            // current slot index
  int16_t mode = -1;
  uint8_t closed = 0;         // change window closed
  uint8_t indicator;          // takes part in the change indicator
  uint8_t hasslope = 0, hasnum = 0, hasenable = 0, hasmenu = 0, hasbitmap = 0, hasgroup = 0;
  uint8_t switchmd = 0;       // numeric switch mode: the inverse lookup snaps
  uint8_t enearest = 0;       // enable nearest flag
  uint8_t locked;
  double value[2];
  double reference[2];        // value of the last plain write
  int16_t state[2] = {0, 0};  // indicator state: 0 nothing, else a direction
  int16_t direction[2] = {3, 3};  // 1 above, 2 below, 3 equal to the reference
  CoreVect<uint8_t> enabled;  // per slot
  CoreVect<double> slope;     // slope list
  CoreVect<double> numeric;   // numeric table
  double normv = 0.0;         // normalised value of the last nrmlz
  double lockedval;
  CoreHndl<CoreMslt> slot;    // publish slot of value 0
  CoreHndl<BlinkWave> blink;
  CoreHndl<CoreSema> lock;
  CoreHndl<CoreSema> lock2;
  double stamp = 0.0;         // days: when the change window closes
  double slopein = 0.0;       // value 0 as last refreshed with a slope
  double display = 0.0;       // numeric table at the position of value 0
  double enpos = 0.0;         // grid position of the nearest enable breakpoint
  double lastenin = 10000000.0;  // position of the last enable computation
  // Numeric search tables (inverse lookup by the settings layer).
  CoreVect<int32_t> nsteps;
  CoreVect<double> ngrid;
  int32_t nstart = -1;
  uint8_t ndesc = 0;
  // Enable search tables.
  CoreVect<int32_t> esteps;
  CoreVect<double> egrid;
  int32_t estart = -1;
  uint8_t edesc = 0;
  CoreVect<double> ebrk, menus, bitmaps, groups;
  int32_t menu = 0, bitmap = 0, group = 0;  // enable outputs
  // Binding of the numeric table to a module's text output.
  int32_t mindex = 0;
  ModuleText* module = nullptr;  // borrowed
  CoreStrg mtext;                // module text last read
  CoreStrg key;

 private:
  // setlk: the body of setnm, lock held.
  void setlk(double x, bool first);
  // publish: value 0 into the publish slot (zero or denormal as 0).
  void publish() noexcept;
  // days: the clock in days.
  double days() const noexcept;

  TickFn clock_;
};
