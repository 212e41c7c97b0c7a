/*
 * Passes a click on the digit to its text entry and reports it handled when that entry could open.
 */
#include "engine/editor/CoreTcmb.h"

#include "engine/editor/CoreTcte.h"

CoreTcmb::~CoreTcmb() = default;

void CoreTcmb::sette(const CoreHndl<CoreTcte>& entry) { entry_ = entry; }

tvgui::MouseResult CoreTcmb::onMouseDown(tvgui::Point&, const int32_t&) {
  return entry_.valid() && entry_->opnte() ? tvgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents : tvgui::kMouseEventNotHandled;
}
