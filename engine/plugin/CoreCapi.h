#pragma once
// CoreCapi: the handle of the exported C family, as the plug-in context and
// the effect read it: the names and sample rate an effect made behind the
// handle starts from, the engine it shares, the controller and effect behind
// it, and the display callback. The handle does not own the effect.
#include <cstdint>

#include "engine/plugin/CoreEngn.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

class CoreCtrl;
class CoreTvlg;

// CapiCall: the display callback: (callback context, event number).
using CapiCall = bool (*)(int64_t context, int32_t event);

struct CoreCapi {
  CoreStrg folder{"0"};       // engine folder ("0": none)
  CoreStrg base{"0"};         // engine base name ("0": none)
  CoreStrg third{"0"};        // skin file override ("0": none)
  int32_t rate = 0;           // sample rate (0: none)
  int32_t block = 0;          // block size
  CoreHndl<CoreEngn> engine;  // the engine every forwarded call goes to
  CoreCtrl* ctrl = nullptr;   // controller of the effect behind the handle
  uint64_t reserved = 0;
  CoreTvlg* effect = nullptr;  // effect made behind the handle
  int64_t context = 0;         // first argument of the callback; 0 disables it
  CapiCall callback = nullptr;
};
