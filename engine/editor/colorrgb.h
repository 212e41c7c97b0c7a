#pragma once
// colorrgb: the colour of a skin's colour text, a ";"-separated list of
// numbers: three or more give red, green and blue; the fourth is alpha only
// when there are exactly four, else alpha is 255; fewer than three give
// opaque black (so does "0", which lists no numbers). Each number is
// truncated toward zero and keeps its low 8 bits (300 gives 44, -1 gives
// 255); a number that is not finite counts as 0.
#include "engine/editor/gui/GuiTypes.h"
#include "engine/runtime/CoreStrg.h"

tvgui::Color colorrgb(const CoreStrg& text);
