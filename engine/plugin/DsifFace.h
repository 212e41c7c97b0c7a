#pragma once
// DsifFace: what the effect, its controller and the exported family reach
// of a context's display interface: the host callback and its enabling
// attach, the display tick, the ready flag and state, the update lock, the
// engine link, the follow-last-instance option, the reset after a state
// load, program reads, reloads and their queue, slot loads, the editor's
// glyph grid, the popup-menu wiring and the names of the set-up stores' entries. The front panel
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
  // ready: slot loading is allowed (the display does not wait for a boot,
  // or its boot finished).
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

  // nxtst: posts a program read of `program` for MIDI channel `channel`;
  // dynrl: posts a dynamic reload whose next step is `what`. Neither waits:
  // a request that cannot be posted at once (a batch pending or running, a
  // lock busy) is queued and posted by a later controller pass.
  virtual void nxtst(int32_t program, int32_t channel) = 0;
  virtual void dynrl(const CoreStrg& what) = 0;
  // nxtsq: the audio thread's form of nxtst: only queues the request
  // (allocates nothing, takes no lock).
  virtual void nxtsq(int32_t program, int32_t channel) = 0;
  // drainq: the controller's step before each display tick: posts the
  // oldest queued request once no batch is pending (every lock only tried);
  // true when one was posted.
  virtual bool drainq() = 0;
  // ldslt: loads the text chosen for popup-menu slot `slot` (0 the program
  // menu, n a set-up store); false while slot loading is not allowed yet
  // or when a set-up needed no reload.
  virtual bool ldslt(CoreStrg text, int32_t slot) = 0;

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
