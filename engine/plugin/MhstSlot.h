#pragma once
// MhstSlot: one buffer slot of the processing host. An owned slot keeps its
// own buffer (doubles, used as float storage in single precision) sized off
// the audio thread; a bound slot reads or writes the host's input or output
// channel array of the current block.
#include <cstdint>
#include <vector>

struct MhstSlot {
  enum Bind : uint8_t { kNone = 0, kInputs = 1, kOutputs = 2 };

  bool used = false;
  bool owned = true;
  bool pending = false;
  bool hostin = false;    // bound to, or standing for, the host's inputs
  Bind bound = kNone;     // which host array a slot that is not owned uses
  int32_t column = 0;
  int32_t index = -1;     // -1: the side-input copy
  int16_t channels = -1;  // channels asked of the slot, -1 unset

  std::vector<double> buf;   // channels x frames samples
  std::vector<void*> ptrs;   // channel pointers into buf
  int32_t frames = 0;        // frames per channel of buf
};
