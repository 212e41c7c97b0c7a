#pragma once
// CtlTable: what a control link needs of its program's control table: how
// many controls it holds and setting one of them from a normalised value. The
// program implements it over its own table of controls.
#include <cstdint>

class CtlTable {
 public:
  // count: the number of controls in the table.
  virtual int32_t count() const noexcept = 0;
  // trynm: try set normalised: sets control i (0-based, below count()) from
  // the normalised value x in 0..1 by one attempt at the control's lock (a
  // control step on the audio path never waits); with `publish` the change
  // also reaches the control's source slot. False, and nothing changed, when
  // the lock is held.
  virtual bool trynm(int32_t i, double x, bool publish) = 0;

 protected:
  ~CtlTable() = default;
};
