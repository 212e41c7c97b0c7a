#pragma once
// PctxMake: the makers a plug-in context builds its engine object, skin
// model and display interface with, and the remote connection it opens.
// Without makers a context has the real engine and skin, no remote server
// and no display; the library entry passes the front panel's display
// maker, tests pass their own. The effect makes its controller with the
// controller maker kept beside them.
#include <cstdint>
#include <functional>

#include "engine/documents/CoreFsys.h"
#include "engine/plugin/CoreBlnk.h"
#include "engine/plugin/CoreCapi.h"
#include "engine/plugin/CoreEngn.h"
#include "engine/plugin/CoreEvtq.h"
#include "engine/plugin/CorePpwr.h"
#include "engine/plugin/CtrlBase.h"
#include "engine/plugin/CtrlFace.h"
#include "engine/plugin/DsifFace.h"
#include "engine/skin/CoreSkin.h"
#include "engine/plugin/CoreTstp.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreShrp.h"
#include "engine/runtime/CoreStrg.h"

// PctxEngine: what an engine object is made from.
struct PctxEngine {
  CoreHndl<CorePool> pool;
  CoreStrg folder;             // configuration folder (the context's second name)
  int32_t rate = 0;            // sample rate
  CoreHndl<CoreTstp> stamp;    // time record
  CoreStrg name;               // configuration base name (the context's first name)
  CoreHndl<CoreFsys> fsys;     // file-system manager (may be empty)
  CoreStrg server{"0"};        // server text
  CoreHndl<CoreShrp> shared;   // shared-resource holder
};

// PctxRemote: the remote engine a context connects to.
struct PctxRemote {
  CoreStrg address;  // text 360
  int32_t port = 0;  // integer value of text 361
  CoreStrg folder;   // folder of text 359 (backslashes turned into '/')
  CoreStrg file;     // file name of text 359, extension kept
  uint8_t mode = 0;  // bool 379
};

// DsifArgs: what a display interface is made from.
struct DsifArgs {
  CoreHndl<CoreEngn> engine;
  CoreHndl<CoreEvtq> queue;    // input events from the editor
  CoreHndl<CoreBlnk> blink;    // the screen's blink clock
  CoreHndl<CoreSkin> skin;
  CtrlFace* effect = nullptr;  // the effect (may be null)
  CorePpwr* messages = nullptr;  // the effect's message interface (may be null)
  CapiCall* callback = nullptr;  // the exported family's callback field (may be null)
  int64_t context = 0;         // its context (0: no callback)
  bool active = true;          // the context owns its engine and is not evaluate-only
  bool follow = false;         // after a state load the link follows the last instance
  bool batch = true;           // the batch thread starts (tests may step it themselves)
};

struct PctxMake {
  // engine: makes the engine object (the real one when empty).
  std::function<CoreHndl<CoreEngn>(const PctxEngine&)> engine;
  // skin: makes the skin model (the engine's own skin model when empty).
  std::function<CoreHndl<CoreSkin>(SkinArgs)> skin;
  // remote: connects the engine to a remote engine; true when it is up
  // (the engine's own connection with handshake when empty).
  std::function<bool(CoreEngn&, const PctxRemote&)> remote;
  // display: makes the display interface (none when empty).
  std::function<CoreHndl<DsifFace>(const DsifArgs&)> display;
  // control: makes the effect's controller (none when empty).
  std::function<CoreHndl<CtrlBase>(const CtrlArgs&)> control;
};

// pctxeng: the real engine object: instances of the engine library made
// from the configuration folder and name, one per instance number.
CoreHndl<CoreEngn> pctxeng(const PctxEngine& args);
