#include "engine/editor/CoreSvup.h"

#include "engine/runtime/CoreLock.h"

CoreSvup::~CoreSvup() {
  CoreLock guard(lock_);
  views_.clear();
}

void CoreSvup::regst(tvgui::View* view) {
  CoreLock guard(lock_);
  views_.push_back(view);
}

tvgui::MessageResult CoreSvup::notify(tvgui::RefObject* /*sender*/, const char* message) {
  if (message != tvgui::kMsgTimer) return tvgui::kMessageUnknown;
  // The count is read afresh at every step and the view invalidated outside
  // the lock, so an invalidation never runs under the hub's lock.
  for (std::size_t i = 0;; ++i) {
    tvgui::View* v = nullptr;
    {
      CoreLock guard(lock_);
      if (i >= views_.size()) break;
      v = views_[i];
    }
    if (v != nullptr) v->invalid();
  }
  return tvgui::kMessageNotified;
}
