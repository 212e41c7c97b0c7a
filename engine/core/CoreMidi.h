#pragma once
// CoreMidi: the instance's MIDI learn table, in the least form the master
// configuration needs: eight learn slots, each a status byte, a controller
// number and a learn flag. The plug-in shell completes it (channel, value,
// the queue of MIDI events and their application).
//
// The table is filled while the instance is constructed; no locking.
#include <cstdint>

// midislot: one learn slot.
struct midislot {
  int32_t status = 176;  // status byte (control change on channel 1)
  int32_t ctrl = 127;    // controller number
  uint8_t learn = 0;     // the slot is waiting to learn a controller
};

class CoreMidi {
 public:
  static constexpr int32_t kSlots = 8;

  // learn: slot n (1..8) from a configured status and controller: a negative
  // controller toggles the learn flag and leaves the rest; otherwise the
  // learn flag is cleared, the status taken and the controller limited to
  // 127. Nothing for a slot number out of range.
  void learn(int32_t n, int32_t status, int32_t ctrl);
  // slot: slot n (1..8); null out of range.
  const midislot* slot(int32_t n) const { return n >= 1 && n <= kSlots ? &slots_[n - 1] : nullptr; }

 private:
  midislot slots_[kSlots];
};
