/*
 * Holds one scope's settings and builds its channel records with it, so indexes 0 to 15 exist
 * before anything is filled in; each starts off, and copying is disabled.
 */
#pragma once
// CoreSkms: one meter scope: canvas, margins, colours and its sixteen
// channels (boxed).
#include <cstdint>

#include "engine/runtime/CoreBarr.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/skin/CoreSkmc.h"

struct CoreSkms {
  static constexpr uint32_t kChannels = 16;

  CoreSkms() { channels.resize(kChannels); }
  CoreSkms(const CoreSkms&) = delete;
  CoreSkms& operator=(const CoreSkms&) = delete;

  // Separate from the channels' own flags: a new scope has this and all sixteen at 0.
  uint8_t on = 0;
  int32_t minx = 0;
  int32_t miny = 0;
  int32_t maxx = 0;
  int32_t maxy = 0;
  uint8_t frames = 0;
  int32_t marginx = 0;
  int32_t marginy = 0;
  CoreStrg background{CoreStrg::Lent{}, ""};
  CoreStrg foreground{CoreStrg::Lent{}, ""};
  CoreStrg slope{CoreStrg::Lent{}, "0"};
  CoreStrg fillcolor{CoreStrg::Lent{}, "0"};
  CoreBarr<CoreSkmc> channels;
};
