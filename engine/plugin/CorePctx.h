#pragma once
// CorePctx: the plug-in context of one effect: decides the names under
// which the engine finds its configuration, makes or shares the engine
// object, adds the instances of a multi-instance set-up, opens the remote
// link, builds the skin model and the display interface and hands the
// skin's routing tables to the engine. Released with its last handle, in a
// fixed teardown order.
#include <cstdint>

#include "engine/documents/CoreFsys.h"
#include "engine/documents/CorePtcl.h"
#include "engine/plugin/CoreBlnk.h"
#include "engine/plugin/CoreCapi.h"
#include "engine/plugin/CoreEngn.h"
#include "engine/plugin/CoreEvtq.h"
#include "engine/skin/CoreSkin.h"
#include "engine/plugin/CoreTstp.h"
#include "engine/plugin/CtrlFace.h"
#include "engine/plugin/DsifFace.h"
#include "engine/plugin/PctxMake.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"

class CorePctx {
 public:
  // CorePctx: name A (the configuration folder; "0": none given), the
  // sample rate, name B (the configuration base name), an address inside
  // the engine library (null: this library), the effect, the exported
  // family's handle (or null) and the attach flag. Throws what the engine
  // throws.
  CorePctx(CoreStrg nameA, int32_t rate, CoreStrg nameB, const void* module, CtrlFace* effect, CoreCapi* handle,
           uint8_t attach, PctxMake make = {});
  ~CorePctx();
  CorePctx(const CorePctx&) = delete;
  CorePctx& operator=(const CorePctx&) = delete;

  // first: engine base name; second: engine folder.
  const CoreStrg& first() const noexcept { return first_; }
  const CoreStrg& second() const noexcept { return second_; }
  int32_t rate() const noexcept { return rate_; }

  // skin: a counted copy of the skin holder.
  CoreHndl<CoreSkin> skin() const { return skin_; }
  const CoreHndl<CoreEngn>& engine() const noexcept { return engine_; }
  // dsif: the display interface (empty without a display maker).
  const CoreHndl<DsifFace>& dsif() const noexcept { return dsif_; }
  const CoreHndl<CoreEvtq>& queue() const noexcept { return queue_; }
  // blink: the screen's blink clock (one on-off period of two seconds).
  const CoreHndl<CoreBlnk>& blink() const noexcept { return blink_; }
  const CoreHndl<CoreTstp>& stamp() const noexcept { return stamp_; }
  const CoreHndl<CorePool>& pool() const noexcept { return pool_; }
  const CoreHndl<CoreFsys>& fsys() const noexcept { return fsys_; }
  const CoreHndl<CorePtcl>& patches() const noexcept { return patches_; }

  bool noremote() const noexcept { return noremote_ != 0; }
  // fsysflag: a file-system-manager view is on (never: no engine setting
  // turns one on). ctxflag: the flag every display tick gets (clear, so
  // the display draws its pages).
  bool fsysflag() const noexcept { return fsysflag_ != 0; }
  bool ctxflag() const noexcept { return ctxflag_ != 0; }
  bool remoteup() const noexcept { return remoteup_ != 0; }
  bool remotemode() const noexcept { return remotemode_ != 0; }
  // shared: the engine came from the handle.
  bool shared() const noexcept { return shared_ != 0; }

 private:
  CoreStrg first_;
  CoreStrg second_;
  CoreHndl<CoreTstp> stamp_;
  CoreHndl<CoreEngn> engine_;
  CoreHndl<DsifFace> dsif_;
  CoreHndl<CoreEvtq> queue_;
  CoreHndl<CoreBlnk> blink_;
  CoreHndl<CoreSkin> skin_;
  CoreHndl<CorePool> pool_;
  CoreHndl<CoreFsys> fsys_;
  uint8_t noremote_ = 1;
  uint8_t fsysflag_ = 0;
  uint8_t ctxflag_ = 0;
  uint8_t remoteup_ = 0;
  uint8_t remotemode_ = 0;
  uint8_t shared_ = 0;
  int32_t rate_ = 0;
  CoreHndl<CorePtcl> patches_;
};
