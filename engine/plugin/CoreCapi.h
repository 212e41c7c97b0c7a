#pragma once
// CoreCapi: the handle of the exported C family, as the plug-in context and
// the effect read it: the names and sample rate an effect made behind the
// handle starts from, the engine it shares, the controller and effect behind
// it, and the display callback. Its calls answer the family's special codes
// and forward every other code to the engine (all instances). Calls lacking
// the engine, controller or effect they need answer zero, false or the empty
// text.
#include <cstdint>
#include <functional>

#include "engine/plugin/CoreEngn.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

class CtrlBase;
struct CtrlArgs;
class CoreTvlg;
class DsifFace;
struct DsifArgs;

// CapiCall: the display callback: (callback context, event number).
using CapiCall = bool (*)(int64_t context, int32_t event);

struct CoreCapi {
  CoreCapi() = default;
  CoreCapi(const CoreCapi&) = delete;
  CoreCapi& operator=(const CoreCapi&) = delete;
  // Teardown: texts back to "0", numbers and pointers to zero, the engine
  // released. An effect still held is destroyed first, so its controller
  // stops calling the callback before the handle goes.
  ~CoreCapi();

  bool getbb(int32_t code, int32_t index, int32_t sub);
  void setbb(bool value, int32_t code, int32_t index, int32_t sub);
  CoreStrg getbs(int32_t code, int32_t index, int32_t sub);
  void setbs(const char* text, int32_t code, int32_t index, int32_t sub);
  int32_t getbi(int32_t code, int32_t index, int32_t sub);
  void setbi(int32_t value, int32_t code, int32_t index, int32_t sub);
  double getbd(int32_t code, int32_t index, int32_t sub);
  void setbd(double value, int32_t code, int32_t index, int32_t sub);
  int32_t getbl(int32_t code, int32_t index, int32_t sub);
  void setbl(int32_t value, int32_t code, int32_t index, int32_t sub);
  int16_t getbh(int32_t code, int32_t index, int32_t sub);
  void setbh(int16_t value, int32_t code, int32_t index, int32_t sub);
  void setbv(int32_t code, int32_t index, int32_t sub);

  // make / drop: create the effect behind the handle (false when one is
  // held) and destroy it (false when none is held).
  bool make();
  bool drop();

  CoreStrg folder{"0"};       // engine folder ("0": none)
  CoreStrg base{"0"};         // engine base name ("0": none)
  CoreStrg third{"0"};        // skin file override ("0": none)
  int32_t rate = 0;           // sample rate (0: none)
  int32_t block = 0;          // block size
  CoreHndl<CoreEngn> engine;  // the engine every forwarded call goes to
  CtrlBase* ctrl = nullptr;   // controller of the effect behind the handle
  uint64_t reserved = 0;
  CoreTvlg* effect = nullptr;  // effect made behind the handle
  int64_t context = 0;         // first argument of the callback; 0 disables it
  CapiCall callback = nullptr;
  // display: the display maker an effect made behind the handle gets
  // (none when empty).
  std::function<CoreHndl<DsifFace>(const DsifArgs&)> display;
  // control: the controller maker it gets (no controller when empty).
  std::function<CoreHndl<CtrlBase>(const CtrlArgs&)> control;
};
