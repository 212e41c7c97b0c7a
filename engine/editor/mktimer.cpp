#include "engine/editor/mktimer.h"

TimerHolder mktimer(CoreSvup* hub, int32_t periodMs, tvgui::CFrame* frame) {
  // Made stopped; the creation's reference is the holder's, then started.
  TimerHolder t(new tvgui::CVSTGUITimer(hub, periodMs, frame, false), [](tvgui::CVSTGUITimer* p) {
    p->stop();
    p->forget();
  });
  t->start();
  return t;
}
