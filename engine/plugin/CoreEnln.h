#pragma once
// CoreEnln: the engine link shared by the effect, the controller, the
// display interface and the editor: the engine object, the instance selector
// the link's typed calls carry, and the link's lock. A negative selector
// addresses all instances. Calls on a link without an engine give the
// neutral answer.
#include <atomic>
#include <cstdint>

#include "engine/core/CoreCidx.h"
#include "engine/core/CoreFtab.h"
#include "engine/plugin/CoreEngn.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

class CoreEnln {
 public:
  CoreEnln(CoreHndl<CoreEngn> engine, int16_t sel) : engine_(std::move(engine)), sel_(sel) {}
  CoreEnln(const CoreEnln&) = delete;
  CoreEnln& operator=(const CoreEnln&) = delete;

  CoreEngn* engine() const noexcept { return engine_.get(); }
  const CoreHndl<CoreEngn>& enginh() const noexcept { return engine_; }
  int16_t sel() const noexcept { return sel_.load(std::memory_order_acquire); }
  void setsel(int16_t s) noexcept { sel_.store(s, std::memory_order_release); }
  CoreSema& lock() noexcept { return lock_; }

  bool getbb(int32_t code, CoreCidx* ix);
  void setbb(int32_t code, bool value, CoreCidx* ix);
  int32_t getbi(int32_t code, CoreCidx* ix);
  void setbi(int32_t code, int32_t value, CoreCidx* ix);
  int32_t getbl(int32_t code, CoreCidx* ix);
  void setbl(int32_t code, int32_t value, CoreCidx* ix);
  int16_t getbh(int32_t code, CoreCidx* ix);
  void setbh(int32_t code, int16_t value, CoreCidx* ix);
  double getbd(int32_t code, CoreCidx* ix);
  void setbd(int32_t code, double value, CoreCidx* ix);
  CoreStrg getbs(int32_t code, CoreCidx* ix);
  void setbs(int32_t code, CoreStrg text, CoreCidx* ix);
  void getab(int32_t code, CoreFtab<bool>* table);
  // setbv: forwards the command; after 315 or 352 the selector moves to the
  // engine's last instance.
  void setbv(int32_t code, CoreCidx* ix);

 private:
  CoreHndl<CoreEngn> engine_;
  std::atomic<int16_t> sel_;
  CoreSema lock_;
};
