#pragma once
// PrcsAudio: the audio path of an engine instance: the host block entry, the
// standby ring path, the block driver with its helpers, the standby switch
// with the request the entry takes from it, the standby crossfade's counters
// and the audio thread's lock attempts, the program rate (the periods the
// block driver chooses from by the host's process level, the element
// crossfade tables they size), and the kernel-player operations with the
// worker hand-over (the job word a control thread or the block driver posts
// with the done lock, and the worker's side that takes and runs it). The
// instance owns one and hands its own process entry, block driver, standby
// switch, program-rate calls and kernel-player operations to it; the worker
// thread stays the instance's, its loop calling wtake. What the path keeps
// between blocks, between the control threads and the entry and between the
// posters and the worker is private here, so that only the path's own code
// and the tests' named hooks (tests/core/PrcsHooks.h) reach it. Other parts
// of the engine read the program rate through the const accessors below.
//
// The path reads the instance it belongs to (the program, the settings, the
// rings, the locks and the per-block DSP) through that instance.
#include <atomic>
#include <cstdint>

#include "engine/core/BlockCtx.h"

class CorePrcs;
class CoreSema;

class PrcsAudio {
 public:
  // The longest wait of the standby switch for a block, in ms.
  static constexpr int32_t kStandbyWaitMs = 4000;

  explicit PrcsAudio(CorePrcs& p) noexcept : p_(p) {}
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
  // armed for the slow one; the caller holds the processing and done locks.
  void setrt(int32_t rate) noexcept;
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

  CorePrcs& p_;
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
  // Block job stamps: the worker's stamp of the job it took, carried by the
  // run's snapshot, and the one the block driver posted with it.
  uint32_t blockstamp_ = 0;
  uint32_t postedstamp_ = 0;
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
};
