#pragma once
// CoreEnst: one entry of the engine object's instance list: the instance, its
// call thread, the processing host's record for it (routing steps and mixer
// delay) and its registration flags.
#include <cstdint>
#include <memory>

#include "engine/core/InstanceApi.h"
#include "engine/plugin/MhstLink.h"
#include "engine/remote/CoreTprc.h"

class CoreEnst {
 public:
  std::shared_ptr<InstanceApi> inst;
  std::unique_ptr<CoreTprc> caller;  // the instance's call thread; ends before the instance goes
  MhstLink link;        // the host's nodes point at it: dropped only after a reset
  uint8_t busflag = 0;  // bool setting 284
  uint8_t plughost = 0; // the plug-in host instance
  int32_t index = 0;    // list index at registration
};
