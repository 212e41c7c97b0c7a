#pragma once
// CoreRtrc: the argument record of one routing-operation call (CoreRter),
// filled by the processing host: the input and output channel tables (the
// same table for in-place steps), how many channels each table holds, the
// frame count, the sample type and the step's channel count and parameters.
// Operations never touch a channel at or beyond a table's count, nor a null
// channel.
#include <cstdint>

#include "engine/processors/CoreRtsp.h"

struct CoreRtrc {
  void* const* a = nullptr;      // input table: channel pointers (double* or float*)
  void* const* b = nullptr;      // output table; may equal a
  int32_t frames = 0;
  uint8_t dbl = 1;               // samples are doubles when set, floats when clear
  int32_t c = 0;                 // the step's channel count
  const CoreRtsp* step = nullptr;
  int32_t achans = 0;            // channels held by table a
  int32_t bchans = 0;            // channels held by table b
};
