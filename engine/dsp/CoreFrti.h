#pragma once
// CoreFrti: kernel row of a Core7 engine, the only way a kernel reaches the
// engine's segments. A new time-domain kernel is handed to the row; in bus
// mode the row prepares it (spectral products with the kernels of bus slots,
// time-domain sums with others, an optional debug dump and a fade-out of its
// tail) and then loads it into every segment, at once on the owner's thread
// or through its worker thread, which does the heavy transforms outside the
// engine's processing lock. Without a bus kernels go straight through.
//
// The owner's thread never waits for a preparation: it only tries the row
// lock. A kernel the row cannot take now (worker busy, a job pending, or the
// largest segment still holding an untaken kernel) is queued, the newest
// replacing an older one, and delivered at the start of a later procs.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/dsp/CoreFrts.h"
#include "engine/dsp/CoreSbuf.h"
#include "engine/runtime/CoreEvnt.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreSlot.h"
#include "engine/runtime/CoreThmb.h"

class CoreBusx;

class CoreFrti {
 public:
  // CoreFrti: row `rowIndex` of an engine (see Core7::rows_ for the modes).
  CoreFrti(CorePool* pool, int16_t id, CoreBusx* bus, CoreSlot* options, CoreSema* lock,
           int32_t kernelLength, int32_t rowIndex, int16_t firstSlot, int16_t lastSlot,
           int16_t lastSpectral, int32_t rowThreadMode);
  // ~CoreFrti: quits, wakes and joins the worker, then frees everything.
  ~CoreFrti();
  CoreFrti(const CoreFrti&) = delete;
  CoreFrti& operator=(const CoreFrti&) = delete;

  // addcn: add consumer: registers a segment of the engine.
  void addcn(CoreHndl<CoreFrts> seg, int32_t size, int32_t end);
  // setkn: the hand-over (see Core7::setkn).
  bool setkn(const double* kernel, bool force);
  // retry: delivers a queued kernel when the row can take it now, and wakes
  // the worker when its delivery was refused and waits for a new try.
  void retry();
  // prpkn: prepare kernel: prepares the kernel held in work B; answers the
  // start of the prepared kernel. The worker waits for each bus slot's lock;
  // the owner's thread (`wait` false) tries each once and, when one is held,
  // stops and answers null with `busy` set (work B must be filled again).
  const double* prpkn(bool wait = true);
  // busy: the last prpkn on the owner's thread stopped at a held slot lock.
  bool busy() const noexcept { return busy_ != 0; }
  // ldall: load all: loads a kernel into every consumer when the gate
  // accepts; false when refused.
  bool ldall(const double* kernel);
  // rreset: row reset: forgets prepared, pending and queued kernels.
  void rreset();

  bool busMode() const noexcept { return busMode_ != 0; }
  bool threaded() const noexcept { return threaded_ != 0; }
  bool spectral() const noexcept { return spectral_ != 0; }
  bool queued() const noexcept { return queued_ != 0; }
  bool pending() const noexcept { return pending_.load() != 0; }
  // refused: the worker's delivery was refused and waits for the next retry.
  bool refused() const noexcept { return waiting_.load() != 0; }
  // wakes: how often the worker woke up and went through its loop (for
  // checking that it sleeps while nothing happens).
  uint32_t wakes() const noexcept { return wakes_.load(); }
  // tid: system id of the row's worker; 0 before it has begun to run, and
  // for a row without one.
  uint32_t tid() const noexcept { return thread_.tid(); }
  int32_t L() const noexcept { return L_; }
  int32_t fadeLength() const noexcept { return fadeLen_; }

 private:
  struct Consumer {
    int32_t length = 0;
    CoreHndl<CoreFrts> seg;
    uint8_t priv = 0;
    CoreSbla blocks;
    CoreHndl<CoreFftp> plan;
  };
  // fetch: consumer i of the published list (null past the end): one
  // atomic load, no lock. Consumers are only added, at plan time; each
  // addition publishes a new list and keeps the ones it replaces alive.
  Consumer* fetch(size_t i) const noexcept;
  void queue(const double* kernel, bool force) noexcept;
  // deliver: the worker's delivery under the processing lock.
  bool deliver();
  // run: the worker body: prepares and delivers the pending job whenever
  // woken, until quit.
  void run();

  [[maybe_unused]] CorePool* pool_;
  CoreHndl<CoreFftp> plan_;
  CoreBusx* bus_;
  CoreSlot* options_;
  CoreHndl<CoreEvnt> wake_;
  std::vector<std::unique_ptr<Consumer>> consumers_;
  std::vector<std::unique_ptr<std::vector<Consumer*>>> lists_;  // every list published
  std::atomic<const std::vector<Consumer*>*> published_{nullptr};
  CoreSema listLock_;  // plan-time additions
  CoreFrts* gate_ = nullptr;
  CoreSema* lock_;
  CoreSema rowLock_;
  CoreSbuf workA_;
  CoreSbuf workB_;
  CoreSbuf queue_;
  int32_t klen_;
  int32_t largest_ = 0;
  int32_t L_ = 0;
  int32_t row_;
  int16_t first_;
  int16_t lastSpec_;
  int16_t lastSum_ = -1;
  [[maybe_unused]] int16_t id_;
  uint8_t busMode_ = 0;
  uint8_t prepared_ = 0;
  uint8_t threaded_ = 0;
  std::atomic<uint8_t> pending_{0};
  std::atomic<uint8_t> waiting_{0};  // a refused delivery waits for a retry
  std::atomic<uint32_t> wakes_{0};
  uint8_t jobReady_ = 0;  // the pending job's kernel is prepared
  uint8_t spectral_ = 0;
  uint8_t dump_ = 0;
  uint8_t hasOptions_ = 0;
  uint8_t fade_ = 0;
  uint8_t queued_ = 0;
  uint8_t busy_ = 0;
  uint8_t qnull_ = 0;
  uint8_t qforce_ = 0;
  int32_t fadeLen_ = 0;
  const double* readyKernel_ = nullptr;
  CoreThmb thread_{[this] { run(); }};  // last: joined before the members above go
};
