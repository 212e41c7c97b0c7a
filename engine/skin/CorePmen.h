#pragma once
// CorePmen: one entry of the host parameter map: a first text, the
// own-name flag and name, the unit label shown after the value, the target
// number (the engine control of a host slot in the forward table, the host
// slot of a control in the reverse table) and the default value reported
// for the parameter.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

struct CorePmen {
  CoreStrg first{CoreStrg::Lent{}, ""};
  uint8_t ownname = 0;
  CoreStrg name{CoreStrg::Lent{}, ""};
  CoreStrg label{CoreStrg::Lent{}, ""};
  int32_t target = 0;
  double value = 0.0;
};
