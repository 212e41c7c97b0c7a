#pragma once
// CoreFlst: the display's list of edit fields: built by a page, touched by
// the pointer, fed the key events of the display's event queue and redrawn
// every tick. While a field is edited the list tells the editor, through
// the effect's message interface (message 100105), to send its keys to
// the display.
#include <cstdint>
#include <vector>

#include "engine/panel/CoreEfld.h"
#include "engine/plugin/CoreEvtq.h"
#include "engine/plugin/CorePpwr.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"

class CoreFlst {
 public:
  static constexpr int32_t kCapture = 100105;  // message: keys go to the display
  static constexpr int16_t kKeyEvent = 1;      // event kind of a key

  // CoreFlst: the screen, the display's event queue and the effect (null:
  // no messages are sent).
  CoreFlst(CoreHndl<CoreScrn> screen, CoreHndl<CoreEvtq> queue, CorePpwr* effect)
      : screen_(std::move(screen)), queue_(std::move(queue)), effect_(effect) {}
  ~CoreFlst() { clear(); }
  CoreFlst(const CoreFlst&) = delete;
  CoreFlst& operator=(const CoreFlst&) = delete;

  // build: n new fields in place of the old ones.
  void build(int16_t n);
  // field: the field at `index`, empty outside the list.
  CoreHndl<CoreEfld> field(int16_t index);
  // touch: a press at x, y starts editing the field it hits and ends every
  // other edit; (0, 0) means no press.
  void touch(int16_t x, int16_t y, bool pressed);
  // pumpk: takes the queued key events while capturing, feeds them to the
  // fields being edited and redraws every field.
  void pumpk();
  void clear();

  bool capture() const noexcept { return capture_ != 0; }
  int16_t current() const noexcept { return current_; }

 private:
  void sendc(uint8_t b);
  std::vector<CoreHndl<CoreEfld>> snapshot();

  int16_t count_ = 0;
  int16_t current_ = -1;
  uint8_t capture_ = 0;
  CoreHndl<CoreScrn> screen_;
  std::vector<CoreHndl<CoreEfld>> fields_;
  CoreSema lock_;
  CoreHndl<CoreEvtq> queue_;
  uint8_t msg_ = 0;
  CorePpwr* effect_;
};
