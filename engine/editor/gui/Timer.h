#pragma once
// Timer: calls its target's `notify` with the timer message every
// period (milliseconds, at least 1), fired from the frame's idle when due
// on the frame's clock.
#include <cstdint>

#include "engine/editor/gui/RefObject.h"

namespace tvgui {

class Frame;

class Timer : public RefObject {
 public:
  Timer(RefObject* target, int32_t periodMs, Frame* frame, bool run = true);
  ~Timer() override;

  void start();
  void stop();
  bool isRunning() const { return running_; }
  int32_t getPeriod() const { return period_; }
  void setPeriod(int32_t ms);
  // fireIfDue: notifies the target when `now` reached the due time; the
  // next one is a period later (from now, when the idle came late).
  void fireIfDue(int64_t now);

 private:
  RefObject* target_;
  int32_t period_;
  Frame* frame_;
  bool running_ = false;
  int64_t due_ = 0;
};

}  // namespace tvgui
