/*
 * Keeps a due time on the frame's clock and is registered with the frame between start and stop.
 */
#include "engine/editor/gui/Timer.h"

#include <algorithm>

#include "engine/editor/gui/Frame.h"

namespace tvgui {

Timer::Timer(RefObject* target, int32_t periodMs, Frame* frame, bool run)
    : target_(target), period_(std::max(1, periodMs)), frame_(frame) {
  if (run) start();
}

Timer::~Timer() { stop(); }

void Timer::start() {
  if (running_ || frame_ == nullptr) return;
  running_ = true;
  due_ = frame_->now() + period_;
  frame_->addTimer(this);
}

void Timer::stop() {
  if (!running_) return;
  running_ = false;
  frame_->removeTimer(this);
}

void Timer::setPeriod(int32_t ms) { period_ = std::max(1, ms); }

void Timer::fireIfDue(int64_t now) {
  if (!running_ || now < due_) return;
  due_ += period_;
  // Late calls drop the missed periods: with period 10 and due 100, a call at 135 sets 145, not
  // 110.
  if (due_ <= now) due_ = now + period_;
  if (target_ != nullptr) target_->notify(this, kMsgTimer);
}

}  // namespace tvgui
