#pragma once
// CoreDire: a direct processor over one module instance of an instance's
// program (bound by module slot).
#include "engine/plugin/CoreDiro.h"
#include "engine/processors/CoreMins.h"

class CoreDire : public CoreDiro {
 public:
  bool bindp(int32_t inst, int32_t sub, CoreHndl<CoreEngn> engine) override;
  void prd64(double** in, double** out, int32_t frames) noexcept override;
  void prd32(float** in, float** out, int32_t frames) noexcept override;
  // 572: the module's direct block (control period, frames).
  void setvl(int32_t code, int32_t value) override;
  // 573: the module's latency in frames; -1 for other codes.
  int32_t getvl(int32_t code) override;

 private:
  CoreHndl<CoreMins> mod_;
};
