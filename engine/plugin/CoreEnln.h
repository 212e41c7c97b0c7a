#pragma once
// CoreEnln: the engine link of the front panel: the engine object and the
// index of the instance the panel addresses. Every typed call goes to the
// engine with the link's index as its selector (-1: all instances). Five
// codes mean something to the link itself: 305 (the index, selected only
// while the link is selectable), 443 (the selectable flag), 226 (after the
// read the link follows the instance list) and the commands 315 and 352
// (after which it addresses the last instance). The index and the flag are
// atomics: the controller, the display's batch thread and the editor share
// the link. Calls on a link without an engine give the neutral answer.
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
  // Codes the link answers or follows up itself.
  static constexpr int32_t kIndex = 305;       // 16-bit: the link's instance index
  static constexpr int32_t kCount = 306;       // 16-bit: instances the index may address
  static constexpr int32_t kSelectable = 443;  // bool: the selectable flag
  static constexpr int32_t kFollow = 226;      // bool: read, then the instance-list follow-up
  static constexpr int32_t kAdded = 315;       // command: afterwards the last instance
  static constexpr int32_t kRebuild = 352;     // command: the instance-list rebuild
  static constexpr int32_t kReady1 = 374;      // bool: with kReady2, the last instance...
  static constexpr int32_t kReady2 = 375;      // ...gets int kClear := 0
  static constexpr int32_t kClear = 88;        // int
  static constexpr int32_t kPending = 309;     // bool: a rebuild is pending

  // CoreEnln: the link starts selectable (index 0) when `selectable`, else
  // addressing all instances (index -1).
  CoreEnln(CoreHndl<CoreEngn> engine, bool selectable)
      : engine_(std::move(engine)), sel_(selectable ? 0 : -1), selectable_(selectable ? 1 : 0) {}
  CoreEnln(const CoreEnln&) = delete;
  CoreEnln& operator=(const CoreEnln&) = delete;

  CoreEngn* engine() const noexcept { return engine_.get(); }
  const CoreHndl<CoreEngn>& enginh() const noexcept { return engine_; }
  // sel: the instance index, the selector of every forwarded call.
  int16_t sel() const noexcept { return sel_.load(std::memory_order_acquire); }
  void setsel(int16_t s) noexcept { sel_.store(s, std::memory_order_release); }
  bool selectable() const noexcept { return selectable_.load(std::memory_order_acquire) != 0; }
  CoreSema& lock() noexcept { return lock_; }

  bool getbb(int32_t code, CoreCidx* ix);
  // setbb: 443 sets the selectable flag and the index (0 when selectable,
  // else -1) and is not sent.
  void setbb(int32_t code, bool value, CoreCidx* ix);
  int32_t getbi(int32_t code, CoreCidx* ix);
  void setbi(int32_t code, int32_t value, CoreCidx* ix);
  int32_t getbl(int32_t code, CoreCidx* ix);
  void setbl(int32_t code, int32_t value, CoreCidx* ix);
  // getbh: 305 answers the index without an engine call.
  int16_t getbh(int32_t code, CoreCidx* ix);
  // setbh: 305 selects instance max(v, 0), at most the engine's 306 - 1,
  // while the link is selectable; it is not sent.
  void setbh(int32_t code, int16_t value, CoreCidx* ix);
  double getbd(int32_t code, CoreCidx* ix);
  void setbd(int32_t code, double value, CoreCidx* ix);
  CoreStrg getbs(int32_t code, CoreCidx* ix);
  void setbs(int32_t code, CoreStrg text, CoreCidx* ix);
  void getab(int32_t code, CoreFtab<bool>* table);
  // setbv: forwards the command; after 315 or 352 the index moves to the
  // engine's last instance.
  void setbv(int32_t code, CoreCidx* ix);

 private:
  // follow: the instance-list follow-up after a read of 226.
  void follow();

  CoreHndl<CoreEngn> engine_;
  std::atomic<int16_t> sel_;
  std::atomic<uint8_t> selectable_;
  CoreSema lock_;
};

// engaddr: the remote address text of the link's engine; "0" for a local
// engine (every engine of this build is local).
CoreStrg engaddr(const CoreEnln& link);

// engbcast: under one reader slot of the engine lock, applies the follower
// type to every instance (not forced: an instance already of that type
// keeps its followers).
void engbcast(CoreEnln& link, int16_t type);
