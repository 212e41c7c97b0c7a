#pragma once
// CoreCtrl: the controller of one effect in its least form: a thread that
// runs, pass by pass, the display step (every third pass: one tick of the
// context's display, when it has one), the effect's automation refresh
// and, every 20 passes, the refresh of the host block size (294) and
// sample rate (66) and of the cached flags 255 and 335. Before the display
// step a pass posts the oldest request the display queued. A pass is
// skipped, never delayed, while another thread holds the tick lock. Between passes the thread sleeps the period of 32-bit
// setting 65 (microseconds).
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/plugin/CoreEnln.h"
#include "engine/plugin/CoreEvtq.h"
#include "engine/plugin/CorePmap.h"
#include "engine/plugin/CtrlFace.h"
#include "engine/plugin/DsifFace.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreTthh.h"

class CorePctx;

class CoreCtrl : public CoreTthh {
 public:
  // Passes between two refreshes; display step every kDisplay passes.
  static constexpr int32_t kRefresh = 20;
  static constexpr int32_t kDisplay = 3;
  // Sleep between passes when setting 65 gives no usable period (ms).
  static constexpr int32_t kDefaultSleep = 10;

  // CoreCtrl: the controller of `effect` over the plug-in context; flag 0
  // starts the thread, 1 leaves it to `start`.
  CoreCtrl(CtrlFace* effect, CoreHndl<CorePctx> ctx, uint8_t flag);
  ~CoreCtrl() override;

  // close: stops the thread (a pass in progress ends first) and drops the
  // links to the engine and the effect. Idempotent.
  void close();
  // start: starts a deferred thread (flag 1); nothing otherwise.
  void start();

  // pass: one pass of the loop (the thread runs it; tests may call it on a
  // controller whose thread was not started).
  void pass();

  // prmev: echo of a host parameter change: when bool 338 was set at
  // construction, queues a value event (kind 4) for the slot's control.
  void prmev(int32_t slot, double value);

  // chunkset: hands a chosen text and its popup slot to the display's slot
  // loader; its answer (false without a display).
  bool chunkset(const CoreStrg& text, uint32_t slot);

  void busyinc();
  void busydec();
  int32_t busy();

  // tick lock: held for a whole pass; the effect takes it while it applies
  // a state chunk.
  CoreSema& lock() noexcept { return tick_; }

  const CoreHndl<CorePctx>& pctx() const noexcept { return ctx_; }
  const CoreHndl<DsifFace>& dsif() const noexcept { return dsif_; }
  const CoreHndl<CoreEnln>& link() const noexcept { return link_; }
  const CoreHndl<CoreEvtq>& queue() const noexcept { return queue_; }

  // Flags cached by the refresh: bool 255 (four-channel engine input) and
  // bool 335 (limit host inputs to two).
  bool cache255() const noexcept { return c255_.load(std::memory_order_relaxed) != 0; }
  bool cache335() const noexcept { return c335_.load(std::memory_order_relaxed) != 0; }
  // Passes run and refreshes run so far.
  int32_t passes() const noexcept { return passes_.load(); }
  int32_t refreshes() const noexcept { return refreshes_.load(); }
  bool opened() const noexcept { return open_.load() != 0; }
  bool deferred() const noexcept { return deferred_ != 0; }

  // Chunk-file flag: set by the effect at open.
  uint8_t chunkfile = 0;

  void run() override;

 private:
  void refresh();

  std::atomic<CtrlFace*> effect_;
  CoreHndl<CorePctx> ctx_;
  CoreHndl<DsifFace> dsif_;
  CoreHndl<CoreEnln> link_;
  CoreHndl<CoreEvtq> queue_;
  CoreHndl<CorePmap> pmap_;
  CoreSema tick_;
  CoreSema countlock_;
  int32_t busy_ = 0;
  int32_t dcount_ = kDisplay;
  int32_t rcount_ = kRefresh;
  int32_t sleep_ = kDefaultSleep;
  uint8_t deferred_;
  uint8_t echo_ = 0;  // bool 338 at construction
  uint8_t ctxflag_ = 0;  // the context's bool 298, passed to every display tick
  bool failed_ = false;  // a pass failed (logged once)
  std::atomic<uint8_t> open_{1};
  std::atomic<uint8_t> c255_{0};
  std::atomic<uint8_t> c335_{1};
  std::atomic<int32_t> passes_{0};
  std::atomic<int32_t> refreshes_{0};
};
