#pragma once
// ProcSimplefilter: the processor "simplefilter": a chain of parametric
// equaliser bands over the work channels. Every band holds one filter
// section (CoreFsec) per channel with per-sample coefficient smoothing and
// acts in series with the others.
//
// Constants (CONSTn, integer uses truncate): 1 frames (below 1 counts as 1),
// 2 band count (at most 8; 0 or below: none), 3 sections (channels) per
// band (at most the 6 work channels), 4 the sections' smoothing time in
// microseconds. A band or section count beyond its limit fails init.
// Band i (from 1) reads document i, section "CONTENT": TYPE (leading
// integer: the section kind, 0 when absent), FREQUENCY, GAIN, Q, LISTENING
// (';'-separated tables; absent: [0], "0": empty). Parameters 4(i-1) ..
// 4(i-1)+3 pick frequency, Q and gain (linear interpolation in the table)
// and listening (nearest entry; anything but 0 bypasses the band).
//
// State block use: priv0 the bank. Latency: the instance's gathering delay
// of frames - 1.
#include <cstdint>

#include "engine/processors/CoreMstb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"

class ProcSimplefilter {
 public:
  static constexpr int32_t kBands = 8;     // four parameters each in 32
  static constexpr int32_t kSections = 6;  // the work channels

  // Registry entry 32. def: a new definition for "simplefilter"; an empty
  // handle for any other name.
  static CoreHndl<CoreMdef> def(const char* name);

  static std::int32_t init(void* state);
  static void release(void* state, const CoreMdef* def);
  static void update(void* state, const CoreMdef* def, double amount, std::int32_t changed);
  static bool outputs(void* state, const CoreMdef* def);
  static void process(void* state, void* channels, std::int32_t frames, const CoreMdef* def);
};
