#pragma once
// PrcsAudio: the audio path of an engine instance: the host block entry, the
// standby ring path, the block driver with its helpers, the per-block DSP
// with its stages (gain latch, load measure, feedback, process steps, input
// stages, kernels, output stage), the standby switch with the request the
// entry takes from it, the standby crossfade's counters and the audio
// thread's lock attempts, the program rate (the periods the block driver
// chooses from by the host's process level, the element crossfade tables
// they size), and the kernel-player operations with the worker hand-over
// (the job word a control thread or the block driver posts with the done
// lock, and the worker's side that takes and runs it). The instance owns one
// and hands its own process entry, block driver, per-block DSP, standby
// switch, program-rate calls and kernel-player operations to it; the worker
// thread stays the instance's, its loop calling wtake. What the path keeps
// between blocks, between the control threads and the entry and between the
// posters and the worker (the run's snapshot, the gain latch, the process
// steps' values, the output stage's gains in force, the load measure, the
// job word) is private here, so that only the path's own code and the tests'
// named hooks (tests/core/PrcsHooks.h) reach it. The loaded program's stages
// as the per-block DSP runs them (Stages) are the path's too: program
// installation hands them over through stages(). Other parts of the engine
// read the program rate through the const accessors below.
//
// The path reaches the instance it belongs to only through its link
// (PrcsLink, engine/core/PrcsLink.h), which the instance fills at
// construction: references to the state both share in place (the program
// and the control step's inputs, the kernel units and their plans, the
// rings and their sizes, the locks, the standby and crossfade state, the
// step counters), what the path only reads of the instance's own state (the
// element view, the player mode, an editor showing the meters) and the few
// calls back into it (the GUI update's control step, the pending element
// switch, the flush and the bypass alignment, the lock pair). The path
// holds no reference to the instance and names none of its members: its
// whole dependence on the instance is that link. The block state other
// parts of the instance set or read as well is the path's own (the owned
// block state below): they reach it through the named methods there.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "engine/core/BlockCtx.h"
#include "engine/core/PrcsLink.h"
#include "engine/runtime/CoreMbox.h"
#include "engine/runtime/CorePbuf.h"

class CorePrcs;
class CoreSema;

class PrcsAudio {
 public:
  // The longest wait of the standby switch for a block, in ms.
  static constexpr int32_t kStandbyWaitMs = 4000;

  // PrcsAudio: the path of the instance `link` leads to.
  explicit PrcsAudio(const PrcsLink& link) noexcept : p_(link) {}
  PrcsAudio(const PrcsAudio&) = delete;
  PrcsAudio& operator=(const PrcsAudio&) = delete;

  // prcss: the host block entry: one attempt at the process-entry lock
  // (busy: a silent block, counted), the pending standby request, the
  // standby crossfade and the choice of the standby ring or the block driver.
  void prcss(const BlockCtx& block) noexcept;
  // stdby: the standby ring path: the bypass delayed by the processing
  // latency, with the bypass gains and the protection limit; one attempt at
  // the optimisation lock (busy: a silent block, counted).
  void stdby(const BlockCtx& block) noexcept;
  // blkdr: the block driver: one attempt at the processing lock (a full
  // state chunk's shared hold lets the block join it; otherwise busy: a
  // silent block, counted), stages the input, schedules runs of the
  // per-block DSP inline or on the worker and copies processed frames out.
  void blkdr(const BlockCtx& block, uint8_t xpart) noexcept;

