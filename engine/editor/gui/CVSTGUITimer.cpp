/*
 * Fires a periodic message from the frame's idle pass, so its timing is as coarse as those passes.
 */
#include "engine/editor/gui/CVSTGUITimer.h"

#include <algorithm>

#include "engine/editor/gui/CFrame.h"

namespace tvgui {

CVSTGUITimer::CVSTGUITimer(CBaseObject* target, int32_t periodMs, CFrame* frame, bool run)
    : target_(target), period_(std::max(1, periodMs)), frame_(frame) {
  if (run) start();
}

CVSTGUITimer::~CVSTGUITimer() { stop(); }

void CVSTGUITimer::start() {
  // A running timer thus has a frame, which lets stop() use frame_ unchecked.
  if (running_ || frame_ == nullptr) return;
  running_ = true;
  due_ = frame_->now() + period_;
  frame_->addTimer(this);
}

void CVSTGUITimer::stop() {
  if (!running_) return;
  running_ = false;
  frame_->removeTimer(this);
}

// due_ stays as it is, so the time already set still holds.
void CVSTGUITimer::setPeriod(int32_t ms) { period_ = std::max(1, ms); }

void CVSTGUITimer::fireIfDue(int64_t now) {
  if (!running_ || now < due_) return;
  due_ += period_;
  // Missed periods are skipped: with period 100 and due 1000, firing at 1030 sets 1100, but at
  // 1250 sets 1350.
  if (due_ <= now) due_ = now + period_;
  if (target_ != nullptr) target_->notify(this, kMsgTimer);
}

}  // namespace tvgui
