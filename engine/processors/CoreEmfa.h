#pragma once
// CoreEmfa: the asynchronous worker of a "basicmaster" chain. Transform
// changes are queued, not applied to the live members: after 50 ms without a
// new request the worker thread copies each affected member (a clone),
// applies the transforms to the copy and prepares it while the live chain
// keeps playing. The copies then replace the live members at once (optionally
// masked by the monitoring crossfader) or, with a crossfade length, the old
// and the new chain run side by side and the output crossfades from one to
// the other; the members retired at the crossfade's end are released on the
// worker thread.
//
// Locks: the work lock serialises work passes; the request lock guards the
// request ring (held only to add or take requests); the load lock of the
// file-system manager is taken per copy; the chain lock guards the live
// chain and the pending next chains (taken by ctlup, the swap and procs).
// The switch flags and the reset request are atomics.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/dsp/CoreXfbf.h"
#include "engine/processors/CoreEmfn.h"

class CoreEmfa : public CoreEmfn {
 public:
  static constexpr int32_t kRing = 256;  // queued requests kept (the oldest give way)

  CoreEmfa();
  // ~CoreEmfa: quits, wakes and joins the worker thread first.
  ~CoreEmfa() override;

  // setup: the chain as for the synchronous worker, then the clone slots and,
  // with a crossfade length (µs, > 0), the two-buffer crossfader.
  int32_t setup(const CoreStrg& chain, CoreMstb* master, bool locking, bool nopreload, int32_t xlen,
                int32_t xdelay) override;
  // ctlup: the members' control step under the chain lock; with the flag a
  // work pass on the calling thread.
  void ctlup(uint8_t flag) override;
  // setxv: queues the request {i, v} and wakes the thread.
  void setxv(int32_t i, double v) noexcept override;
  // apply: nothing; the update only queues.
  void apply(uint8_t) override {}
  // work: one work pass (direct: on the control thread, without the load
  // lock, swapping at once).
  void work(bool direct);

  // Read access for tests.
  bool crossfading() const noexcept { return xfade_ != 0; }
  int32_t loadwaits() const noexcept { return ldwaits_.load(); }
  int32_t passes() const noexcept { return passes_.load(); }
  int32_t swaps() const noexcept { return swaps_.load(); }
  int32_t nextchains();

 protected:
  void block(double* const* ch, int32_t chans, int32_t n) noexcept override;

 private:
  struct Req {
    int32_t index;
    double value;
  };
  // A chain waiting to replace the live one; `retired` once it has (its
  // handles then hold the old members until the worker releases them).
  struct Next {
    std::vector<CoreHndl<CoreMins>> chain;
    bool retired = false;
  };

  // run: the worker thread's body: a work pass 50 ms after the last
  // request, until quit.
  void run();
  // ldtake: takes the load lock (polling every 10 ms); false when a reset
  // request or quit came first (the pass is abandoned).
  bool ldtake();
  void ldgive();
  // purge: releases the retired next chains (outside the chain lock).
  void purge();

  CoreSema reqlk_;
  Req ring_[kRing] = {};
  int32_t head_ = 0, size_ = 0;
  std::vector<Req> batch_;
  std::vector<std::unique_ptr<Next>> next_;
  std::vector<CoreHndl<CoreMins>> clones_;
  std::atomic<uint8_t> started_{0}, done_{0}, held_{0};
  uint8_t xfade_ = 0;
  CoreHndl<CoreXfbf> xfbf_;
  std::atomic<int32_t> ldwaits_{0}, passes_{0}, swaps_{0};
  CoreThmb worker_{[this] { run(); }};  // last: joined before the members above go
};
