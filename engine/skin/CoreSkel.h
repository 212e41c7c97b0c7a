#pragma once
// CoreSkel: one line of an EVF scope: the envelope follower it draws, how it
// is smoothed and drawn, and its colours (texts as written).
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

struct CoreSkel {
  uint8_t on = 0;
  int32_t routing = -1;
  int32_t evf = -1;
  int32_t smooth = 0;
  int32_t linesize = 0;
  int32_t granularity = 1;
  CoreStrg linecolor{CoreStrg::Lent{}, "0"};
  CoreStrg fillcolor{CoreStrg::Lent{}, "0"};
  CoreStrg gradient{CoreStrg::Lent{}, "0"};
  CoreStrg middle{CoreStrg::Lent{}, ""};
  uint8_t reversed = 0;
  uint8_t fillreversed = 0;
  int32_t minmax = 0;
  int32_t groupsync = 0;
};
