#pragma once
// CorePvew: a parameter view: one labelled value of the display, a number
// within a range or one text out of a list of steps, drawn as its value
// text followed by its label. Linked to a program control (settings 187,
// 188 and 190 at the control's number), it writes its position back as a
// bipolar value, follows the control's value and can be dragged with the
// pointer. Nothing it writes to the engine is ever non-finite: an empty
// range (maximum = minimum) has position 0 and its minimum as value.
#include <cstdint>
#include <vector>

#include "engine/panel/CoreScrn.h"
#include "engine/plugin/CoreEnln.h"
#include "engine/plugin/CorePpwr.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

class CorePvew {
 public:
  static constexpr int32_t kSecond = 187;  // bool: control's second value slot
  static constexpr int32_t kRead = 188;    // double: control value (bipolar)
  static constexpr int32_t kWrite = 190;   // double: control value (bipolar)
  static constexpr int16_t kDualControl = 2;

  CorePvew(CoreHndl<CoreScrn> screen, CoreHndl<CoreEnln> link, CorePpwr* effect)
      : screen_(std::move(screen)), link_(std::move(link)), effect_(effect) {}
  CorePvew(const CorePvew&) = delete;
  CorePvew& operator=(const CorePvew&) = delete;

  // setup: place, width, label, integer flag and decimals (negative:
  // automatic); shows nothing until given a range or steps.
  void setup(int16_t x, int16_t y, int16_t width, const CoreStrg& label, bool integer, int16_t decimals);
  // setrg: range and value (a dual view keeps them as its range part).
  void setrg(double minimum, double maximum, double value);
  void setvl(double value) { setrg(min_, max_, value); }
  double getvl() const noexcept { return value_; }
  // setst: appends step texts (value and position 0 when the first is
  // added), then selects step `index`.
  void setst(int32_t n, const CoreStrg* texts, int32_t index);
  // setix: selects step `index`: value and position its centre.
  void setix(int32_t index);
  // setsr: a dual view of steps and a range; `stepslast` leaves it showing
  // its step.
  void setsr(int32_t n, const CoreStrg* texts, double minimum, double maximum, bool stepslast, int32_t index,
             double value);
  // stepi: the current step (0 with a range or no steps).
  int32_t stepi() const noexcept;
  // stptx: a copy of step text `index`, empty outside the steps.
  CoreStrg stptx(int32_t index);
  // linkp: links to control `index` (negative: unlinks), writing the
  // position when `write`.
  void linkp(int16_t index, bool write);
  // publs: publishes the view as the selected one.
  void publs(bool flag);
  // refsh: follows the engine (or, while touched, the pointer) once.
  void refsh();
  // drawv: draws the view in `area` (negative: its own area).
  void drawv(int16_t area);
  // chngd: true once per change of the value (a NaN always differs).
  bool chngd() noexcept;
  void ackvl() noexcept { ack_ = value_; }
  bool hasvl() const noexcept { return range_ != 0 || (dual_ != 0 && shown_ != 0); }

  // touch: starts a drag from the pointer's current position.
  void touch();
  void untouch() noexcept { touched_ = 0; }
  bool touched() const noexcept { return touched_ != 0; }
  bool linked() const noexcept { return linked_ != 0; }
  int16_t param() const noexcept { return param_; }
  int16_t x() const noexcept { return x_; }
  int16_t y() const noexcept { return y_; }
  int16_t width() const noexcept { return width_; }
  double position() const noexcept { return pos_; }

 private:
  // send: setting 190 at control `k` := the bipolar form of position u.
  void send(int16_t k, double u);
  // readu: the unipolar position of control `k` (setting 188).
  double readu(int16_t k);
  int32_t nsteps();

  CoreStrg label_;
  int32_t px_ = 0, py_ = 0;
  int16_t x_ = 0, y_ = 0, width_ = 0;
  int16_t area_ = 0;
  int16_t decimals_ = -1;
  int16_t param_ = -1;
  int16_t param2_ = -1;
  double min_ = 0.0, max_ = 0.0, value_ = 0.0;
  double pos_ = 0.0, pos2_ = 0.0, ack_ = 0.0;
  uint8_t touched_ = 0;
  uint8_t range_ = 0;
  uint8_t dual_ = 0;
  uint8_t linked_ = 0;
  uint8_t shown_ = 0;
  uint8_t integer_ = 0;
  std::vector<CoreStrg> steps_;
  CoreSema steplock_;
  CoreHndl<CoreScrn> screen_;
  CoreHndl<CoreEnln> link_;
  CorePpwr* effect_;
};
