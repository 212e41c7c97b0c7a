#pragma once
// CoreBlnd: a blender stage: one stereo matrix operation of the blender-op
// registry (CoreMtxr) applied to the signal's sample pairs. Two control inputs
// A and B set the operation's coefficients; an optional selector S switches
// the stage on (S > 0) and off. Per control step evalu() recomputes the
// coefficients only when an input changed; per sample procs() lets the
// operation transform the pair in place.
//
// No lock: set-up runs while block processing is excluded; evaluation and
// application run on the processing thread and allocate nothing.
#include <cstdint>

#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMtxr.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/modulation/CoreNfun.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

class CoreBlnd {
 public:
  // Last input value that stands for "nothing seen yet", so that the first
  // evaluation after a set-up recomputes.
  static constexpr double kUnseen = 10000000.0;

  // CoreBlnd: the stage `name` with its A, B and S variables (named name_A,
  // name_B, name_S, range -1..+1, bound to "OFF"); disabled, no operation.
  CoreBlnd(CoreStrg name, CoreHndl<CoreMtxr> ops, CoreHndl<CoreMsrc> registry);
  CoreBlnd(const CoreBlnd&) = delete;
  CoreBlnd& operator=(const CoreBlnd&) = delete;

  // setup: enable the stage, bind A, B and S (the selector text "NULL" means
  // no selector), pick the last operation named `op` (entry 0 when none is),
  // forget the last inputs and evaluate once with A's and B's values.
  void setup(const CoreStrg& asrc, const CoreStrg& bsrc, const CoreStrg& op, const CoreStrg& ssrc);
  // disab: clear the enabled flag; everything else stays.
  void disab() noexcept { enabled = 0; }
  // evalu: control-rate update with the current values of A and B: maps a
  // changed input to 0..1 into the op block and calls the parameter function
  // when A or B changed, or when the selector's value changed (a NaN always
  // counts as a change).
  void evalu(double a, double b) noexcept;
  // live: the stage transforms samples: enabled, and no selector or last S > 0.
  bool live() const noexcept { return enabled != 0 && (hassel == 0 || lasts > 0.0); }
  // procs: transform one sample pair in place when the stage is live.
  void procs(double& left, double& right) noexcept {
    if (live() && smpl_ != nullptr) smpl_(&opblk, &left, &right);
  }

  uint8_t enabled = 0;  // set by setup, cleared by disab
  uint8_t hassel = 0;   // has a selector (its source text is not "NULL")
  CoreStrg name, aname, bname, sname;
  CoreStrg opname;      // name of the operation chosen by the last setup
  CoreHndl<CoreMsrc> registry;
  CoreHndl<CoreMtxr> ops;
  CoreHndl<CoreMvar> avar, bvar, svar;
  CoreHndl<CoreNfun> op;  // chosen operation; empty until setup
  CoreMtxr::Opblk opblk;
  double lasta = kUnseen, lastb = kUnseen, lasts = kUnseen;

 private:
  void parm() noexcept {
    if (parm_ != nullptr) parm_(&opblk);
  }

  CoreMtxr::Parm parm_ = nullptr;  // op's callbacks, read once at setup
  CoreMtxr::Smpl smpl_ = nullptr;
};