  // ---- Per-block DSP
  // BlockSnap: what one run of the per-block DSP reads, copied by the block
  // driver whenever it schedules frames.
  struct BlockSnap {
    uint8_t perchg = 0;     // a new active period is in force
    int32_t start = 0;      // start slot (the processed index)
    int32_t count = 0;      // scheduled frames
    int32_t active = 1, process = 1, mix = -1;
    double gainl = 1.0, gainr = 1.0;  // output gains
    double gainout = 1.0;   // gain-out factor
    double drypath = 1.0;   // dry-path factor
    int32_t drydelay = 0;
    uint8_t sidechain = 0;
    uint8_t xpart = 0;      // crossfade part of the standby fade
    double tempo = 120.0;   // host tempo for the control steps
    uint8_t offline = 0;    // the host renders offline: the kernels wait for their locks
    uint8_t muted = 0;      // the instance's output mute: the output stage writes zeros
  };
  // GainLatch: the block driver's gains, recomputed every chunk (gainlt).
  struct GainLatch {
    double inl = 1.0, inr = 1.0;    // input gains
    double gainin = 1.0;            // gain-in factor
    double trim = 1.0;              // input trim
    double synctrim = 1.0;          // synchronised input trim
    double drytrim = 1.0;           // dry-trim compensation
    double gainout = 1.0;           // gain-out factor
    double outl = 1.0, outr = 1.0;  // output gains
    double outtrim = 1.0;           // output trim compensation
    double drypath = 1.0;           // dry-path factor
  };
  // Stages: the loaded program's stages as the per-block DSP runs them:
  // what program installation hands the path, through stages(), while it
  // holds the lock pair; blocks only read them. The two a double setting
  // turns on or off while blocks play (the feedback and the bounded dry
  // path) are atomics the blocks load. The feedback buffer is the third DSP
  // ring: the final output of the previous sub-block.
  struct Stages {
    std::atomic<uint8_t> feedbackon = 0;  // the feedback path runs
    std::atomic<uint8_t> drybound = 0;    // the dry path follows its modulated gain
    uint8_t inblendon = 0;            // input blenders present
    int16_t blendpos = -1;            // output position (0, 1, 2) of the program's blenders; -1 none
    uint8_t inclipon = 0, outclipon = 0;
    int32_t inclipprm[2] = {0, 0}, outclipprm[2] = {0, 0};
    int16_t modpos = -1;              // module instances on the input (0) or output (1) side; -1 none
    uint8_t delayeron = 0;            // the delayer runs in the output stage
    uint8_t outstageon = 0;           // output clipper, blenders at 2, delayer or output modules present
    uint8_t fbdelayer = 0;            // feedback runs through the delayer
    uint8_t negdry = 0;               // negative-to-dry mode
    uint8_t masterevf = 1;            // the master envelope followers run
    double fbpolarity = 1.0;          // +1 or -1
    int16_t fbmap[2] = {0, 1};        // feedback channel map: straight 0/1 or crossed 1/0
    double outscale = 1.0;            // output scale factor of the loaded program
    double aheadspan = 0.0, aheadbase = 0.0;  // look-ahead span and base of the program
  };
  Stages& stages() noexcept { return stages_; }
  const Stages& stages() const noexcept { return stages_; }
  // prcbk: the per-block DSP of one scheduled run (reads the run's
  // snapshot), on the audio thread (inline) or the worker (its block job).
  void prcbk();
  // setdo: makes the delay-only line `n` samples long (off the audio path).
  void setdo(int32_t n);
  // ktacc: the kernel time the players accumulated on their second record
  // (one atomic load).
  double ktacc() noexcept;
  // gainlt: the gain latch from the program's controls and trims; gains:
  // the latch as it stands (the standby switch's bypass gains read it).
  void gainlt() noexcept;
  const GainLatch& gains() const noexcept { return gains_; }
  // loadm: the load values when the clock square wave changed state (one
  // attempt at the ring lock; busy keeps the values last published).
  void loadm() noexcept;
  // loadval: load value k (0: whole block runs, 1: the kernel part) as last
  // published, in seconds of processing per frame; any thread (one atomic
  // load).
  double loadval(int k) const noexcept { return loadvals_[k].load(std::memory_order_relaxed); }
  // lvlsl: resolves the level source slots in the program's registry (off
  // the audio path).
  void lvlsl();
  // elpsh: gives a value to every element of the program; elahd: a new
  // look-ahead offset to every element.
  void elpsh(int32_t value) noexcept;
  void elahd(int32_t offset) noexcept;

  // ---- Standby switch
  // smpby: enter or leave standby, with a lock time-out in ms (below 1: no
  // limit), waiting for the crossfade or not.
  void smpby(bool enter, int32_t timeoutms, bool wait) noexcept;
  // sbwait: how long, in ms, the switch waits for a block to take its
  // request and for the fade-in to run: twice the fade-in in use at the
  // current rate (1 ms when there is none), at most kStandbyWaitMs.
  int32_t sbwait() noexcept;
  // sbpoll: the switch's wait for a flag a block sets: true once it is set,
  // false when `ms` poll steps of 1 ms passed without it.
  static bool sbpoll(const std::atomic<uint8_t>& flag, int32_t ms) noexcept;
  // sbtake: the process entry's side of the switch, at the start of a block
  // with the process-entry lock held: applies a pending request (standby
  // cell, bypass ring alignment when entering, fade counters). Never
  // allocates or waits.
  void sbtake() noexcept;
  // sbpost: posts a request without crossfade for the next block to take,
  // under the process-entry lock (the program's own standby setting).
  void sbpost(bool enter) noexcept;
  // sbpending: the request no block has taken yet (-1 none, 0 leave, 1
  // enter), read under the process-entry lock.
  int8_t sbpending() noexcept;
  // close: the host processes no more blocks: the switch applies its
  // requests at once instead of waiting for a block.
  void close() noexcept { closing_ = 1; }
  // sbstop: withdraws a crossfade the process entry still has to run; the
  // caller holds the processing and done locks.
  void sbstop() noexcept;

