#include "engine/core/CoreMidi.h"

void CoreMidi::learn(int32_t n, int32_t status, int32_t ctrl) {
  if (n < 1 || n > kSlots) return;
  midislot& s = slots_[n - 1];
  if (ctrl < 0) {
    s.learn = s.learn ? 0 : 1;
    return;
  }
  s.learn = 0;
  s.status = status;
  s.ctrl = ctrl < 127 ? ctrl : 127;
}
