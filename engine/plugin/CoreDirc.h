#pragma once
// CoreDirc: a direct processor over a consecutive range of module slots of
// an instance's program, run in order, each from in to out.
#include <vector>

#include "engine/plugin/CoreDiro.h"
#include "engine/processors/CoreMins.h"

class CoreDirc : public CoreDiro {
 public:
  bool bindp(int32_t inst, int32_t sub, CoreHndl<CoreEngn> engine) override;
  void prd64(double** in, double** out, int32_t frames) noexcept override;
  void prd32(float** in, float** out, int32_t frames) noexcept override;
  void setvl(int32_t code, int32_t value) override;
  // 573: the sum of the modules' latencies (0 with none); -1 otherwise.
  int32_t getvl(int32_t code) override;
  void setrg(int32_t first, int32_t last) override;

 private:
  std::vector<CoreHndl<CoreMins>> mods_;
  int32_t first_ = 0, last_ = -1;
  int32_t count_ = 0;
};
