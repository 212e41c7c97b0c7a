#pragma once
// CoreSvup: scope view update hub: the target of the editor's refresh timer.
// Each timer message invalidates every registered scope view once, so the
// frame redraws them on the UI thread. The hub refers to the views without
// holding them: it must not outlive them (the editor releases the timer,
// then the hub, then its views).
#include <vector>

#include "engine/editor/gui/RefObject.h"
#include "engine/editor/gui/View.h"
#include "engine/runtime/CoreSema.h"

class CoreSvup : public tvgui::RefObject {
 public:
  CoreSvup() = default;
  ~CoreSvup() override;

  // regst: register: appends a view under the hub's lock.
  void regst(tvgui::View* view);
  // notify: for the timer message (compared by address) every registered
  // view is invalidated, each fetched under the lock and invalidated outside
  // it, and kMessageNotified returned; any other message does nothing and
  // returns kMessageUnknown.
  tvgui::MessageResult notify(tvgui::RefObject* sender, const char* message) override;

 private:
  std::vector<tvgui::View*> views_;
  CoreSema lock_;
};
