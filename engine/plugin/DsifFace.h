#pragma once
// DsifFace: what the effect, its controller and the exported family reach
// of a context's display interface: the host callback and its enabling
// attach, the display tick, the ready flag and state, the update lock, the
// engine link, the follow-last-instance option, the reset after a state
// load, program steps and reloads, the editor's glyph grid, the popup-menu
// wiring and the names of the set-up stores' entries. The front panel
// implements it; a context made without a display maker has none.
#include <cstdint>

#include "engine/plugin/CoreDgrd.h"
#include "engine/plugin/CoreEnln.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

struct CorePmtb;

class DsifFace {
 public:
  virtual ~DsifFace() = default;

  // callb: calls the host callback with (context, code) while one is
  // attached; false when none is called.
  virtual bool callb(int32_t code) = 0;
  // attach: enables (or disables) the host callback.
  virtual void attach(bool on) = 0;

  // update: one display tick; `editorOpen` while an editor is open,
  // `contextFlag` the context's evaluate-only flag.
  virtual void update(bool editorOpen, bool contextFlag) = 0;
  // ready: the boot finished.
  virtual bool ready() const = 0;
  // state: the current display state.
  virtual int32_t state() = 0;
  // lock: the update lock, held for a whole tick.
  virtual CoreSema& lock() = 0;
  virtual const CoreHndl<CoreEnln>& link() const = 0;
  // follow: after a state load the link follows the last instance.
  virtual bool follow() const = 0;
  // scrst: the reset after a state load (the caller holds the update lock).
  virtual void scrst() = 0;

  // nxtst / dynrl: a program step and a dynamic reload requested by the
  // host side.
  virtual void nxtst(int32_t value, int32_t kind) = 0;
  virtual void dynrl(const CoreStrg& what) = 0;

  // mkgrd / mtrdt: sizes the editor's glyph grid and refreshes its values
  // (the refresh allocates nothing).
  virtual void mkgrd(CoreDgrd& grid) = 0;
  virtual void mtrdt(CoreDgrd& grid) = 0;

  // popn / poptg: the number of popup menus, and the effect's table popup
  // menu i writes its rows to, swapped in under `lock` (the lock the effect
  // copies the rows under); a null table unwires the menu.
  virtual int32_t popn() = 0;
  virtual void poptg(int32_t i, CorePmtb* table, CoreSema* lock) = 0;

  // mnutx: the name of entry `entry` of set-up store `store` ("" without
  // one).
  virtual CoreStrg mnutx(int32_t store, int32_t entry) = 0;
};
