#pragma once
// MhstLink: what one instance entry keeps for the processing host: its
// routing steps (rebuilt whole by CoreMhst::route) and its mixer delay record.
// The entry owns it; the host's nodes point at it, so an entry is dropped only
// after the host graph was reset or rebuilt without it.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/dsp/CoreDlym.h"
#include "engine/processors/CoreRter.h"
#include "engine/processors/CoreRtsp.h"

struct MhstSlot;

struct MhstLink {
  // Step: one routing step: its operation, the index a of the node of the
  // previous stage it reads from, its parameters, and the slot bound to it
  // by CoreMhst::resol (null when a names no node: the step is skipped).
  struct Step {
    CoreRter::Op* op = nullptr;
    int32_t a = 0;
    CoreRtsp prm;
    MhstSlot* source = nullptr;
  };
  // Delay: the mixer delay record: channels delayed, active once a latency
  // was given, and its delay set (replaced whole when it must grow).
  struct Delay {
    int32_t channels = 2;
    bool active = false;
    std::unique_ptr<CoreDlym> set;
  };

  std::vector<Step> steps;
  Delay delay;
};