  // ---- Program rate
  // setrt: every program-rate period from a rate in microseconds: the slow
  // (real-time) control period rounded up to whole largest unit blocks, the
  // fast (offline) one, the process and mix periods, the element crossfade
  // armed for the slow one, every period figured at sample rate `at`; the
  // caller holds the processing and done locks.
  void setrt(int32_t rate, int32_t at) noexcept;
  // setrl: the rate line the audio thread left written, then setrt under
  // the processing and done locks.
  void setrl(int32_t rate) noexcept;
  // armxf: (re)builds the element crossfade tables for a period of n
  // samples, sized for the slow period (never below n), off the audio
  // thread; armfl refills them for a new active period without allocating
  // (false when they cannot hold it).
  void armxf(int32_t n);
  bool armfl(int32_t n) noexcept;
  // xfdrop: the crossfade tables unarmed and given back (a program load;
  // the caller holds the processing and done locks).
  void xfdrop() noexcept;
  // lgrate: writes the rate line the audio thread left (the active period).
  void lgrate();
  // The program rate in force: the rate asked for and the effective one in
  // microseconds; the slow, fast and active control periods, the process
  // and mix periods in samples; the points the crossfade tables hold.
  int32_t reqrate() const noexcept { return reqrate_; }
  int32_t effrate() const noexcept { return effrate_; }
  int32_t slowper() const noexcept { return slowper_; }
  int32_t fastper() const noexcept { return fastper_; }
  int32_t actper() const noexcept { return actper_; }
  int32_t procper() const noexcept { return procper_; }
  int32_t mixper() const noexcept { return mixper_; }
  int32_t xfcap() const noexcept { return xfcap_; }

  // ---- Kernel-player operations and the worker hand-over
  // plset, plcfg: the caller holds the processing and done locks (lckpd);
  // on a threaded instance each step is a job of the worker (post), else it
  // runs on the calling thread (runjob), in the same order.
  // plset: selects and prepares the kernel algorithm of one unit, making its
  // player when it has none and its plan (the player, the DSP rings, the
  // fade-table cells, the kernel parameters, the largest block's cell, the
  // timing records); the player's block length, 0 on failure (including a
  // block above the DSP buffer).
  int32_t plset(int16_t unit, uint16_t slot, int32_t size, int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                int16_t b1, int16_t b2, int16_t b3) noexcept;
  // plcfg: runs the unit player's set-up on a buffer; the buffer the set-up
  // recorded, null on failure, the given buffer for a unit without player.
  void* plcfg(int16_t unit, void* buf, uint16_t len, int32_t mode) noexcept;
  // plapl: every element uses the rate values its player's slot asks for.
  void plapl() noexcept;
  // lckpt: the processing and then the done lock, each waited for at most
  // `ms`; on a time-out (logged) nothing is held and the answer is false.
  bool lckpt(int32_t ms) noexcept;
  // post: hands a job to the worker with the done lock the caller holds and
  // waits until the worker hands the lock back; a job a worker that left its
  // loop never took runs here, so every post is done exactly once.
  void post(int16_t code, int16_t unit) noexcept;
  // runjob: runs a job on the calling thread; an exception is counted
  // (jobfaults) and reported as a player failure, the job counting as done.
  void runjob(int16_t code, int16_t unit) noexcept;
  // wtake: the worker's side, after each wait of its loop: takes a posted
  // job (one exchange of its flag), runs it and hands the done lock back;
  // false when none was posted.
  bool wtake() noexcept;

  // wait: the audio thread's poll steps of 1 ms per lock; 0, one attempt,
  // but in tests.
  int32_t wait() const noexcept { return audiowait_; }

 private:
  // The tests' named ways into the state below.
  friend struct PrcsHooks;

