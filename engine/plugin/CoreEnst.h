#pragma once
// CoreEnst: one entry of the engine object's instance list: the instance, its
// state text waiting to be handed over, its routing steps (with their own
// lock) and its registration flags.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/InstanceApi.h"
#include "engine/plugin/CoreRstp.h"
#include "engine/remote/CoreTprc.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

class CoreEnst {
 public:
  std::shared_ptr<InstanceApi> inst;
  std::unique_ptr<CoreTprc> caller;  // the instance's call thread; ends before the instance goes
  CoreStrg pending{"0"};
  std::vector<CoreRstp> steps;  // rebuilt whole by each registration
  CoreSema steplock;            // held only while steps change or one is read
  uint8_t busflag = 0;          // bool setting 284
  uint8_t plughost = 0;         // the plug-in host instance
  int32_t index = 0;            // list index at registration
};
