#pragma once
// AudioCases: the programs and host block patterns the audio-path tests run
// through an engine instance, and the naive reference of each program.
#include <string>
#include <vector>

#include "tests/core/AudioRig.h"

enum class Prog { Gain, Delay, Impulse, TwoTaps, Long, LongParted };

struct ProgCase {
  const char* label;
  Prog prog;
};

inline const std::vector<ProgCase>& progCases() {
  static const std::vector<ProgCase> c = {
      {"gain-only", Prog::Gain},     {"delay-only", Prog::Delay}, {"impulse", Prog::Impulse},
      {"two taps", Prog::TwoTaps},   {"4k kernel", Prog::Long},   {"4k kernel partitioned", Prog::LongParted},
  };
  return c;
}

struct BlockCase {
  const char* label;
  std::vector<int32_t> sizes;
};

// Host blocks: 64, 4096, 1/1000/37 alternating, one above the DSP buffer
// (512 in these tests).
inline const std::vector<BlockCase>& blockCases() {
  static const std::vector<BlockCase> c = {
      {"64", {64}}, {"4096", {4096}}, {"1/1000/37", {1, 1000, 37}}, {"600", {600}},
  };
  return c;
}

inline std::vector<double> progKernel(Prog p) {
  switch (p) {
    case Prog::Impulse:
      return {1.0};
    case Prog::TwoTaps:
      return {0.5, 0.0, 0.0, -0.25};
    case Prog::Long:
    case Prog::LongParted: {
      std::vector<double> k = noise(4096, 7);
      for (std::size_t i = 0; i < k.size(); ++i) k[i] *= std::exp(-static_cast<double>(i) / 600.0);
      return k;
    }
    default:
      return {};
  }
}

// install: the program on the rig's instance (kernels played by the direct
// slot, the long one by the block transform or the partitioned transform
// with 64-sample blocks).
inline void install(AudioRig& rig, Prog p) {
  switch (p) {
    case Prog::Gain:
      rig.gainonly(0.5, -2.0);
      break;
    case Prog::Delay:
      rig.delayonly(37, 1.0, 0.5);
      break;
    case Prog::Long:
      rig.kernel(progKernel(p), 9, 64);
      break;
    case Prog::LongParted:
      rig.kernel(progKernel(p), 10, 64);
      break;
    default:
      rig.kernel(progKernel(p), 0, 1);
      break;
  }
}

// reference: both output channels of the program for input x (left) and -x
// (right), without the instance's latency.
inline std::vector<std::vector<double>> reference(Prog p, const std::vector<double>& x) {
  std::vector<double> nx(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) nx[i] = -x[i];
  switch (p) {
    case Prog::Gain:
      return {delayed(x, 0, 0.5), delayed(nx, 0, -2.0)};
    case Prog::Delay:
      return {delayed(x, 37, 1.0), delayed(nx, 37, 0.5)};
    default: {
      const std::vector<double> k = progKernel(p);
      std::vector<double> kr(k);
      for (double& v : kr) v *= 0.5;
      return {naive::conv(x, k), naive::conv(nx, kr)};
    }
  }
}
