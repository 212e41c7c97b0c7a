#pragma once
// CoreMhst: the multi-instance processing host, the top of the engine's
// audio path. It runs the engine's instances as a graph of stages: a node runs
// one instance from an input slot into an output slot, or moves audio itself
// (mixer pass or delay); before a node runs, the routing steps of its entry
// copy or mix channels from the previous stage's outputs into its input slot.
// Around the graph: silence, a latency-aligned bypass, a periodic tick
// broadcast (setting 608) and the graph latency with per-stage alignment.
//
// Threads: procs runs on the audio thread, never allocates, and takes the
// processing lock with a bounded spin (never sleeping); when the bound runs
// out the block takes the empty-graph path and is counted. Every graph change
// (route, reset, addnd, resol) and every delay change of latcy runs under an
// edit lock (other callers only) and swaps its result in under the
// processing lock, so no change overlaps a block; buffers and delay sets are
// built before the processing lock is taken.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/BlockCtx.h"
#include "engine/dsp/CoreDlan.h"
#include "engine/dsp/CoreDlym.h"
#include "engine/dsp/CoreLmod.h"
#include "engine/plugin/MhstLink.h"
#include "engine/skin/MhstList.h"
#include "engine/plugin/MhstSlot.h"
#include "engine/processors/CoreRter.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"

class CoreMhst {
 public:
  static constexpr int32_t kSteps = 24;         // routing slots per instance
  static constexpr int32_t kHostOuts = 2;       // channels of the host's output array
  static constexpr int32_t kMaxHostIns = 8;     // host input channels looked at
  static constexpr int32_t kDefaultBlock = 512; // prepared block when an instance names none
  static constexpr int32_t kAcquireSpins = 1;  // one attempt: a busy graph gives the empty-graph path

  // CoreMhst: empty graph over the engine's instance list (not owned) and
  // routing registry (not owned); delay sets come from `pool`.
  CoreMhst(const MhstList* list, const CoreRter* registry, CoreHndl<CorePool> pool);
  ~CoreMhst();
  CoreMhst(const CoreMhst&) = delete;
  CoreMhst& operator=(const CoreMhst&) = delete;

  // procs: one audio block (float or double channel pointers by its
  // format): replacing or adding; process level and tempo go to the
  // instances; its `channels` the engine input channel count, `hostChannels`
  // the host's (0 = use channels). Never throws: an instance fault ends the block on the empty-graph
  // path (outputs 0 and 1 zero when replacing, untouched when adding).
  void procs(const BlockCtx& block) noexcept;

  // route: registers instance `inst` (list index `idx`) with its entry's
  // record `link`: reads its place and switches, rebuilds the entry's step
  // list from its 24 routing slots, adds its node and re-links. A stage below
  // 0 or slot index below -1 is refused (logged, nothing changes); false then.
  bool route(MhstLink& link, InstanceApi* inst, int32_t idx, bool pluginhost, int32_t lastindex);
  // restp: rebuilds the step list of `link` from the 24 routing slots of
  // `inst` and swaps it in under the processing lock. With `keep` (the graph
  // unchanged since the last resol) a new step keeps the source of an old
  // step reading the same node until resol binds it anew.
  void restp(MhstLink& link, InstanceApi* inst, bool keep = false);
  // addnd: adds one node; false (logged) for a stage below 0 or a slot index
  // below -1. Blocks take the empty-graph path until the next resol.
  bool addnd(MhstLink& link, InstanceApi* inst, int32_t idx, int32_t stage, int32_t inidx, int32_t outidx,
             bool chain, bool external, int32_t chans, bool mixer, bool side, int32_t sidech, int32_t mixmode);
  // resol: binds slots and step sources, recomputes the latency, sets the
  // bypass delay and sizes the slot buffers for the prepared block.
  void resol();
  // reset: empties the graph.
  void reset();
  // latcy: graph latency; tells the instances 431/432 (and aligns with 569
  // when `align`), sets the mixer delays and the latency cell.
  int32_t latcy(bool align);
  // latcc: the stored latency when 1 or more, else latcy(align).
  int32_t latcc(bool align);
  // prepr: the largest sub-block the audio path runs; longer blocks are cut.
  // Sizes every owned slot buffer (off the audio thread).
  void prepr(int32_t block);
  // settk: tick period in microseconds (0 stops); the rate is the first
  // instance's int setting 44, and the countdown starts at one period.
  void settk(int32_t periodus);

  // setxf: the monitoring crossfader, set up by the engine (not owned; null
  // removes it). It is prepared with the current latency here and whenever
  // the latency changes; blocks advance it with the monitoring mode and run
  // in sub-blocks of at most its largest block.
  void setxf(CoreLmod* xf);
  // setdl: the DL analysis the blocks feed (not owned; null: none). Set
  // before the first block and cleared before the analysis goes.
  void setdl(CoreDlan* dl) noexcept { dl_.store(dl, std::memory_order_release); }
  // mode: the monitoring mode command handed to the crossfader each block.
  void mode(int32_t m) noexcept { mode_.store(m); }

