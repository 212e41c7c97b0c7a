#pragma once
// CControl: a view with a value in [0, 1] that tells a listener when the
// user changes it (begin edit, value changed, end edit). Inside the frame's
// guarded section those calls are queued and run after it.
#include <atomic>
#include <cstdint>

#include "engine/editor/gui/CView.h"

namespace tvgui {

class CControl;

class IControlListener {
 public:
  virtual ~IControlListener() = default;
  virtual void valueChanged(CControl* control) = 0;
  virtual void controlBeginEdit(CControl* /*control*/) {}
  virtual void controlEndEdit(CControl* /*control*/) {}
};

class CControl : public CView {
 public:
  // Modifiers, process-wide (every control of every frame): a left click
  // with any key of the default-value modifier sets the default value (kControl
  // unless set); a drag or wheel turn with any key of the fine modifier moves
  // in fine steps (kShift unless set). Only the modifier keys count (kShift,
  // kControl, kAlt, kApple); a modifier without any of them switches its
  // behaviour off.
  static constexpr int32_t kModifierKeys = kShift | kControl | kAlt | kApple;
  static void setDefaultValueModifier(int32_t keys);
  static int32_t getDefaultValueModifier();
  static void setZoomModifier(int32_t keys);
  static int32_t getZoomModifier();
  // Fine steps are this fraction of the normal ones.
  static constexpr double kFineFactor = 0.1;
  // fineScale: kFineFactor when `buttons` hold the fine modifier, else 1.
  static double fineScale(int32_t buttons) { return (buttons & getZoomModifier()) != 0 ? kFineFactor : 1.0; }

  CControl(const CRect& size, IControlListener* listener = nullptr, int32_t tag = -1, CBitmap* background = nullptr);

  int32_t getTag() const { return tag_; }
  void setTag(int32_t t) { tag_ = t; }
  IControlListener* getListener() const { return listener_; }
  void setListener(IControlListener* l) { listener_ = l; }
  // setValue: clamped to [0, 1] (a value that is not a number reads as 0);
  // a change marks the control dirty.
  virtual void setValue(double v);
  double getValue() const { return value_; }
  void setDefaultValue(double v);
  double getDefaultValue() const { return default_; }
  void setWheelInc(double v) { wheelinc_ = v; }
  double getWheelInc() const { return wheelinc_; }

  // The listener calls (queued inside the frame's guarded section).
  virtual void valueChanged();
  virtual void beginEdit();
  virtual void endEdit();
  bool isEditing() const { return editing_ > 0; }

 protected:
  // checkDefaultValue: a left click with the default-value modifier sets
  // the default value (begin edit, change, end edit); true when it did.
  bool checkDefaultValue(int32_t buttons);
  // change: sets the value and tells the listener when it moved.
  void change(double v);

  int32_t tag_;
  IControlListener* listener_;
  // The value: listeners run after the frame's guarded section and may read
  // it while a refresh on another thread sets it under the draw lock.
  std::atomic<double> value_{0.0};
  double default_ = 0.5;
  double wheelinc_ = 0.1;
  int32_t editing_ = 0;
};

}  // namespace tvgui
