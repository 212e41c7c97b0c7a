#include "engine/editor/mktimer.h"

TimerHolder mktimer(CoreSvup* hub, int32_t periodMs, tvgui::Frame* frame) {
  // Made stopped; the creation's reference is the holder's, then started.
  TimerHolder t(new tvgui::Timer(hub, periodMs, frame, false), [](tvgui::Timer* p) {
    p->stop();
    p->forget();
  });
  t->start();
  return t;
}
