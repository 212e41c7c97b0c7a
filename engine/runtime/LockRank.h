#pragma once
// LockRank: the place of a lock in the engine's lock order (engine/LOCKS.md).
// A thread that holds a lock takes only locks of a higher rank while it
// waits; a lock of rank `none` is left out of the order.
//
// Builds with TALVON_LOCK_RANKS check the order (LockCheck.h).
#include <cstdint>

enum class LockRank : uint8_t {
  none = 0,
  // The effect (engine/plugin): its open and close, its state, then its
  // controller's pass, then its message interface, all before any lock of
  // the engine.
  effectOpen = 10,      // CoreTvlg::oclock_: open, close, resume, the vendor calls
  effectState = 11,     // CoreTvlg::chunklock_: the effect's state reads and restores
  controllerTick = 12,  // CtrlBase::tick_: a controller pass (sends through the interface)
  effectInterface = 14, // CorePpwr::iflock_: the editor message interface
  // The engine object (engine/plugin).
  engineSet = 20,       // CoreEngs::lock_ (readers-writer): the instance set; reads nest
  // The instance (engine/core): outermost first.
  instanceChunk = 30,   // CorePrcs::chunklock: state restores and the deferred state text
  instanceGetck = 32,   // CorePrcs::getcklock: one state get at a time
  instanceBoot = 34,    // CorePrcs::bootlock: the boot steps
  instanceLoad = 36,    // CoreFsys::ldlock of the program's file system: one program load
  instanceSwitch = 38,  // CorePrcs::sbturn: one standby switch at a time
  instanceProc = 40,    // CorePrcs::proclock: the program (the gate of instanceGated)
  instanceGated = 42,   // CorePrcs::donelock, optlock, entrylock: in any order under instanceProc
  instanceDsp = 44,     // CorePrcs::dsplock: the element crossfade
  instanceRing = 46,    // CorePrcs::ringlock: the load measure's ring
  instancePrm = 48,     // CorePrcs::prmlock: the PRM table
  instanceCopy = 50,    // CorePrcs::ckcopylock: the module texts' copy
  control = 60,         // CoreCntl::lock, lock2: a control's value
  instancePatch = 90,   // CorePrcs::patchlock: the patch document's handle
  instanceMeasure = 92, // CorePrcs::measlock: the measurements
  instanceRate = 94,    // CorePrcs::ratelock: the rate fields
};