  void silent(bool on) noexcept { silent_.store(on); }
  void dbypass(bool on) noexcept { dbypass_.store(on); }
  int32_t latency() const noexcept { return latency_.load(); }
  int32_t block() const noexcept { return block_; }
  int32_t ticks() const noexcept { return ticks_; }
  // nodes: the graph's nodes in walk order, each as its stage and the list
  // index of its instance.
  struct Place {
    int32_t stage;
    int32_t idx;
  };
  std::vector<Place> nodes();
  // The switches as set: silence, delayed bypass, monitoring mode, tick
  // period (microseconds); graph resets so far.
  bool silenced() const noexcept { return silent_.load(); }
  bool bypassing() const noexcept { return dbypass_.load(); }
  int32_t monmode() const noexcept { return mode_.load(); }
  int32_t periodus() const noexcept { return periodus_; }
  int64_t resets() const noexcept { return resets_.load(); }
  // Counters: blocks that found the lock held past the bound, blocks ended by
  // an instance fault, steps without a source at the last resol, refusals.
  int64_t timeouts() const noexcept { return timeouts_.load(); }
  int64_t faults() const noexcept { return faults_.load(); }
  int32_t unsourced() const noexcept { return unsourced_.load(); }
  int32_t refused() const noexcept { return refused_.load(); }

 private:
  struct Node {
    bool enabled = true;
    int32_t idx = 0;
    InstanceApi* inst = nullptr;
    MhstLink* link = nullptr;
    MhstSlot* in = nullptr;
    MhstSlot* out = nullptr;
    MhstSlot* side = nullptr;
    bool replace = true;
    bool chain = false;
    bool external = false;
    bool mixer = false;
    bool sidein = false;
    int32_t channels = 4;
    int32_t sidech = 0;
    bool haschan = false;
    int32_t mixmode = 0;
  };
  using Stage = std::vector<std::unique_ptr<Node>>;
  using Column = std::vector<std::unique_ptr<MhstSlot>>;

  // Gate: the processing lock. The audio thread spins a bounded number of
  // times; other threads spin, then yield, until they get it.
  class Gate {
   public:
    bool tryFor(int32_t spins) noexcept;
    void lock() noexcept;
    void unlock() noexcept { held_.store(false, std::memory_order_release); }

   private:
    std::atomic<bool> held_{false};
  };
  struct GateHold {
    explicit GateHold(Gate& g) : g_(g) { g_.lock(); }
    ~GateHold() { g_.unlock(); }
    Gate& g_;
  };

  int32_t latcyHeld(bool align);
  MhstSlot* slot_(int32_t column, int32_t index);
  void sizeSlots(int32_t block);
  void setDelay(std::unique_ptr<CoreDlym>& set, int32_t channels, int32_t d);
  InstanceApi* first() const noexcept;

  // walk: one sub-block through the stages (`block` on the sub-block's
  // channel pointers; `nin` host input channels looked at).
  template <class T>
  void walk(const BlockCtx& block, int32_t nin);
  template <class T>
  void dlbyp(void** in, void** out, int32_t frames, bool replacing, int32_t nin) noexcept;
  void tick(int32_t frames);

  void* const* ptrs(MhstSlot* s) const noexcept;
  int32_t chans(const MhstSlot* s) const noexcept;

  const MhstList* list_;
  const CoreRter* reg_;
  CoreRter::Op* copyop_ = nullptr;
  CoreRter::Op* addop_ = nullptr;
  CoreHndl<CorePool> pool_;
  std::mutex edit_;
  Gate gate_;

  std::vector<Stage> stages_;
  std::vector<Column> columns_;
  std::vector<MhstSlot*> used_;
  Column free_;
  Node* final_ = nullptr;
  MhstSlot* inslot_ = nullptr;
  bool sidein_ = false;
  int32_t block_ = 0;

  // The current block's host arrays (offset for sub-blocks) and counts.
  void* curin_[kMaxHostIns] = {};
  void* curout_[kHostOuts] = {};
  int32_t curnin_ = 0;

  CoreLmod* xf_ = nullptr;
  std::atomic<CoreDlan*> dl_{nullptr};
  int32_t xfcap_ = 0;  // latency the crossfader's delay sets hold (under the edit lock)
  std::atomic<int32_t> mode_{0};
  std::atomic<bool> silent_{false};
  std::atomic<bool> dbypass_{false};
  std::unique_ptr<CoreDlym> delays_;

  int32_t periodus_ = 0;
  int32_t period_ = 0;
  int32_t countdown_ = 0;
  int32_t ticks_ = 0;
  bool ticking_ = false;

  std::atomic<int32_t> latency_{-1};
  std::atomic<int64_t> timeouts_{0};
  std::atomic<int64_t> faults_{0};
  std::atomic<int32_t> unsourced_{0};
  std::atomic<int32_t> refused_{0};
  std::atomic<int64_t> resets_{0};
};