  // FadeStep: what one block takes of the running standby crossfade: its
  // frames, the fade table and the table index of its first frame (counting
  // down), and whether it ends the fade-in.
  struct FadeStep {
    int32_t frames = 0;
    int32_t at = 0;
    const double* table = nullptr;
    bool fadein = false;
    bool ended = false;
  };
  // fdstep: takes up to `frames` frames of the running crossfade (none when
  // it is idle); the caller holds the process-entry lock.
  FadeStep fdstep(int32_t frames) noexcept;
  // sbapply: applies the published standby request; the caller holds the
  // process-entry lock and the optimisation lock.
  void sbapply() noexcept;
  // lockpair: takes two locks, timed when `ms` is 1 or more; false (logged,
  // the locks released again) when the timed acquire ran out.
  static bool lockpair(CoreSema& a, CoreSema& b, int32_t ms) noexcept;

  // runone: one job: the block job (the per-block DSP, its log lines
  // queued), a player's preparation, start, finalisation or set-up release,
  // the GPU bridge's unload; the synchronising job does nothing.
  void runone(int16_t code, int16_t unit);

  // ---- Block driver helpers; the caller holds the processing lock.
  // stage: n input frames from host frame `off` into the input (and
  // side-chain) work rings, scaled by the input gains.
  void stage(void* const* in, int32_t off, int32_t n, uint8_t dbl, int16_t channels, double gl, double gr) noexcept;
  // runs: the staged frames a run may take, whole internal blocks of them
  // (the rest is carried).
  int32_t runs(int32_t avail) noexcept;
  // schedule: publishes a run of `count` frames in the instance's BlockSnap.
  void schedule(int32_t count, uint8_t xpart, double gout, bool offline) noexcept;
  // inline_: the scheduled run on this thread; false when it threw (counted).
  bool inline_() noexcept;
  // realign: after the output passed the processed frames, drops them and
  // puts processing one latency ahead again; false when nothing was passed.
  bool realign() noexcept;

  // ---- Per-block DSP stages on the n frames at slot p of the work rings,
  // run by prcbk.
  // fbstep: the feedback buffer added to the input; procstep: one process
  // step (feedback and dry amounts, look-ahead offset, level sources);
  // instages: the synchronised gain pad, input blenders, input clipper and
  // input-side module instances (modin); kernels: the kernel units, or the
  // gain-only and delay-only programs; outstage: the output stage (gains,
  // blenders, dry path, clipper, delayer, output modules, protection,
  // feedback buffer, followers), raising `limit` and `clip`.
  void fbstep(int32_t p, int32_t n) noexcept;
  void procstep() noexcept;
  void instages(int32_t p, int32_t n) noexcept;
  void modin(int32_t p, int32_t n) noexcept;
  void kernels(int32_t p, int32_t n) noexcept;
  void outstage(int32_t p, int32_t n, const BlockSnap& s, uint8_t& limit, uint8_t& clip) noexcept;

  // ---- Owned block state
  // What other parts of the instance do with the path's own block state
  // (the members at the end): the GUI update reads the block count and the
  // posting mode, the loader clears the clip latch, the flush zeroes the
  // delay-only line and the teardown gives it back, the bypass alignment
  // reads the staging gains, the meter refresh takes the refresh request.
 public:
  // blkseq: the blocks the block driver began (wraps).
  uint32_t blkseq() const noexcept { return blockseq_.load(); }
  // asyncon: with a worker, block jobs run beside the block driver.
  uint8_t asyncon() const noexcept { return asyncon_; }
  // noclip: the clip latch cleared (a program load; the caller holds the
  // processing and done locks).
  void noclip() noexcept { clipped_ = 0; }
  // dlzero: the delay-only line zeroed (the flush); dlfree: given back.
  void dlzero() noexcept {
    for (CorePbuf& b : delayline_)
      if (double* d = b.dbl()) std::fill(d, d + b.count(), 0.0);
  }
  void dlfree() noexcept {
    for (CorePbuf& b : delayline_) b.free_();
  }
  // stagegain: the gain the last chunk staged input channel ch with.
  double stagegain(int32_t ch) const noexcept { return stagegain_[ch]; }
  // mtake: takes the meter refresh request (one exchange): true when a
  // block raised it since the last take (or none was taken yet).
  bool mtake() noexcept { return refreshreq_.exchange(0) != 0; }

