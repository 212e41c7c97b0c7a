#pragma once
// CoreDirf: a direct processor over one envelope-follower module of an
// instance (number below 16): it reads the follower's output and resets it.
#include "engine/modulation/CoreEvfm.h"
#include "engine/plugin/CoreDiro.h"

class CoreDirf : public CoreDiro {
 public:
  bool bindp(int32_t inst, int32_t sub, CoreHndl<CoreEngn> engine) override;
  // 577: resets the follower's detector and buffers.
  void setvl(int32_t code, int32_t value) override;
  // 578: the follower's current output; 0.0 otherwise.
  double getvx(int32_t code) override;

 private:
  CoreHndl<CoreEvfm> evf_;
};
