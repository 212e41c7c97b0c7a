#pragma once
// VstEditor: the effect's editor as the VST 2.4 host reaches it: the
// rectangle, open on the host's window, close, the idle pump and the key
// and knob-mode calls. The effect dispatches the host's editor calls to the
// editor it was given (none: the calls answer "no editor"); the skinned
// editor of the editor layer implements it and is made through the
// controller's editor maker, so this layer never includes editor headers.
#include <cstdint>

#include "engine/plugin/VstAbi.h"

class VstEditor {
 public:
  VstEditor() = default;
  virtual ~VstEditor() = default;
  VstEditor(const VstEditor&) = delete;
  VstEditor& operator=(const VstEditor&) = delete;

  // getRect: the editor's rectangle, valid until the next call (false: no
  // rectangle yet).
  virtual bool getRect(ERect** rect) = 0;
  // open: builds the editor's window as a child of the host's window (an
  // X11 window id on this platform); false leaves the editor closed.
  virtual bool open(void* window) = 0;
  // close: tears the window down; a closed editor ignores it.
  virtual void close() = 0;
  // idle: pumps the window's events and timers on the host's UI thread.
  virtual void idle() = 0;
  // onKeyDown / onKeyUp: a key the host passes on; true when it was used.
  virtual bool onKeyDown(int32_t /*character*/, int32_t /*virtualKey*/, int32_t /*modifiers*/) { return false; }
  virtual bool onKeyUp(int32_t /*character*/, int32_t /*virtualKey*/, int32_t /*modifiers*/) { return false; }
  // setKnobMode: the host's knob mode (0 circular, 1 relative circular,
  // 2 linear).
  virtual bool setKnobMode(int32_t /*mode*/) { return false; }
  // isOpen: whether a window is built.
  virtual bool isOpen() const = 0;
};