 private:
  // p_: the link to the instance (all the path reaches of it).
  PrcsLink p_;
  int32_t audiowait_ = 0;
  // closing: set by the instance's shutdown.
  uint8_t closing_ = 0;
  // Program rate (setrt): the rate asked for and the effective rate in
  // microseconds; the periods in samples (mix -1: no mix steps); the level
  // the active period was chosen for (the host's process level, or the
  // configuration's fixed one); the active period for the rate line, -1
  // when none is due; the points the crossfade tables hold.
  int32_t reqrate_ = 0;
  int32_t effrate_ = -1;
  int32_t slowper_ = 1, fastper_ = 1, actper_ = 1, procper_ = 1, mixper_ = -1;
  int16_t ratemode_ = 0;
  std::atomic<int32_t> ratenote_{-1};
  int32_t xfcap_ = 0;
  // Worker hand-over: the job word (code and unit) and its posted flag, set
  // by the poster (a control thread's post, the block driver's block job)
  // with the done lock handed over; the worker takes the flag (one
  // exchange) before it runs the job. The job event only wakes the worker
  // early: a wake the block driver leaves out (its one try at the event's
  // lock failed) is found at the worker's next 1 ms poll.
  std::atomic<int16_t> jobcode_{0};
  std::atomic<int16_t> jobunit_{0};
  std::atomic<uint8_t> jobposted_{0};
  // sbhook: called when the switch starts waiting for a block to take its
  // request; null but in tests, which count the waits.
  void (*sbhook_)(CorePrcs&) = nullptr;
  // Standby request of the switch, taken by the process entry at the start
  // of its next block; both sides hold the process-entry lock.
  int8_t sbreq_ = -1;                // -1 none, 0 leave standby, 1 enter standby
  uint8_t sbfade_ = 0;               // arm the crossfade when it is taken
  uint8_t sbflush_ = 0;              // the pending leave request flushed the rings
  std::atomic<uint8_t> sbtaken_{0};  // set when a request was taken; the switch polls it
  // Fade counters of the standby crossfade, under the process-entry lock;
  // -1 when idle.
  int32_t fadeoutctr_ = -1;
  int32_t fadeinctr_ = -1;
  // Set by the block whose standby fade-in ends; the switch that armed the
  // fade polls it (the audio thread signals no event).
  std::atomic<uint8_t> fadedone_{0};
  // Block driver: the last chunk staged a side-chain pair (its run's
  // snapshot carries it to the DSP).
  uint8_t scactive_ = 0;

  // ---- Per-block DSP
  // The loaded program's stages (installation sets them).
  Stages stages_;
  // The run the block driver scheduled last; the gain latch.
  BlockSnap snap_;
  GainLatch gains_;
  // Snapshot values of the synchronised gain pad beside BlockSnap.
  double snapsync_ = 1.0;           // synchronised input trim of the run
  uint8_t snaprose_ = 0;            // it rose against the run before
  double snapdrytrim_ = 1.0;        // dry-trim compensation of the run
  double drytrimcopy_ = 1.0;        // dry-trim compensation in force
  double outgain_[2] = {1.0, 1.0};  // output gains in force
  // Values of the process steps.
  double fbamount_ = 0.0;
  double drygain_ = 0.0, drycomp_ = 1.0;
  double aheadval_ = 0.0;
  // Output stage: the delayer's ready flag of the last frame, the last left
  // output sample (the control steps read it), the time the output last
  // clipped (days).
  uint8_t delayready_ = 0;
  double lastout_ = 0.0;
  double cliptime_ = 0.0;
  int32_t delaypos_ = 0;            // position in the delay-only line
  // Load values (seconds of processing per frame) and the clock state the
  // block driver measured them at; the stopwatch sums at the last measure.
  // The values are atomic: control threads read them while a block runs.
  std::atomic<double> loadvals_[2] = {0.0, 0.0};
  uint8_t clockstate_ = 0;
  double loadsum_[2] = {0.0, 0.0};
  int32_t loadcount_[2] = {0, 0};

  // ---- Owned block state
  // Block driver: the blocks it began (wraps); with a worker, block jobs
  // run beside it; the mute (every block silent); the gains the last chunk
  // staged each input channel with.
  std::atomic<uint32_t> blockseq_{0};
  uint8_t asyncon_ = 1;
  uint8_t mute_ = 0;
  double stagegain_[2] = {1.0, 1.0};
  // Per-block DSP: the pending element value (pushed to every element at
  // the start of the next run once the instance's pendflag is raised); the
  // delay-only line; the clip latch the output stage raises when the output
  // clipped (the feedback stops until the next process step clears it); the
  // meter refresh request, raised at construction and by every block whose
  // meter followers took samples.
  CoreMbox pendcell_{0};
  CorePbuf delayline_[2];
  uint8_t clipped_ = 0;
  std::atomic<uint8_t> refreshreq_{1};
};
