#pragma once
// CtrlBase: what the effect, the plug-in context and the exported family
// reach of an effect's controller: the editor-open count, the tick mode,
// the parameter-change event, the tick lock, the two flags cached for the
// audio entries, the effect's chunk holder with its slot-load flag, the
// deferred start and `close`. The front panel's controller implements it;
// the effect makes it through the controller maker it is given (none
// without one, and then the effect runs with the cached flags' defaults).
#include <atomic>
#include <cstdint>

#include "engine/plugin/CoreChnk.h"
#include "engine/plugin/DsifFace.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/LockRank.h"
#include "engine/runtime/CoreStrg.h"

class CorePctx;
class CtrlFace;
class VstEditor;

// CtrlArgs: what a controller is made from.
struct CtrlArgs {
  CtrlFace* effect = nullptr;  // the effect (may be null)
  CoreHndl<CorePctx> ctx;      // the plug-in context
  uint8_t nothread = 0;        // 1: the thread waits for `start`
};

class CtrlBase {
 public:
  explicit CtrlBase(CoreHndl<CorePctx> ctx);
  virtual ~CtrlBase();
  CtrlBase(const CtrlBase&) = delete;
  CtrlBase& operator=(const CtrlBase&) = delete;

  // busyinc / busydec: raise and lower the editor-open count (never below
  // 0); busy: the count now.
  void busyinc();
  void busydec();
  int32_t busy();

  // The tick modes of setmd.
  static constexpr int32_t kTickAll = 0;         // every periodic step
  static constexpr int32_t kTickDisplay = 1;     // the display's steps only
  static constexpr int32_t kTickAllLinked = 2;   // every step (a remote link is up in local mode)
  static constexpr int32_t kTickEditor = 3;      // the display's and the editor's steps
  static constexpr int32_t kTickAllRemote = 4;   // every step, display multiplier 2 (the link in remote mode)
  static constexpr int32_t kTickAllDouble = 5;   // every step, display multiplier 2
  static constexpr int32_t kTickStop = 6;        // stops the thread

  // setmd: set the tick mode (which periodic steps a pass runs); mode: the
  // last mode set.
  virtual void setmd(int32_t mode) = 0;
  int32_t mode() const noexcept { return mode_.load(std::memory_order_relaxed); }

  // prmev: parameter-change event: host slot `slot` set to the normalised
  // value `x`; the editor may get an event for it.
  virtual void prmev(int32_t slot, double x) = 0;

  // close: stops the thread and drops the links to the editor, the engine
  // and the effect. Idempotent.
  virtual void close() = 0;
  // start: starts a thread that waited (no-thread); nothing otherwise.
  virtual void start() = 0;
  virtual bool deferred() const = 0;
  // vsted: the editor the host's editor calls reach (none by default).
  virtual VstEditor* vsted() noexcept { return nullptr; }

  // lock: the tick lock, held for a whole pass; the effect holds it while
  // it applies a state chunk.
  CoreSema& lock() noexcept { return tick_; }

  // fourch / twoinputs: bool 255 (four-channel engine input) and bool 335
  // (limit host inputs to two) as the last refresh read them.
  bool fourch() const noexcept { return fourch_.load(std::memory_order_relaxed) != 0; }
  bool twoinputs() const noexcept { return twoinputs_.load(std::memory_order_relaxed) != 0; }

  // setchk: the effect's chunk holder and whether slot loads follow its
  // requests (the holder has a name).
  void setchk(CoreHndl<CoreChnk> chunk, bool slotload);
  bool slotload() const noexcept { return slotload_.load() != 0; }

  // chunkset: hands a chosen text and its popup slot to the display's slot
  // loader; its answer (false without a display).
  bool chunkset(const CoreStrg& text, uint32_t slot);

  const CoreHndl<CorePctx>& pctx() const noexcept { return ctx_; }
  const CoreHndl<DsifFace>& dsif() const noexcept { return dsif_; }

 protected:
  void putfourch(bool on) noexcept { fourch_.store(on ? 1 : 0, std::memory_order_relaxed); }
  void puttwoinputs(bool on) noexcept { twoinputs_.store(on ? 1 : 0, std::memory_order_relaxed); }
  void putmode(int32_t m) noexcept { mode_.store(m, std::memory_order_relaxed); }
  // chunk: the chunk holder (empty until set).
  CoreHndl<CoreChnk> chunk();

  CoreHndl<CorePctx> ctx_;
  CoreHndl<DsifFace> dsif_;
  CoreSema tick_{LockRank::controllerTick};

 private:
  CoreSema countlock_;
  int32_t busy_ = 0;
  CoreHndl<CoreChnk> chunk_;
  std::atomic<uint8_t> slotload_{0};
  std::atomic<int32_t> mode_{0};
  std::atomic<uint8_t> fourch_{0};
  std::atomic<uint8_t> twoinputs_{1};
};
