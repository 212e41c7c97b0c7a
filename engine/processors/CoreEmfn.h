#pragma once
// CoreEmfn: the synchronous worker of a "basicmaster" chain. It holds the
// chain (shared handles on the program's module instances, in chain order),
// the transforms that the master's parameters drive, the monitoring
// crossfader and the optional mid/side splitter, and runs a thread that
// prepares the members again after a transform changed one of them.
//
// A transform change goes: the master's update applies it to the live member
// (change count + 1); the next control step sees the result cell behind the
// count and commands the monitoring crossfader to the latency-aligned dry
// signal; once it holds, the control step marks a re-preparation pending and
// wakes the thread; the members are skipped while it is pending; after a
// quiet wait the thread prepares them under the chain lock and writes the
// count into the result cell; the next control step then fades back.
//
// Threads: control (ctlup, setxv, apply), audio (procs), the worker thread
// (run) and the thread that builds and destroys the worker. With locking on
// the audio path waits for a running re-preparation; with it off the audio
// path only tries the chain lock and skips the members when it is taken.
// The pending flag and the monitor command are atomics shared by all three.
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/dsp/CoreLmod.h"
#include "engine/dsp/CoreMsbl.h"
#include "engine/platform/Event.h"
#include "engine/processors/CoreMins.h"
#include "engine/processors/CoreMrcl.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/CoreMxfr.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreThmb.h"

class CoreEmfn {
 public:
  static constexpr int32_t kMaxTransforms = 32;

  CoreEmfn();
  // ~CoreEmfn: quits, wakes and joins the thread first, then releases the
  // rest.
  virtual ~CoreEmfn();
  CoreEmfn(const CoreEmfn&) = delete;
  CoreEmfn& operator=(const CoreEmfn&) = delete;

  // setup: builds the chain from the chain text (instance numbers separated
  // by ';'), prepares every member at the master's rate and block, starts the
  // thread; the sum of the members' latencies. Items outside 1..12, the
  // master itself and masters whose chain leads back to it are skipped and
  // logged. The crossfade length and delay belong to the asynchronous worker.
  virtual int32_t setup(const CoreStrg& chain, CoreMstb* master, bool locking, bool nopreload, int32_t xlen,
                        int32_t xdelay);
  // ctlup: the chain's control step; `flag` marks the pass right after the
  // program prepared its modules (applies and prepares at once).
  virtual void ctlup(uint8_t flag);
  // setxv: the control value of transform i.
  virtual void setxv(int32_t i, double v) noexcept;
  // apply: applies every transform to the live members.
  virtual void apply(uint8_t flag);
  // procs: runs the chain in place on channels 0 and 1 (2 and 3 are the
  // side chain when `chans` is 4 or more).
  virtual void procs(double* const* ch, int32_t chans, int32_t n) noexcept;
  // reset: asks a waiting work pass to give up (before the master releases).
  virtual void reset() noexcept { reset_.store(1); }

  // addxf: adds a transform (kind 0 number, 1 document) on chain position
  // target (from 1), with its list, slot (from 1) and pick mode texts. At most
  // 32; one outside the chain or its member's slots is kept but never
  // writes. Documents are preloaded unless no preload is set.
  void addxf(int32_t kind, int32_t target, const CoreStrg& list, const CoreStrg& slot, const CoreStrg& mode);
  // xfapp: applies transform i to `target`; true when it wrote.
  bool xfapp(int32_t i, CoreMins& target, bool force);
  // xfchg: transform i would write without force.
  bool xfchg(int32_t i) const;
  // maxblk: the largest block procs hands on at once (longer blocks are cut);
  // set before setup, it sizes the crossfaders' buffers.
  void maxblk(int32_t n) noexcept { maxblock_ = n > 1 ? n : 1; }
  // monit: the monitoring flag and the monitoring crossfader for the chain
  // latency.
  void monit(bool monitoring, int32_t latency);
  // spltr: the mid/side splitter (an empty handle: none).
  void spltr(CoreHndl<CoreMsbl> s) noexcept;

  // Read access for the master and tests.
  int32_t members() const noexcept { return static_cast<int32_t>(chain_.size()); }
  CoreHndl<CoreMins> member(int32_t i);
  int32_t transforms() const noexcept { return static_cast<int32_t>(xf_.size()); }
  const CoreMxfr& transform(int32_t i) const { return xf_.at(static_cast<size_t>(i)); }
  CoreMsbl* splitter() const noexcept { return splitter_.get(); }
  int32_t changes() const noexcept { return changes_.load(); }
  int32_t result() noexcept { return cell_->get(); }
  bool pending() const noexcept { return pending_.load() != 0; }
  int32_t command() const noexcept { return moncmd_.load(); }
  const CoreHndl<CoreLmod>& crossfader() const noexcept { return lmod_; }

 protected:
  // samples: microseconds at the master's rate as samples (a value that is
  // not positive stays as it is).
  static int32_t samples(int32_t us, int32_t rate) noexcept {
    return us > 0 ? static_cast<int32_t>(static_cast<int64_t>(us) * rate / 1000000) : us;
  }
  // setbase: setup without starting the thread (derived workers finish
  // their own set-up before it starts).
  int32_t setbase(const CoreStrg& chain, CoreMstb* master, bool locking, bool nopreload);
  // build: resolves the chain text into member handles (skipping bad and
  // recursive items) and prepares them; the sum of their latencies.
  int32_t build(const CoreStrg& chain);
  // prepall: prepares every member (force) at the master's rate and block.
  void prepall();
  // load: registers and loads folder + name in the file-system manager; the
  // item's id, -1 when the name is refused or the item is not in memory.
  int32_t load(const CoreStrg& name);
  // runchain: every member's process on the block, in chain order.
  void runchain(const std::vector<CoreHndl<CoreMins>>& chain, double* const* ch, int32_t chans, int32_t n,
                uint8_t nocount) noexcept;
  // block: one block of at most the buffers' size (procs cuts longer ones).
  virtual void block(double* const* ch, int32_t chans, int32_t n) noexcept;

  plat::Event wake_;
  std::vector<CoreHndl<CoreMins>> chain_;
  std::vector<CoreMxfr> xf_;
  CoreHndl<CoreFsys> fsys_;
  CoreStrg folder_;
  std::atomic<int32_t> changes_{0};
  CoreHndl<CoreLmod> lmod_;
  CoreHndl<CoreMsbl> splitter_;
  std::atomic<int32_t> moncmd_{0};
  CoreMstb* ms_ = nullptr;
  std::atomic<double> ctlv_{0.0};  // the master's control value, for the worker thread
  std::atomic<uint8_t> pending_{0};
  uint8_t locking_ = 0;
  uint8_t monitoring_ = 0;
  uint8_t nopreload_ = 0;
  CoreSema chainlk_;
  CoreSema worklk_;
  CoreHndl<CoreMrcl> cell_;
  std::atomic<uint8_t> reset_{0};
  int32_t latency_ = 0;   // chain latency
  int32_t maxblock_ = 1;  // largest block the buffers take

 private:
  // run: the thread body: re-prepares the members after a quiet 100 ms.
  void run();

  // Last: joined before the members above go. A derived worker runs its own
  // thread, declared last in it, so that one ends before the derived members
  // go; this one is then never started.
  CoreThmb thread_{[this] { run(); }};
};
