#pragma once
// EditLater: the editor the library entry gives the controller. It holds
// what the controller shares with its editor (EditFace: the parameter-state
// table, the current-instance cell, the flag byte, the scope-feed table) and
// takes the host's editor calls; the skinned editor itself (CoreEdit: its
// tables, bitmaps, display panel, menus and message thread) is made at the
// first call that needs it (rectangle, open), so an effect whose editor is
// never shown never holds one. A close, idle or key before that has nothing
// to act on; the knob mode is the GUI layer's process-wide value and needs
// no editor. An editor that cannot be made answers as an editor
// without a rectangle or window, and is not tried again.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/panel/EditFace.h"
#include "engine/plugin/CorePctx.h"
#include "engine/plugin/CtrlFace.h"
#include "engine/plugin/VstEditor.h"
#include "engine/runtime/CoreHndl.h"

class CoreEdit;

class EditLater : public EditFace, public VstEditor {
 public:
  EditLater(CoreHndl<CorePctx> ctx, CtrlFace* effect);
  ~EditLater() override;

  // make: the editor maker the library entry installs in the controller.
  static CoreHndl<EditFace> make(const CoreHndl<CorePctx>& ctx, CtrlFace* effect);

  // VstEditor.
  bool getRect(ERect** rect) override;
  bool open(void* window) override;
  void close() override;
  void idle() override;
  bool onKeyDown(int32_t character, int32_t virtualKey, int32_t modifiers) override;
  bool onKeyUp(int32_t character, int32_t virtualKey, int32_t modifiers) override;
  bool setKnobMode(int32_t mode) override;
  bool isOpen() const override;

  // setfeeds: the scope-feed table, kept here and handed to the editor.
  void setfeeds(CoreHndl<feedtab> t) override;

  // made: the skinned editor once made (null before).
  CoreEdit* made() const noexcept { return edit_.load(std::memory_order_acquire); }

 private:
  // editor: the skinned editor, made on the first call (null when it could
  // not be made).
  CoreEdit* editor();

  CoreHndl<CorePctx> ctx_;
  CtrlFace* effect_;
  std::mutex making_;
  bool failed_ = false;       // under making_
  int32_t knob_ = -1;         // the host's knob mode, -1 until given; under making_
  CoreHndl<EditFace> held_;   // owns the editor; under making_
  std::atomic<CoreEdit*> edit_{nullptr};
};
