#pragma once
// mktimer: make timer: the editor's refresh timer: a started layer timer
// that notifies `hub` every `periodMs` milliseconds (the layer's floor of
// 1 ms covers 0 and negative periods), fired from `frame`'s idle. The
// holder owns the timer; releasing it stops the timer and drops the
// reference.
#include <cstdint>
#include <memory>

#include "engine/editor/CoreSvup.h"
#include "engine/editor/gui/Frame.h"
#include "engine/editor/gui/Timer.h"

using TimerHolder = std::unique_ptr<tvgui::Timer, void (*)(tvgui::Timer*)>;

TimerHolder mktimer(CoreSvup* hub, int32_t periodMs, tvgui::Frame* frame);
