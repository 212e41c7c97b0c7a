#pragma once
// CoreSkxe: one external input of an XY scope, with its optional envelope
// follower part.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

struct CoreSkxe {
  uint8_t on = 0;
  int32_t routing = -1;
  int32_t external = -1;
  int32_t linesize = 0;
  int32_t smooth = 1;
  CoreStrg linecolor{CoreStrg::Lent{}, "0"};
  CoreStrg fillcolor{CoreStrg::Lent{}, "0"};
  uint8_t fillreversed = 0;
  uint8_t evfon = 0;           // has an EVF part
  int32_t evfrouting = -1;
  int32_t evf = -1;
  CoreStrg evflinecolor{CoreStrg::Lent{}, "0"};
  CoreStrg evffillcolor{CoreStrg::Lent{}, "0"};
  int32_t evflinesize = 0;
  CoreStrg middle{CoreStrg::Lent{}, ""};
  CoreStrg gradient{CoreStrg::Lent{}, "0"};
  CoreStrg evfgradient{CoreStrg::Lent{}, "0"};
};
