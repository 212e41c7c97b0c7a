#pragma once
// CtrlFace: what the controller and the display interface reach of the
// effect that owns them: the automation refresh, the host's current sample
// rate and block size, and the effect's message interface. The effect
// implements it; tests stand a recording fake in its place.
#include <cstdint>

class CorePpwr;

class CtrlFace {
 public:
  virtual ~CtrlFace() = default;

  // rfprm: pushes engine-side changes of the host parameters to the host.
  virtual void rfprm() = 0;
  // hostsr: asks the host for its sample rate and answers it.
  virtual double hostsr() = 0;
  // hostbs: asks the host for its block size and answers it.
  virtual int32_t hostbs() = 0;
  // msgs: the effect's message interface (none: the editor's messages go
  // nowhere).
  virtual CorePpwr* msgs() { return nullptr; }
};
