#pragma once
// CoreEnva: the argument record of an envelope kind (CoreEnve): what a RAW
// element node or a RAWFUN module hands the kind's function. The caller owns
// and fills it; the kinds only read it.
#include <cstdint>

struct CoreEnva {
  double a = 0.0;               // input A mapped to 0..1
  double b = 0.0;               // input B mapped to 0..1
  const double* inc = nullptr;  // first input array (not owned), or null
  const double* ind = nullptr;  // second input array (not owned), or null
  int32_t lenc = 0;             // values behind `inc`; none are read when <= 0
  int32_t lend = 0;             // values behind `ind`
  double value = 0.0;           // the caller's current (last) result
  double srate = 0.0;           // program sample rate in Hz
  double period = 0.0;          // control period in samples (RAWFUN only)
  uint8_t unbound = 0;          // 1: the result is not clamped to -1..+1
};
