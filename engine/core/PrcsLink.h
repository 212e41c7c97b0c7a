#pragma once
// PrcsLink: everything the audio path (PrcsAudio) reaches of the engine
// instance it belongs to, in one place. The instance fills it once, at
// construction (its constructor, in PrcsLink.cpp, is a friend of CorePrcs
// for that alone: beside the tests' hooks, the one place that names those
// members) and hands it to its path, which holds the link and no reference
// to the instance: the path no longer names the instance's members, and
// those members are the instance's private state again (but for the
// configuration, the sizes, the standby cell and the current crossfade
// pair, which the tests read in place).
//
// It holds references (and, for arrays, pointers to their first element) to
// the state the path shares in place with the rest of the instance, grouped
// below: the program and the control step's inputs, the kernel units with
// the plans a block plays them by, the rings and their sizes, the locks, the
// standby and crossfade state, the step counters and the measures. A
// reference is the member itself, not a copy: the path reads and writes
// exactly what it did before, atomics included, with the same memory
// orders. Reading through a reference costs one load more than reading the
// member of a held instance, so the per-frame loops take what they read
// into locals (or local references) before they start.
//
// Beside the data, the link answers what the path only reads of the
// instance's own state (failed, threaded, the element view, the player
// mode, an editor showing the meters, the output mute) inline from
// references, and makes the few calls back into the instance the path needs
// (the GUI update's control step, the pending element switch, the flush and
// the bypass alignment, the lock pair, the rate under its lock, the test
// hook of the standby switch) as named methods.
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/core/KernelUnit.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePbuf.h"

struct BlinkWave;
class CoreAbuf;
class CoreBusx;
class CoreCudb;
class CoreDlyb;
class CoreEvfm;
class CoreEvnt;
class CoreMbox;
class CoreMidi;
class CoreMslt;
class CorePool;
class CorePrcs;
class CoreProg;
class CoreSema;
class CoreStpw;
class PrcsConfig;
struct PrcsSizes;

class PrcsLink {
 public:
  // PrcsLink: the link to instance `p` (its members need not be built yet:
  // only their places are taken).
  explicit PrcsLink(CorePrcs& p) noexcept;

  // ---- The program and the control step's inputs: the program object, the
  // configuration, the MIDI learn table the process steps advance, the
  // sample rate and host tempo, the follower look-ahead and the level source
  // slots the process steps feed, the master followers, the pending element
  // value's flag, the mix steps left and the values-changed flag the control
  // steps raise; the program as the per-block DSP runs it (gain-only and
  // delay-only programs, kernel units in use).
  CoreHndl<CoreProg>& prog;
  const PrcsConfig& cfg;
  CoreHndl<CoreMidi>& midi;
  const int32_t& samplerate;
  double& tempo;
  int32_t& aheadoff;
  CoreHndl<CoreMslt>* const levelslots;  // CorePrcs::kFollowers of them
  std::vector<CoreHndl<CoreEvfm>>& followers;
  std::atomic<uint8_t>& pendflag;
  int32_t& mixsteps;
  uint8_t& valueschanged;
  uint8_t& gainonly;
  double* const onlygain;                // two
  uint8_t& delayonly;
  double* const delaygain;               // two
  int32_t& delaylen;
  int16_t& unitsused;

  // ---- Kernel units and their plans: the units, the kernel players'
  // timing records, what a new player is made with (pool, GPU bridge, bus
  // exchange) and the player-failure flag of the set-up jobs.
  std::vector<KernelUnit>& units;
  CoreKtim* const ktime;                 // two
  CoreHndl<CorePool>& pool;
  CoreHndl<CoreCudb>& gpu;
  CoreHndl<CoreBusx>& bus;
  uint8_t& playerfail;

  // ---- Rings and sizes: the sizes and ring positions, the work rings
  // (input, output, side-chain), the DSP rings (power input, unit output,
  // feedback buffer), the bypass ring, the posting flags, the largest short
  // host block, the feedback and external latency delays.
  PrcsSizes& sizes;
  std::vector<CorePbuf>* const workrings;  // CorePrcs::kRings of them
  std::vector<CorePbuf>* const dsprings;   // CorePrcs::kRings of them
  std::vector<CorePbuf>& bypring;
  uint8_t& wholeblock;
  uint8_t& alwayspost;
  int32_t& shortblock;
  CoreHndl<CoreDlyb>& fbdelay;
  CoreHndl<CoreDlyb>& extdelay;

  // ---- Locks: processing, optimisation, done, block DSP, ring (load
  // measure) and process-entry locks, the worker's job event, the standby
  // switches' turn.
  CoreHndl<CoreSema>& proclock;
  CoreHndl<CoreSema>& optlock;
  CoreHndl<CoreSema>& donelock;
  CoreHndl<CoreSema>& dsplock;
  CoreHndl<CoreSema>& ringlock;
  CoreHndl<CoreSema>& entrylock;
  CoreHndl<CoreEvnt>& jobevent;
  CoreSema& sbturn;

  // ---- Standby and crossfade state: the standby, bypass and clip cells,
  // the standby fade tables and the crossfade's work buffers, the bypass
  // gains; the element crossfade tables, whether they are armed, the
  // current pair with its position and shared countdown.
  CoreHndl<CoreMbox>& standbycell;
  CoreHndl<CoreMbox>& bypasscell;
  CoreHndl<CoreMbox>& clipcell;
  CorePbuf& fadeout;
  CorePbuf& fadein;
  CoreHndl<CoreAbuf>* const fadebufs;    // two
  double& bypingain;
  double& bypoutgain;
  CorePbuf& xfout;
  CorePbuf& xfin;
  uint8_t& xfarmed;
  const double** const xfcur;            // two
  int16_t& xfpos;
  int32_t& xfctr;

  // ---- Counters and measures: the control, process and mix step counters,
  // the period-change flag, the silent-block and job-fault counts, the
  // worker's end flag, the clock square wave and the two stopwatches of the
  // load measure.
  int32_t& ctlctr;
  int32_t& procctr;
  int32_t& mixctr;
  std::atomic<uint8_t>& perchg;
  std::atomic<int32_t>& silentblocks;
  std::atomic<int32_t>& jobfaults;
  std::atomic<uint8_t>& workerended;
  CoreHndl<BlinkWave>& clock;
  CoreHndl<CoreStpw>& watch1;
  CoreHndl<CoreStpw>& watch2;

  // ---- What the path only reads of the instance's own state.
  // failed: construction failed; threaded: the instance has its worker.
  bool failed() const noexcept { return failed_ != 0; }
  bool threaded() const noexcept { return threaded_ != 0; }
  // viewing: the element the single-element view plays alone, -1 all of
  // them; viewon: an element is selected and the view is enabled.
  int32_t viewing() const noexcept { return viewelem_; }
  bool viewon() const noexcept { return selelem_ >= 0 && elemview_ != 0; }
  // plmode: the program's player mode.
  uint8_t plmode() const noexcept { return playermode_; }
  // mtrshown: an editor shows the meters.
  bool mtrshown() const noexcept { return metershown_.load(std::memory_order_relaxed) != 0; }
  // outputmuted: the output mute a failed load or boot raises (never cleared).
  uint8_t outputmuted() const noexcept { return outmute_.load(std::memory_order_relaxed); }
  // spare: index of the spare unit (the last).
  int16_t spare() const noexcept { return static_cast<int16_t>(units.empty() ? 0 : units.size() - 1); }

  // ---- Calls back into the instance (CorePrcs's methods of the same names).
  // guitake: the GUI update's asked-for control step (the block driver,
  // under the processing lock).
  void guitake() noexcept;
  // pesw, pestp: arms the pending element switch; its step over n frames.
  void pesw(int32_t period) noexcept;
  void pestp(int32_t n) noexcept;
  // flush, refill, bpalg: the processing rings flushed or refilled from the
  // bypass ring; the bypass ring aligned on entering standby.
  void flush(bool zero, bool unitflag) noexcept;
  void refill(bool zero) noexcept;
  void bpalg() noexcept;
  // lckpd, ulkpd: the processing and done locks taken, given back.
  void lckpd() noexcept;
  void ulkpd() noexcept;
  // rateof: the sample rate under the rate lock.
  int32_t rateof();
  // hook: calls a test's call-out with the instance.
  void hook(void (*call)(CorePrcs&)) const { call(inst_); }

 private:
  const uint8_t& failed_;
  const uint8_t& threaded_;
  const int32_t& viewelem_;
  const int32_t& selelem_;
  const uint8_t& elemview_;
  const uint8_t& playermode_;
  const std::atomic<uint8_t>& metershown_;
  const std::atomic<uint8_t>& outmute_;
  CorePrcs& inst_;
};
