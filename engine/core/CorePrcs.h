#pragma once
// CorePrcs: one engine instance: everything a running copy of the engine
// needs between the host's audio calls and the program. The constructor does
// the one-time work: it reads the master configuration, derives the sizes and
// latency, writes the start-up log, builds every member (program object,
// program and preset libraries, dictionary, module catalogue, kernel units,
// buffers, locks, events, cells, master envelope followers) and, when the
// instance processes on a thread of its own, starts the worker. It never
// throws: a failure sets the construction-failed flag and leaves whatever was
// built, which the destructor releases. The destructor puts the instance into
// standby, waits for the audio path and the worker, and releases everything.
//
// The host block entry, the block driver, the per-block DSP, the standby
// switch, the program rate and the kernel-player operations with the worker
// hand-over, with their state, are the audio path's (PrcsAudio,
// engine/core/PrcsAudio.h); the instance's entry points of the same names
// call into it. The path is no friend of the instance and holds no
// reference to it: it reaches the instance only through its link
// (PrcsLink, engine/core/PrcsLink.h), which the instance fills at
// construction with references to the members both use in place (the
// program and the control step's inputs, the kernel units, the rings and
// their sizes, the locks, the standby and crossfade state, the step
// counters) and which makes the few calls back into the instance the path
// needs. The link's constructor is a friend for that alone (beside the
// tests' hooks, the one place that names those members), so the path's
// whole dependence on the instance is declared there. The
// block state the path shares with other parts of the instance (the block
// count, the clip latch, the delay-only line, the staging gains, the meter
// refresh request) is its own, which those parts reach through its named
// methods. The instance's data members are all private, each where its
// group declares it (access labels inside the groups keep the declaration
// order, which construction and teardown follow). What other parts of the
// engine and the tests only read they read through the const accessors of
// the read-only views; the one change another part makes in place (the
// action interpreter's dynamic reload clearing the taken rate-conversion
// request) is a method of its own (rldone). Tests set members, and hold the
// locks they make a caller meet busy, through named hooks
// (tests/core/PrcsHooks.h, a friend). Members that only a later stage of
// the instance uses start at 0, false or empty.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/CoreCidx.h"
#include "engine/core/DictFace.h"
#include "engine/core/InstanceApi.h"
#include "engine/core/KernelUnit.h"
#include "engine/core/KidxFace.h"
#include "engine/core/McatFace.h"
#include "engine/core/PlibFace.h"
#include "engine/core/CoreFtab.h"
#include "engine/core/CoreMidi.h"
#include "engine/core/PrcsAudio.h"
#include "engine/core/PrcsConfig.h"
#include "engine/core/PrcsRouting.h"
#include "engine/core/PrcsSizes.h"
#include "engine/core/PrcsMake.h"
#include "engine/documents/CoreFsys.h"
#include "engine/documents/CoreMxml.h"
#include "engine/documents/CorePtcl.h"
#include "engine/documents/CoreXml_.h"
#include "engine/dsp/CoreAbuf.h"
#include "engine/dsp/CoreBusx.h"
#include "engine/dsp/CoreClpc.h"
#include "engine/dsp/CoreCudb.h"
#include "engine/dsp/CoreDlyb.h"
#include "engine/dsp/CoreKmtb.h"
#include "engine/dsp/CoreKply.h"
#include "engine/dsp/CoreModh.h"
#include "engine/dsp/CoreRptb.h"
#include "engine/modulation/BlinkWave.h"
#include "engine/modulation/CoreBlnd.h"
#include "engine/modulation/CoreDlyr.h"
#include "engine/core/ProgGen.h"
#include "engine/modulation/CoreEvfm.h"
#include "engine/processors/CoreMins.h"
#include "engine/program/CoreProg.h"
#include "engine/runtime/CoreEvnt.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMbox.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreShrp.h"
#include "engine/runtime/CoreSlot.h"
#include "engine/runtime/CoreStpw.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreTlog.h"
#include "engine/runtime/FileUtil.h"
#include "engine/runtime/CoreThmb.h"

// PrcsInit: the fifteen construction values of an instance, in the engine's
// order (the number of each is its position).
struct PrcsInit {
  CoreHndl<CorePool> pool;        // 1 memory pool
  CoreStrg cfgdir{""};            // 2 configuration folder (the engine library's)
  int32_t rate = 44100;           // 3 caller's sample rate
  CoreHndl<BlinkWave> clock;      // 4 clock square wave {rate, phase}
  CoreStrg cfgname{"0"};          // 5 configuration name; "0" the default name
  int32_t nocache = 0;            // 6 nonzero turns the program library's cache off
  int32_t logelsewhere = 0;       // 7 nonzero: the log is started elsewhere
  CoreHndl<CoreFsys> ctxfsys;     // 8 the plug-in context's file-system manager
  CoreStrg cfgtext{"0"};          // 9 configuration text; "0" reads the file
  uint8_t storeopt = 0;           // 10 data-path store option
  CoreHndl<CoreShrp> respool;     // 11 shared resource pool
  int32_t instance = 1;           // 12 instance number, 1-based
  CoreHndl<CoreBusx> bus;         // 13 bus exchange
  uint8_t mountopt = 0;           // 14 container mount option
  CoreHndl<CoreModh> modbind;     // 15 module binding
};

class CorePrcs : public InstanceApi {
 public:
  static constexpr int32_t kChannels = 2;
  static constexpr int32_t kRings = 3;
  static constexpr int32_t kFollowers = 6;
  static constexpr int32_t kBlenders = 12;
  static constexpr int32_t kExternals = 12;
  // Job codes of the worker.
  static constexpr int16_t kJobFinalise = 2;
  static constexpr int16_t kJobRelSetup = 3;
  static constexpr int16_t kJobUnloadGpu = 5;
  // Interval of the destructor's report while another thread holds a lock.
  static constexpr int32_t kShutdownWaitMs = 2000;

  // KernelUnit, ShareRec: the kernel units (engine/core/KernelUnit.h).
  using KernelUnit = ::KernelUnit;
  using ShareRec = KernelUnit::ShareRec;
  // PlanRec: one group of the sharing plan: in use, its buffer and length.
  struct PlanRec {
    uint8_t used = 0;
    CorePbuf buffer;
    int32_t length = 0;
  };

  // ModeRecord: eight 16-bit values (each 3), four null pointers and a
  // zeroed 64-bit value.
  struct ModeRecord {
    std::vector<int16_t> modes;
    std::vector<void*> pointers;
    int64_t value = 0;
  };

  // CorePrcs: builds the instance (see the file comment); never throws.
  CorePrcs(PrcsInit args, PrcsMake make);
  // ~CorePrcs: shuts the instance down (unless construction failed) and
  // releases its members.
  ~CorePrcs() override;

  // run: the worker body: waits on the job event and takes the jobs the
  // audio path's hand-over posts (PrcsAudio::wtake) until the quit flag is
  // set.
  void run();
  // alive: the worker thread was started and has not been stopped.
  bool alive() noexcept { return worker_.alive(); }
  // quit: sets the worker's quit flag; it leaves its loop at its next poll.
  void quit() noexcept { worker_.quit(); }

  // lckpd: takes the processing lock, then the done lock.
  void lckpd() noexcept;
  // ulkpd: releases the done lock, then the processing lock.
  void ulkpd() noexcept;
  // plrel: releases the kernel player of one unit (nothing when it has none).
  void plrel(int16_t unit) noexcept;

  // Channel routing table: forwards to the routing member (rtlod with the
  // context manager, the pool and the data path).
  void rtclr();
  void rtrdc(const CoreXmln& cell);
  int16_t rtlod(const CoreStrg& name);
  CoreStrg cfgvl(int32_t n, const CoreStrg& key);
  void rtcfg();

  bool failed() const noexcept { return failed_ != 0; }
  bool threaded() const noexcept { return threaded_ != 0; }

  // booting: the boot-pending value, read under the cell's lock; the typed
  // switches skip their first group of codes while it is set.
  bool booting() noexcept;

  // ---- Standby switch and the process entry's side of it: thin calls into
  // the audio path (PrcsAudio), which owns the request and the crossfade.
  // smpby: the standby (bypass) switch: enter or leave standby, with a lock
  // time-out in ms (below 1: no limit), waiting for the crossfade or not.
  void smpby(bool enter, int32_t timeoutms, bool wait) noexcept { audio_.smpby(enter, timeoutms, wait); }
  // sbwait: the switch's wait for a block, in ms (PrcsAudio::sbwait).
  int32_t sbwait() noexcept { return audio_.sbwait(); }
  // sbpoll: the switch's wait for a flag a block sets (PrcsAudio::sbpoll).
  static bool sbpoll(const std::atomic<uint8_t>& flag, int32_t ms) noexcept { return PrcsAudio::sbpoll(flag, ms); }
  static constexpr int32_t kStandbyWaitMs = PrcsAudio::kStandbyWaitMs;
  // sbtake: the process entry's side of the standby switch, called at the
  // start of a block with the process-entry lock held (PrcsAudio::sbtake).
  void sbtake() noexcept { audio_.sbtake(); }
  // flush: clears the processing rings, or refills them from the bypass ring
  // so that processing resumes where the bypass stands; clears unit states.
  void flush(bool zero, bool unitflag) noexcept;
  // bpalg: on entering standby, sets the bypass indices one delay
  // compensation apart ending at the input write index, the bypass gains
  // from the gain latch, and the bypass ring from the input ring's pending
  // frames (rescaled to the bypass input gain).
  void bpalg() noexcept;
  // metrf: the meter refresh: meter levels, LED states and the copy of the
  // touch cell; answers whether a refresh had been requested.
  bool metrf() noexcept;
  // plshr: rebuilds the kernel-player sharing plan; the caller holds both
  // locks. False when a unit's player could not be configured.
  bool plshr() noexcept;
  // plcfg: configures the kernel player of one unit for its place in the
  // sharing plan; answers the buffer it works in (the group's, or one made
  // for the group's first unit), null for role 3 or when none could be had.
  double* plcfg(int16_t unit, int16_t role, double* buffer, int32_t length) noexcept;
  // slren: the current program slot's file name := text; an enciphered
  // slot's program also drops its name-changed flag and takes the slot's
  // vector file name.
  void slren(const CoreStrg& text);
  // slfnm: the current program slot's file name, path-replaced, into `out`.
  CoreStrg slfnm(CoreStrg& out);
  // replan: the optimisation adjustment for a slot, then the sharing plan;
  // the caller holds both locks.
  void replan(int32_t t) noexcept;
  // plusb: whether kernel slot `u` can run on the first unit's player.
  bool plusb(int16_t u) noexcept;
  // ctlrf: the control and PRM refresh: one control step without time
  // advance and every PRM evaluated, when booted and neither lock is busy.
  void ctlrf() noexcept;

  // ---- Numbered settings: the typed switches of the instance. A failed
  // instance answers the zero of the type and ignores sets; while boot is
  // pending the first group of codes answers zero or does nothing; unknown
  // codes, a missing call index and indices outside their table answer zero
  // and change nothing. Each switch catches what its codes throw (logged,
  // zero answer), so a switch never throws to its caller.
  double getbd(int32_t code, CoreCidx* ix) noexcept override;
  // ctlpair: the control looked up once, its normalised value read under
  // its lock (0 while booting, as getbd answers) and its shared value under
  // its second lock, one lock after the other as the two gets take them.
  void ctlpair(CoreCidx* ix, double& norm, double& shared) noexcept override;
  void setbd(int32_t code, double value, CoreCidx* ix) noexcept override;
  bool getbb(int32_t code, CoreCidx* ix) noexcept override;
  void setbb(int32_t code, bool value, CoreCidx* ix) noexcept override;
  int32_t getbl(int32_t code, CoreCidx* ix) noexcept override;
  void setbl(int32_t code, int32_t value, CoreCidx* ix) noexcept override;
  int16_t getbh(int32_t code, CoreCidx* ix) noexcept override;
  void setbh(int32_t code, int16_t value, CoreCidx* ix) noexcept override;

 private:
  // State of the numbered settings.
  int32_t aheadsmp = -1;             // lookahead in samples; -1: from AHEADLENGTH
  int32_t selelem = -1;              // selected element, -1 none
  int32_t prograteval = -1;          // effective program rate value; -1: PROGRAMRATE
  double countdown = 0.0;            // samples until the next control step
  int32_t activeelems = 0;           // active element count (program loader, set 55)
  uint8_t meteron = 0;               // the meters run (METERTYPE >= 0)
  int32_t dspbufchoice = -1;         // DSP buffer length chosen on the master page; -1: DSPBUFFER
  int32_t touchedctl = 0;            // control that int set 82 steps
  int32_t inalign = 0;               // EVF input alignment the loader hands on (32-bit set 431)
  int32_t outalign = 0;              // EVF output alignment the loader hands on (32-bit set 432)
  std::atomic<int32_t> extlatency{0};  // reported external latency in samples (read by latency gets without the lock pair)
  int32_t delaycomp = 0;             // delay compensation computed at construction
 public:
  // The floor of a level in dB: what a follower that has seen no signal reads.
  static constexpr double kFloorDb = -192.64;
 private:
  // EVF levels in dB of the meter refresh (published) and its working copy.
  // Until a refresh has stepped the followers they read the floor: nothing
  // has been measured (0 dB would be a full-scale reading of no signal,
  // published by the refresh that construction requests).
  double meters[4] = {kFloorDb, kFloorDb, kFloorDb, kFloorDb};
  double meterwork[4] = {kFloorDb, kFloorDb, kFloorDb, kFloorDb};
  int16_t leds[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // LED states of controls 0..7
  uint8_t bypasscopy = 1;            // the meter refresh's copy of the standby cell
  double touchtimeout = 0.0;         // days a raised touch cell stays raised; 0: no limit
  double touchref = 0.0;             // reference time of the touch time-out, in days
  std::vector<PlanRec> plan;         // groups of the kernel-player sharing plan
 public:
  // EvfCodes: the values of the settings codes an EVF module carries.
  struct EvfCodes {
    double getvalue = 0.0;           // double get 113
    double setvalue = 0.0;           // double set 120
    double value = 0.0;              // double get and set 259
    int32_t worda = 0;               // 32-bit 114
    int32_t wordb = 0;               // 32-bit 115
    int32_t wordc = 0;               // 32-bit 117
    int32_t wordd = 0;               // 32-bit 118
    int32_t intvalue = 0;            // int 260
    int16_t shortvalue = 0;          // 16-bit 112
  };
 private:
  EvfCodes evfcodes[CoreProg::kEvfs];
  int32_t scopecount[CoreProg::kEvfs] = {};  // values the last drain (int get 601) took
  int32_t scoperead[CoreProg::kEvfs] = {};   // of those, read by double get 602
  int32_t xycount[CoreProg::kXybufs] = {};   // values the last take (int get 604) gave
  uint8_t loaddone = 0;              // raised by the program loader
  uint8_t fromfile = 0;              // raised by the program loader
  std::atomic<uint8_t> restoring{0}; // a state chunk restore is running
  uint8_t ratelistused = 0;          // the rate-conversion request was taken (bool get 337)
  CoreStrg ratesnap{""};             // state chunk kept when the request was taken
  CoreMbox paramcell{0};
  // External modules: any of them active (set by the program loader), the
  // latency total of the last recomputation and, per module, the rate and
  // block size it was last prepared for here and the latency it reported.
  uint8_t anyexternal = 0;
  int32_t exttotal = 0;
 public:
  struct ExtPrep {
    int32_t rate = 0, block = 0, latency = 0;
  };
 private:
  ExtPrep extprep[kExternals];
 public:
  // getck: the state chunk into `out` (see CorePrcsChnk.cpp: the full chunk
  // of the program or the light chunk of the selection); answers the text's
  // length + 1, 0 for a failed instance.
  int32_t getck(CoreStrg& out, int32_t flag) override;
  // xybuf: the program's XY-scope buffer `i` (getxyb); empty without one.
  CoreHndl<CoreXy_b> xybuf(int16_t i) override {
    return prog.valid() ? prog->getxyb(i) : CoreHndl<CoreXy_b>();
  }
  // setck: restores the state chunk `text` (deferred, NOCHUNK, full or
  // light, per CorePrcsChnk.cpp); a
  // chunk that fails to restore is logged and restores nothing more, and no
  // exception leaves it.
  void setck(const CoreStrg& text, int32_t length, int32_t flag) override;
  // setckr: the restore itself, which may throw.
  void setckr(const CoreStrg& text, int32_t length, int32_t flag);
  // ckchk: chunk check: false for a chunk whose restore plainly cannot
  // succeed: not NOCHUNK and no document with a SETUP root, or a program it
  // selects whose files are not there (ldhas). Reads only the text, the
  // configuration, the library's slot records and whether files exist, so a
  // host's thread can ask while a restore runs; what only a load can tell
  // (the program reader, the installation) passes.
  bool ckchk(const CoreStrg& text, int32_t length) noexcept override;
 private:
  int16_t instancenumber = -1;       // the instance's number in its engine (16-bit 278)
  int16_t stagedarmed = 0;           // set 498 stages it; the trigger or a load arms it
  int16_t trigger = 0;               // the last trigger value (16-bit 532)
  std::atomic<int16_t> armed{0};     // read and cleared by get 498
  uint8_t meterrequest = 0;          // the meter the editor shows (16-bit set 563)
  uint8_t midilearn = 0;             // learn flag of the selected MIDI slot
  float midipend[CoreMidi::kSlots] = {};   // learn outputs waiting for a busy control
  uint8_t midiwait[CoreMidi::kSlots] = {};  // which of them wait
  int32_t midisel[4] = {0, 0, 0, 0};  // status, controller, channel, value of it
  // Instance flags that other parts raise and the bool switch answers (some
  // also written by a bool set).
  uint8_t workermode = 0;            // the instance processes on its worker (bool get 25)
  uint8_t flag31 = 0;
  uint8_t elemflag = 0;              // gathered by the element value setter
  uint8_t bootflags[2] = {0, 0};     // the two flags the boot step writes
  uint8_t lastboot = 0;              // result of the last boot step
  uint8_t touchcopy = 0;             // the meter refresh's copy of the touch cell
  uint8_t fourchannel = 0;
  // The output mute: a failed load fell back to program 0 (or the boot's
  // program stage failed); raised on control threads, read by the block
  // driver for every run it schedules, never cleared.
  std::atomic<uint8_t> outmute{0};
  uint8_t mutefail = 1;              // a failed load raises the output mute
  uint8_t fromdef = 0, rebuildpending = 0, slave = 0;
  uint8_t pluginprogram = 0;         // the program is a plug-in definition (bool 307)
  uint8_t keephostrate = 0;
  uint8_t latched = 0;               // raised for good by a true set (bool 399)
  uint8_t raiseonly = 0;             // raised for good by a true set, never read (bool 372)
  uint8_t chunknamesprogram = 1;     // the state chunk names the program (bool 499)
  uint8_t skinscaled = 0;
  uint8_t storedflag = 0;            // set and read back (bool 599)
  uint8_t routingloaded = 0;
  std::atomic<uint8_t> prograteflag{0};
  ProgGen proggen;                   // raised as each program load starts
  std::atomic<uint8_t> ctlchanged{0};
  std::atomic<uint8_t> ctlrefreshed{0};
  // An editor shows the meters (bool 701): the block DSP feeds the master
  // followers whatever the heuristic optimisation decided. Only the meters
  // and the level sources read them, so the audio stays the same.
  std::atomic<uint8_t> metershown{0};
 public:
  // mtrshown: an editor shows the meters (the per-block DSP reads it).
  bool mtrshown() const noexcept { return metershown.load(std::memory_order_relaxed) != 0; }
 private:
  std::atomic<uint8_t> slotloaded{0};
  std::atomic<uint8_t> routingrequest{0};  // the routing steps want rebuilding (bool 540; 542 takes it)
  std::atomic<uint8_t> takenflag{0};       // read and cleared by bool get 560
  // Set before any control of the instance is first switched to its second
  // value slot (bool set 187), never cleared: while clear, every control is
  // in its first slot and the alternate-slot scan (flag array 154) reads no
  // control's lock.
  std::atomic<uint8_t> altslotused{0};

 private:
  // ---- 1. Identity and construction arguments
  int32_t samplerate = 0;
  CoreHndl<CorePool> pool;
  int32_t instance = 1;
  int32_t callrate = 0;
  int32_t initrate = 0;
  uint8_t initforced = 0;
  uint8_t storeopt = 0;
  uint8_t mountopt = 0;
  CoreHndl<BlinkWave> clock;
  CoreHndl<CoreFsys> ctxfsys;
  CoreHndl<CoreShrp> respool;
  CoreHndl<CoreBusx> bus;
  CoreHndl<CoreModh> modbind;
  double created = 0.0;

  // ---- 2-4. Configuration (one member per key, the document and the texts
  // of locating it), sizes and latency, routing table, patch store, MIDI
  // learn table.
  PrcsConfig cfg;
  PrcsSizes sizes;
  PrcsRouting routing;
  CoreHndl<CorePtcl> patches;
  CoreHndl<CoreMidi> midi;

 private:
  // ---- Further texts
  CoreStrg debugdir{""};
  CoreStrg addondir{""};
  CoreStrg skin{""};                // chosen skin name
  CoreStrg skincontainer{""};       // skin container path
  CoreStrg mergeskin{""};           // merge-skin path
  std::vector<CoreStrg> mergeskinfiles;
  CoreStrg vecdir{""};              // vector container folder
  CoreStrg setupname{""};           // per-instance set-up name
  std::vector<CoreStrg> worktexts;  // ten empty texts, then "0" and "NULL"

 private:
  // ---- 5. Owned components
  CoreHndl<CoreProg> prog;
  CoreHndl<PlibFace> plib;
  CoreHndl<PlibFace> presets;
  CoreHndl<CoreFsys> presetfsys;
  CoreHndl<CoreFsys> progfsys;
  CoreHndl<CoreFsys> datafsys;
  CoreHndl<CoreXmlb> progdoc;       // a CoreXml_, handed to the program writers
  CoreHndl<DictFace> dict;
  CoreHndl<McatFace> mcat;
  CoreHndl<CoreMxml> messages;
  CoreHndl<KidxFace> kidx;
  CoreHndl<CoreTlog> tlog;
  CoreHndl<CoreCudb> gpu;
  CoreHndl<CoreRptb> rateplans;
  std::vector<CoreHndl<CoreEvfm>> followers;
  CoreHndl<CoreClpc> clipout;
  CoreHndl<CoreClpc> clipin;
  std::vector<CoreHndl<CoreBlnd>> blenders;
  std::vector<CoreHndl<CoreBlnd>> inblenders;
  std::vector<CoreHndl<CoreMins>> externals;
  CoreHndl<CoreDlyr> delayer;
  CoreHndl<CoreDlyb> fbdelay;
  CoreHndl<CoreDlyb> drydelay;
  CoreHndl<CoreDlyb> extdelay;
  int32_t extmark1 = -1;             // external delay limit, -1 none
  int32_t extmark2 = 0;              // external delay setting (32-bit set 569)
  CoreHndl<CoreStpw> watch1;
  CoreHndl<CoreStpw> watch2;
  ModeRecord moderec;

  // ---- 6. Kernel units and their parallel records
  std::vector<KernelUnit> units;
  std::vector<int64_t> unitrecs;  // two zeroed values per unit

  // ---- 8. Buffers (element type double, name "PRCS")
  std::vector<CorePbuf> workrings[kRings];  // per ring, one buffer per channel
  std::vector<CorePbuf> dsprings[kRings];
  std::vector<CorePbuf> spares;
  CorePbuf blockbufs[2];
  uint8_t blockalloc = 0;
  CorePbuf scratch;
  CorePbuf fadeout;
  CorePbuf fadein;
  CoreHndl<CoreAbuf> fadebufs[2];

  // ---- 9. Locks, events and cells
  CoreHndl<CoreSema> proclock;    // block driver, loading, chunk get
  CoreHndl<CoreSema> bootlock;
  CoreHndl<CoreSema> optlock;
  CoreHndl<CoreSema> donelock;    // worker and kernel players
  CoreHndl<CoreSema> dsplock;
  CoreHndl<CoreSema> ringlock;
  CoreHndl<CoreSema> entrylock;   // process entry: fade counters
  CoreHndl<CoreSema> chunklock;
  CoreHndl<CoreEvnt> jobevent;
  CoreHndl<CoreMbox> bootcell;
  CoreHndl<CoreMbox> standbycell;
  CoreHndl<CoreMbox> clipcell;
  CoreHndl<CoreMbox> bypasscell;
  CoreHndl<CoreMbox> groupcell;
  CoreHndl<CoreMbox> elemcell;
  CoreHndl<CoreMbox> patchcell;
 public:

 private:
  // ---- 10. Run-time state
  double trims[6] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  int32_t presetcount = 0;
  uint8_t playerfail = 0;
  // Serialises standby switches of several callers.
  CoreSema sbturn;

 public:
  // ---- Int settings (the int switch pair)
  int getbi(int32_t code, CoreCidx* ix) noexcept override;
  void setbi(int32_t code, int value, CoreCidx* ix) noexcept override;
  // getab: the flag-array get: code 154 fills the result flags of the
  // requested entries (the request flags themselves while boot is pending);
  // other codes leave the table as it is.
  void getab(int32_t code, CoreFtab<bool>& table) noexcept override;
  // Text switches and the command switch (CorePrcsText.cpp): a failed
  // instance answers "0" and ignores sets and commands.
  CoreStrg getbs(int32_t code, CoreCidx* ix) override;
  void setbs(int32_t code, CoreStrg text, CoreCidx* ix) override;
  void setbv(int32_t code, CoreCidx* ix) override;
  // quadb: makes or frees the two working buffers of four-channel running as
  // the channel keys and the program ask, and gives the program the state.
  // The caller holds both locks; throws when the pool cannot give a buffer.
  void quadb();
  // midas: MIDI learn assignment of slot s (1..8): a negative controller
  // toggles the slot's learn flag, another sets status and controller.
  void midas(int16_t slot, int32_t status, int32_t ctrl);
  // setrc: the rate conversion value: a negative value gives the program the
  // configured RATECONVERSION, another is configured and given.
  void setrc(int32_t value) noexcept;
  // dspcd: the display interface's page code: 0 -> -2, 2 -> 0, 3 -> 1,
  // 4 -> 2, any other -1.
  static int32_t dspcd(int16_t code) noexcept;
  // rcreq: recomputes the rate-conversion request flag.
  void rcreq() noexcept;
  // ratels: the rate plan table lists `rate` (as a decimal text).
  bool ratels(int32_t rate) noexcept;
  // updgu: the GUI update request; engrt: the engine-rate routine with a
  // reported rate, which it records.
  void updgu(int32_t value) noexcept;
  // The GUI update's control step while blocks run: the update asks for it
  // and the next block makes it under the processing lock it holds anyway,
  // so the update takes no lock a block tries. No block since the last
  // update means the audio is idle: that update makes the step itself.
  static constexpr int8_t kGuiNone = 0, kGuiAsked = 1;
 private:
  std::atomic<int8_t> guistep{kGuiNone};
  std::atomic<uint32_t> guiseen{0};   // the audio path's block count (blkseq) at the last update
 public:
  // guitake: the block driver's side: makes an asked-for step (no lock, no
  // allocation; the caller holds the processing lock).
  void guitake() noexcept;
  void engrt(int32_t rate, int32_t flag) noexcept;
  // hostrt: the host's sample rate for the instance (int set 44): a booted
  // instance moves to it and reloads its program there keeping its values
  // (rtrld); one still booting only records it, so its boot loads at it.
  void hostrt(int32_t rate) noexcept;
 private:
  // The host's rate last given through hostrt (0: none). While a host rules
  // the rate, a restored program loads at it, whatever rate it was saved at.
  std::atomic<int32_t> hostrate{0};
 public:
  // rtrld: reloads the current program at the rate in force, keeping its
  // host-visible values (a light chunk taken before and restored after),
  // in standby throughout; from the rate-conversion library when the
  // conversion plan lists the rate.
  void rtrld() noexcept;
 private:
  int32_t enginerate = 0;           // rate the engine reported last (set 78)
 public:
  // wrkmd: the worker-mode decision from the block sizes.
  void wrkmd() noexcept;
  // extlt: recomputes the reported latency of the external modules and the
  // delay that compensates it; with `reset` each active module gets two
  // control updates (the second forced with `value`). Takes both locks
  // unless the caller (`locked`) holds them.
  void extlt(bool reset, int32_t value, bool locked) noexcept;
  // midap: applies changed MIDI learn outputs to controls 0..7 (booted only),
  // one attempt at each control's lock; a busy control's newest value waits
  // in `midipend` for the next call.
  void midap(const CoreMidi::Outs& outs) noexcept;

 private:
  std::atomic<int32_t> curslot{-1};  // current program slot (light chunks read it from other threads)
  int32_t reqslot = -1;             // requested program slot
  int32_t hostblock = 0;            // block size the host reported last
  int32_t decblock = 0;             // block size of the worker-mode decision
  int32_t hostdim = 0;              // host buffer size (HOSTBUFFER at construction)
  int32_t baseblock = 0;            // base block size (DSPBUFFER at construction)
  int32_t blocksize = 0;            // effective block size
  uint8_t forcedthread = 0;         // a unit's kernel slot needs the worker
  uint8_t nothreads = 0;
  int32_t bootstep = 0;             // boot step counter
  int32_t listcount = 0;             // entry count of the last folder listing (int 239)
  int32_t autohostblock = 0;         // host block size while AUTOHOSTBUFFER is on (int 297)
  int32_t mergeskins = 0;            // merge-skin file count (int 313)
  int32_t bootstate = -2;            // the boot state once booted (int 383)
  int32_t chunkpacking = 0;          // packing mode of the next state chunk (int 480)
  int32_t armedextra = 0;            // handed over beside the armed request (int 589)
  // The block driver's load values scaled to percent (int 166) as last
  // stored, and their lock.
  int32_t measured[2] = {0, 0};
  CoreSema measlock;
  CoreHndl<CoreMbox> synccell;      // value of int set 608
  uint8_t syncflag = 0;
  uint8_t rcrequest = 0;            // rate-conversion request flag
  int32_t loadrate = 0;             // sample rate at the last program load
  int32_t prograte = 0;             // the loaded program's own rate
  uint8_t noconversion = 0;         // the loaded program's no-conversion flag
  // Four channels offered (PROCESSCHANNELS or the host's speakers): written
  // under the lock pair, read without it by the stereo-input query (the
  // controller's refresh, on its own thread).
  std::atomic<uint8_t> fourchan{1};
  uint8_t quadstate = 0;            // the four-channel buffers exist
  std::vector<CorePbuf> quadbufs;   // the two four-channel working buffers
 public:

 private:
  // ---- Bypass ring state: the bypass ring itself, its indices and gains
  // live with the audio path below (`bypring`, sizes.bypWrite/bypRead,
  // bypingain/bypoutgain); the input gain of the program joins the flush's
  // input scale when this flag is set.
  uint8_t gaininon = 0;

 public:
  // ---- Audio path: worker jobs, program rate, block driver, host block
  // entry and per-block DSP.
  //
  // The audio thread (prcss, blkdr, stdby, prcbk inline) allocates nothing
  // and never waits (but at the offline process level, below): it makes one
  // attempt at each lock it meets (the entry, processing, optimisation and
  // done locks, the DSP, ring and timing locks)
  // and, when the lock is busy, takes the path the engine has for it: a
  // block whose entry or processing lock (or, in standby, optimisation lock)
  // is busy is output as silence with every ring index left where it was
  // (its input is dropped, not staged) and counted in `silentblocks`; frames
  // the worker has not made ready go out silent with the output index moved
  // past them; a busy DSP, ring or timing lock keeps the values last
  // published. The worker publishes the processed index with one atomic
  // store. `audiowait` is 0 (one attempt); tests raise it to make the audio
  // thread wait for the worker's frames so that outputs compare exactly.
  // How long a control thread waits for the block in progress (ms).
  static constexpr int32_t kControlWaitMs = 2000;
  // The host's offline process level: the host renders faster or slower
  // than real time and needs every frame, so the block driver waits for
  // the processing and done locks (the worker's frames) up to
  // `kOfflineWaitMs` poll steps instead of sending frames out silent.
  static constexpr int16_t kLevelOffline = 4;
  static constexpr int32_t kOfflineWaitMs = 2000;
  static constexpr int16_t kJobBlock = 0;
  static constexpr int16_t kJobPrepare = 1;
  static constexpr int16_t kJobStart = 4;
  static constexpr int16_t kJobSync = 6;

  // BlockSnap: what one run of the per-block DSP reads, copied by the block
  // driver whenever it schedules frames (the audio path's).
  using BlockSnap = PrcsAudio::BlockSnap;

  // plset, plcfg, plrel: the caller holds the processing and done locks
  // (lckpd); on a threaded instance each step is a job of the worker.
  // plset: selects and prepares the kernel algorithm of one unit (making its
  // player when it has none); the player's block length, 0 on failure
  // (including a block above the DSP buffer).
  int32_t plset(int16_t unit, uint16_t slot, int32_t size, int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                int16_t b1, int16_t b2, int16_t b3) noexcept;
  // plcfg: runs the unit player's set-up on a buffer; the buffer the set-up
  // recorded, null on failure, the given buffer for a unit without player.
  void* plcfg(int16_t unit, void* buf, uint16_t len, int32_t mode) noexcept;
  // plapl: every element uses the rate values its player's slot asks for.
  void plapl() noexcept;
  // lckpt: lckpd with each lock waited for at most `ms`; on a time-out
  // nothing is held and the answer is false.
  bool lckpt(int32_t ms) noexcept;

  // setrt: all program-rate periods from a rate in microseconds, figured at
  // the instance's sample rate or at `at` (a program's own, during its
  // installation: the instance's rate itself never changes for it); the
  // caller holds the processing and done locks. setrl: the same under them.
  void setrt(int32_t rate) noexcept;
  void setrt(int32_t rate, int32_t at) noexcept;
  void setrl(int32_t rate) noexcept;
  // armxf: (re)builds the element crossfade tables for a period of n samples.
  // The tables are sized for the slow period (never below n) off the audio
  // thread; armfl refills them for a new active period without allocating.
  void armxf(int32_t n);
  bool armfl(int32_t n) noexcept;
  // lgrate: writes the rate line the audio thread left (actual period).
  void lgrate();
  // audio: the audio path, read-only: the program rate's periods and the
  // rates they came from (PrcsAudio's accessors).
  const PrcsAudio& audio() const noexcept { return audio_; }

  // prcss: the host block entry.
  void prcss(const BlockCtx& block) noexcept override;
  // stdby: the standby ring path (PrcsAudio::stdby).
  void stdby(const BlockCtx& block) noexcept;
  // blkdr: the block driver (PrcsAudio::blkdr).
  void blkdr(const BlockCtx& block, uint8_t xpart) noexcept;
  // prcbk: the per-block DSP of one scheduled run (PrcsAudio::prcbk).
  void prcbk();
  // rebas: shifts every ring position, keeping their distances, so that the
  // processed index lands on the latency offset.
  void rebas() noexcept;
  // refill: the processing rings cleared (zero) or refilled from the bypass
  // ring so that processing resumes where the bypass stands (the flush's
  // ring part; the process entry repeats it when it takes a leave request
  // whose switch flushed, so blocks run in standby meanwhile are not lost).
  void refill(bool zero) noexcept;

  // Kernel-unit settings (typed codes 150, 161, 162). In player mode unit 0
  // stands for the spare unit where the setting concerns fast values.
  double gulen(int16_t unit, int16_t which) noexcept;
  void sulen(int16_t unit, int16_t which, double us) noexcept;
  bool guflg(int16_t unit, int16_t which) noexcept;
  void sulim(int16_t unit, double us) noexcept;
  // spare: index of the spare unit (the last), whose element record is the
  // one at the same index.
  int16_t spare() const noexcept { return static_cast<int16_t>(units.empty() ? 0 : units.size() - 1); }
  // unslt: the slot the adjustment for slot `a` gives element unit `j`.
  int16_t unslt(int16_t j, int16_t a) noexcept;
  // unset: selects and prepares unit `u` on `slot` with the dimensions of
  // element record `e` (and its kernel parameters with `params`); records
  // the slot; the player's block length, 0 on failure.
  int32_t unset(int16_t u, int16_t slot, const CoreElem& e, bool params) noexcept;
  // unacc: folds unit `u`'s block length `m` and its slot's worker and size
  // values into the largest block, always-post flag and largest slot size.
  void unacc(int16_t u, int32_t m) noexcept;

  // Worker state (the job words it takes are the audio path's hand-over,
  // PrcsAudio::post and PrcsAudio::wtake).
 private:
  std::atomic<uint8_t> workerended{0};  // the worker left its loop
  std::atomic<int32_t> jobfaults{0};    // exceptions caught in jobs and inline blocks
  std::atomic<int32_t> silentblocks{0}; // blocks output silent after a wait ran out

  // Program rate: the rates and periods are the audio path's (PrcsAudio,
  // read through audio()); the per-block DSP's step counters and its
  // period-change flag stay here.
  int32_t ctlctr = 0, procctr = 0;
  int32_t mixctr = 0;
  std::atomic<uint8_t> perchg{0};       // period change pending
  uint8_t ownrate = 0;
  // Element crossfade tables (sized and armed by the audio path's armxf).
  CorePbuf xfout;
  CorePbuf xfin;
  uint8_t xfarmed = 0;
  const double* xfcur[2] = {nullptr, nullptr};  // the current pair (out, in) of the crossfade tables
  int16_t xfpos = 0;
  int32_t xfctr = 0;

  // Block driver and rings. Ring positions live in `sizes` (inWrite,
  // outRead, bypWrite, bypRead, processed, fill, scheduled, carry); the work
  // rings are input 0, output 1, side-chain 2, each with a mirrored tail of
  // one DSP buffer after the last slot.
  std::vector<CorePbuf> bypring;        // bypass ring, 2 channels
  uint8_t wholeblock = 0;
  uint8_t alwayspost = 0;
  int32_t shortblock = 0;               // largest short host block
  double tempo = 120.0;
  // Bypass input and output gains, taken from the gain latch when standby
  // is entered (the gains the last chunk staged each input channel with
  // are the audio path's: PrcsAudio::stagegain).
  double bypingain = 1.0, bypoutgain = 1.0;
  uint8_t valueschanged = 0;
  CoreKtim ktime[2];                    // kernel players' timing records
 public:
  // ktacc: the kernel time the players accumulated on their second record
  // (one atomic load).
  double ktacc() noexcept;

  // The program as the per-block DSP runs it, set by program installation
  // (or a harness): gain-only gains, the delay-only line, kernel units in use.
 private:
  uint8_t gainonly = 0;
  double onlygain[2] = {1.0, 1.0};
  uint8_t delayonly = 0;
  double delaygain[2] = {1.0, 1.0};
  int32_t delaylen = 0;
  int16_t unitsused = 0;
 public:
  // setdo: makes the delay-only line `n` samples long (off the audio path).
  void setdo(int32_t n);

  // ---- Program saving, state helpers and configuration write-back
  // savpr: writes the program object into the program document (mix,
  // PROGRAM, LFO, the program rate, FUN, EVF, ENV, DNM, PRM, module keys).
  // The caller holds the lock pair where a block could run.
  void savpr();
  // prgtx: savpr, then the program document's XML text into `out`; returns it.
  CoreStrg& prgtx(CoreStrg& out);
  // svfil: writes the program document to the current slot's file, renamed
  // to ".T2P", in the program folder of the slot's data-path manager (the
  // second one for slot 0), in JSON when the file there is JSON, else XML;
  // the file is replaced atomically. Nothing for a program marked not to be
  // saved, a slot without a file or a name that would leave the folder.
  // Takes the lock pair while it reads the program; callers hold none.
  // True when the file was written.
  bool svfil();
  // prmas: binds the visible PRM elements to the controls by PRELABEL
  // (controls 0-7 numbers 1-8, mix controls 10.. numbers 11..).
  void prmas();
  // setsr: the engine sample-rate setter (see the file comment of
  // CorePrcsSave.cpp); true when the rate changed. Takes the lock pair.
  bool setsr(int32_t rate, bool fromprog);
  // setsb: posts the standby request (no crossfade) that the process entry
  // applies to the standby cell at the start of its next block; setbp sets
  // the bypass cell. Both are 1 while the program sets SOFTWAREBYPASS.
  // getsb: the effective standby state: a request no block has taken yet
  // counts, else the standby cell (so a load right after another restores
  // the state the first one asked for, not the cell it left behind).
  void setsb(bool on) noexcept;
  bool getsb() noexcept;
  void setbp(bool on) noexcept;
  // mtrst: sets the six master envelope followers up for a meter type when
  // forced or when the type differs from METERTYPE, then stores it. Takes
  // the lock pair: the per-block DSP feeds the followers.
  void mtrst(int16_t type, bool force) override;
  // wrcfg: writes the members the engine changes while it runs back into the
  // master configuration document's MASTER section.
  void wrcfg();
  // svcfg: wrcfg, then saves the document to the configuration file it was
  // read from, in the form it was read in; false when it cannot be written.
  bool svcfg();

 private:
  int32_t progslot = 0;              // library slot of the loaded program
  uint8_t nosave = 0;                // the loaded program may not be saved
  int32_t vorsekelement = -2;        // sibling-element copies of the program
  CoreStrg vorsekname{""};
  CoreStrg vorsekgroup{""};
 public:

  // ---- Program selection, loading and the staged boot
  // selpr: selects program slot `slot`: loads it unless the soft reload or
  // the duplicate skip leaves the loaded program in place, then makes it the
  // current program. Flags a, b and c go to the loader; answers the slot.
  int32_t selpr(int32_t slot, bool keep, bool a, bool b, bool c, bool force);
  // loadp: loads slot `slot` under the program-holder, processing and done
  // locks, in standby unless the caller keeps it (`keep`); a failed load of
  // another slot falls back to slot 0 and mutes the output.
  bool loadp(int32_t slot, bool keep, bool a, bool b, bool c);
  // ldpsm: reads the slot's files and program text into the program
  // managers, runs the program reader and installs the program; every engine
  // exception of the reading is caught (the load fails).
  bool ldpsm(int32_t slot, bool a, bool b, bool c);
  // ldhas: a cheap look at whether ldpsm would find what it reads: for a
  // program held in memory (a state's own) as slot `slot` (negative: not
  // known), its file name `file` and vector container `vec`; for library
  // slot `slot`, its file, its program container (unless `c` lets it miss)
  // and its vector container.
  bool ldhas(int32_t slot, const CoreStrg& file, const CoreStrg& vec);
  bool ldhas(int32_t slot, bool c);
  // boots: runs the next boot stage, or every remaining one with `all`;
  // false once the boot failed or construction failed.
  bool boots(bool all, int32_t& stage, CoreStrg& text, uint8_t& first, uint8_t& last);
  // rboot: completes a pending boot; answers the boot-pending value after.
  bool rboot();
  // inroot: `path` lies inside the data path, an alternative data path or
  // the plug-in folder once links and ".." are resolved.
  bool inroot(const CoreStrg& path) const;
  // rootdirs: the folders reads of programs and kernels must stay inside:
  // the data path, every alternative data path and the plug-in folder.
  std::vector<std::string> rootdirs() const;
  // trustdirs: the folders whose containers may carry module images that
  // run from memory: the data folder and the configuration's folder.
  std::vector<std::string> trustdirs() const;

 private:
  // Written by loads, restores and parameter changes on any control thread
  // and read by state gets on another: atomics of their own, never bytes
  // beside plain ones that the compiler may read or write together.
  std::atomic<uint8_t> progchanged{0};  // a program was selected since construction
  std::atomic<uint8_t> patchflag{0};    // the slot loading is a patch entry
  uint8_t prevpatch = 0;
  std::atomic<uint8_t> fellback{0};     // the last load fell back to program 0
  uint8_t lastload = 0;             // result of the last loadp
  uint8_t loadfailed = 0;           // sticky: a loader run failed
  uint8_t fromlib = 0;              // the last program text came from the library's memory
  uint8_t cachedflag = 0;           // the slot's cached mark when its load started
  CoreStrg progname{""};            // name of the slot loading
  CoreStrg progfolder{""};          // folder the program file was found in
  int16_t bootnext = 0;             // next boot stage; 12: booted
  uint8_t bootfail = 0;             // a boot stage failed
  CoreStrg boottext{""};            // result line of the last boot stage
  CoreStrg engdesc{""};             // description of unit 0's kernel player
  int32_t startrate = 0;            // sample rate when the boot ended
  // The second program library the boot builds from the first when
  // DYNAMICRATECONVERSION is on; a reload after a rate change takes the
  // current slot from it. Empty otherwise.
  CoreHndl<PlibFace> ratelib;
 public:

  // ---- Program installation and the optimisation adjustment
  // instl: installs the program the reader just filled into the instance
  // (the loader holds its locks); false when the program cannot run here:
  // outside its version range, latency too long for the work ring, a
  // kernel player that cannot be set up. Never throws.
  bool instl();
  // optad: selects and sets up the kernel slot of every unit of the loaded
  // program for slot `a`, then derives the block sizes, posting flags, ring
  // positions and delay compensation. The caller holds the lock pair; the
  // optimisation lock (which the standby path waits for) is taken only
  // around the ring change. False when a player set-up failed.
  bool optad(int16_t a);
  // optlk: the loader's adjustment (optad); the caller holds the pair.
  bool optlk(int16_t a);
  // diagn: times the direct-convolution slots on unit 0 with the diagnostic
  // clock and keeps the fastest (per sample) as OTIMED. Takes the lock pair.
  void diagn();
  // hdmxf: active unit count from HDIM and the element limit; HDIM 0 turns
  // the element crossfade off.
  void hdmxf();
  // dlycp: the sub-block length from the largest unit block (bounded by the
  // host buffer under ZEROLATENCY); with delay compensation on, the delayer
  // offset and the feedback block delay follow the dry delay plus it.
  void dlycp();
  // diagticks: the steady clock the diagnostic reads by default (ns).
  static int64_t diagticks() noexcept;

 private:
  std::vector<int16_t> unitslot;    // slot the adjustment chose per unit, -1 none
  std::vector<uint8_t> onetap;      // per unit: the element runs as one tap
  int32_t slotsize = 128;           // largest size value of the slots in use
  uint8_t playeropt = 0;            // option byte every set-up player takes
  uint8_t keepblock = 0;            // the adjustment keeps the largest unit block
  int16_t elemtotal = 0;            // element count of the loaded program
  int16_t progsmooth = -1;          // the program's own crossfade curve
  uint8_t xfneeded = 0;             // the element crossfade partner is set up
  uint8_t hybridmode = 0;
  uint8_t monoforced = 0;
  uint8_t guirefresh = 0, disabled = 0;
  uint8_t hasclipout = 0, hasclipin = 0;
  uint8_t hasblend = 0, hasinblend = 0, hasext = 0, hasdelayer = 0;
  uint8_t blendat[3] = {0, 0, 0};   // blenders before meters, first, last
  uint8_t extpos[2] = {0, 0};       // modules first, last
  int32_t blendlast = 0, inblendlast = 0, extlast = -1;  // the program's highest stage indices
  uint8_t fbpingpong = 0, fbbipolar = 0;
  uint8_t dlycomp = 0;
  uint8_t trimbound = 0, trimlrbound = 0, outtrimbound = 0, outtrimlrbound = 0, drytype = 0;
  uint8_t rateconv = 0;             // the program's vectors were rate-converted
  uint8_t chanfunchanged = 0;       // the channel-function configuration changed
  int32_t proglatency = 0;          // latency of the loaded program (samples)
  int32_t syncexcess = 0;           // kernel sync delay the rings cannot take back (reported)
  int32_t displacement = 0;         // look-ahead displacement (samples)
  int32_t progahead = 0;            // look-ahead of the loaded program (samples)
  int32_t ownprograte = -1;         // the program's PROGRAMRATE as loaded

  // ---- Per-block DSP stages
  // The loaded program's stage flags and values are the audio path's
  // (PrcsAudio::Stages): program installation and the feedback and dry
  // settings hand them over through audio_.stages(); stages() reads them.
 public:
  const PrcsAudio::Stages& stages() const noexcept { return audio_.stages(); }
 private:
  int32_t aheadoff = 0;             // look-ahead offset of the followers
  int32_t mixsteps = 0;             // mix steps remaining
  // Level source slots IN_L, IN_R, OUTL, OUTR, IN_P, OUTP (resolved off the
  // audio path by lvlsl; empty slots are skipped).
  CoreHndl<CoreMslt> levelslots[kFollowers];
  // The flag of the pending element value (the audio path's): the value is
  // pushed to every element at the start of the next run.
  std::atomic<uint8_t> pendflag{0};

 public:
  // The per-block DSP's own entry points: thin calls into the audio path
  // (PrcsAudio), which owns the gain latch, the load measure and the
  // process steps' values.
  // lvlsl: resolves the level source slots in the program's registry.
  void lvlsl();
  // elpsh: gives a value to every element of the program; elahd: a new
  // look-ahead offset to every element.
  void elpsh(int32_t value) noexcept;
  void elahd(int32_t offset) noexcept;
  // gainlt: the gain latch from the program's controls and trims.
  void gainlt() noexcept;
  // loadm: the load values when the clock square wave changed state.
  void loadm() noexcept;

  // ---- Settings: further double and boolean codes
  // Element records by call index: index 0 .. the element count (the last
  // record is the hybrid element); with `spare` set, index 0 in player mode
  // stands for the spare unit's element. Null outside the table, without
  // a program or for a record not in use.
  CoreElem* elrec(int32_t index, bool spare) noexcept;
  // elget: double gets 150, 151, 159, 160 and 161 of element `index`, in
  // microseconds (0 for a record not in use or an entry other than 0 and 1).
  double elget(int32_t code, int32_t index, int32_t sub) noexcept;
  // elsel: bool get 14: selects element `index` for the single-element view
  // (a negative index clears it) under both locks; see the switch's table.
  bool elsel(int32_t index) noexcept;
  // pesw: arms the pending element switch with a period in samples (at
  // least 1); pestp: the block processing's step of it over n frames: once
  // the period has passed, the view plays the selected element and the
  // switch is counted. elrdy: the loader's view set-up for a new program:
  // enabled when it plays two elements or more on units of their own (no
  // hybrid program), nothing selected, nothing pending.
  void pesw(int32_t period) noexcept;
  void pestp(int32_t n) noexcept;
  void elrdy() noexcept;
  // viewon: an element is selected and the view is enabled (a new program
  // rate restarts the pending switch).
  bool viewon() const noexcept { return selelem >= 0 && elemview != 0; }
 private:
  // Single-element view: the flag the program loader raises once a program
  // is ready for per-element switching, the element the program shows (-1
  // none), the element the view plays alone (-1 all of them), the
  // element-switch counter, the pending switch countdown in samples (-1
  // none) and the two view doubles with the values a cleared view restores.
  uint8_t elemview = 0;
  int32_t progelem = -1;
  int32_t viewelem = -1;
 public:
  // viewing: the element the view plays alone, -1 all of them (the
  // per-block DSP reads it).
  int32_t viewing() const noexcept { return viewelem; }
 private:
  int32_t elemswitches = 0;
  int32_t pendswitch = -1;
  double viewd[2] = {1.0, 1.0};
  double viewsaved[2] = {1.0, 1.0};
 public:
  // prmsw: double get 199: PRM `i`'s bar fill from its slot value.
  double prmsw(int32_t i) noexcept;
  // prmfld: the value field of PRM `i` that double codes 214 to 217 read and
  // write (value range low and high, bar range low and high); null outside
  // the table.
  double* prmfld(int32_t code, int32_t i) noexcept;
  // mvlev: double get 263: a level in dB: entry `index` of the standard
  // modulated variables when `sub` is negative, EVF module `sub` after one
  // run step (complemented when it routes reversed) for sub 0..15; 0 above.
  double mvlev(int32_t index, int32_t sub) noexcept;
  // Control codes: ctlslp, double set 568 (the two-state toggle over the
  // control's slope pair); ctlfst, double set 292 (slot 0 and its reference
  // from a normalised value); ctldsp, double set 575 (a display value
  // through the numeric table); ctlalt, bool set 187 (value slot 1 or 0).
  void ctlslp(CoreCntl& c, double value);
  void ctlfst(CoreCntl& c, double x);
  void ctldsp(CoreCntl& c, double value);
  void ctlalt(CoreCntl& c, bool on);
  // prmact: bool set 196: PRM `i`'s display switch, then the PRM refresh.
  void prmact(int32_t i, bool on) noexcept;
  // prmrf: the PRM refresh after a PRM's visibility, PRELABEL or place
  // changed: the controls are bound again by PRELABEL (prmas).
  void prmrf() noexcept;
  // action: the posted-action interpreter: runs one step of the action in
  // `store` on the calling thread, leaving its status line in `out` (under
  // the text lock); true once the action ended (an unknown step). The output
  // flag is cleared.
  bool action(CoreHndl<CoreMxml> store, uint8_t& outflag, CoreStrg& out);
 private:
  uint8_t actflag = 0;               // output flag of the last action run
  CoreStrg actout{""};               // output text of the last action run
 public:
  // actfs: the file side of the action interpreter for a slot stored under
  // a name: the program file of the slot when it is the current one.
  void actfs(int32_t slot, const CoreStrg& name);
  // slver: stores the current program as a new version named `name` in the
  // next unused library slot after the current one; the current slot after.
  int32_t slver(const CoreStrg& name);

  // ---- Settings: further 32-bit, 16-bit and int codes
  // ellng: the slow-rate (`fast` false) or fast-rate length limit of element
  // `e`'s record; 0 for an element outside the table or a record not in use.
  int32_t ellng(int32_t e, bool fast) noexcept;
  // elmax: the largest fast-rate length limit over the elements in use
  // (0 .. elements in use - 1); 0 when none. The caller holds the program lock.
  int32_t elmax() noexcept;
  // unitu: the unit set-up after an HDIM or element-count change: the
  // elements-in-use count := min(HDIM, active element count); the units from
  // that count on are marked unused, the ones below it in use (the spare last
  // unit stays as it is). The caller holds both locks.
  void unitu() noexcept;
  // skbdy: the skin body text of the current program for index n (SKINn of
  // its property document, else SKINBODYNAME).
  CoreStrg skbdy(int32_t n);
  // skcnt: the skin count of the current program, counted from 1: the first
  // n whose skin body is the default one.
  int16_t skcnt();
  // LibState: what the instance keeps of one library's browsing: the last
  // category list and the integer table with its fallback value.
  struct LibState {
    CoreVect<CoreStrg> cats;
    std::vector<int32_t> ints;
    int32_t fallback = 0;
  };
  // catct: lists the program library's categories at filter level `level`
  // (with the library's filter when `filtered`) into libstate[0].cats;
  // answers the count.
  int32_t catct(int32_t level, bool filtered);
  // catst: moves the program library's filter level by `step` (kept within
  // 0..2), lists again and, when nothing is listed, steps the level back
  // one (never below 0); answers the count.
  int32_t catst(int32_t step);
  // setli: entry `index` of library `lib`'s integer table := value; an index
  // outside the table writes the fallback value.
  void setli(int32_t lib, int32_t index, int32_t value) noexcept;
 private:
  LibState libstate[2];               // program library (0), memory-preset library (1)
  int16_t elemsinuse = 0;             // elements in use after the last unit set-up
  int16_t hostinslot = 0;            // the set-up's host slot the instance reads (16-bit 271)
  int16_t hostoutslot = 0;           // the set-up's host slot the instance writes (16-bit 272)
  int32_t monitormode = 0;           // the loaded program's monitoring mode (int 566)
  CoreStrg presetname{""};            // name of the instance's memory preset

 public:
  // ---- State chunks and the GUI update request
  // sparm: host parameter write: normalised value `x` into host slot `slot`
  // (slot 0 for an index above 127), into slot 0 of the control with
  // `first`; a changed value marks the program changed and clears the clip
  // cell. Ignored while the boot is pending.
  void sparm(int16_t slot, double x, bool first);
  // chunk: getck's text as a copy for callers inside the instance.
  CoreStrg chunk(bool light);
  // lightck: the light chunk text (SETUP with the selection, the mix values,
  // the module values, the rate and the patch section).
  CoreStrg lightck();
  // fullck: the library's chunk of the current slot, or "NOCHUNK". The
  // program is written out under a shared hold of the processing lock
  // (CoreSema::acqsh): it keeps every control thread that changes the
  // program away, and a block, which changes nothing the writer reads,
  // joins it (CoreSema::tryjn) and plays instead of going out silent.
  CoreStrg fullck();
  // lightrs: restores the values of a light chunk into the program, after
  // selecting `slot` when that is needed.
  void lightrs(const CoreStrg& text, int32_t slot, bool reselect);
  // chklog: a log line with a chunk text, or its length and checksum when
  // the current slot came from an enciphered source.
  void chklog(const char* head, const CoreStrg& text);
  // ptapp: the patch text application: merges `text` under SETUP into the
  // patch document (making it the patch document when there is none); unless
  // `quiet`, the patch-pending cell is set while it works and cleared after.
  // An empty text does nothing.
  void ptapp(const CoreStrg& text, bool quiet);
  // extrs: writes the module values of a light chunk's EXTERNAL keys into
  // the bound sources of the active module instances' parameters, then
  // re-prepares and resets the module instances, under the lock pair.
  void extrs(const CoreXmln& lazy);
  // takedc: takes the delayed chunk text out (leaving it empty), under the
  // chunk lock its writer holds.
  CoreStrg takedc();
  // rcopy: the current slot := the same slot of the rate-conversion library
  // (cleared when that slot is unused there); nothing without that library.
  void rcopy();
  // rldone: the taken rate-conversion request is done with (its flag
  // cleared): the action interpreter's dynamic reload, once it reloaded.
  void rldone() noexcept { ratelistused = 0; }
  // rateof: the sample rate, read under the rate lock.
  int32_t rateof();
 private:
  CoreSema getcklock;                // serialises getck
  // The module texts of the light chunk, as a copy that getck serves.
  // Control threads that hold the pair refresh it (the GUI update's step, a
  // program load, a chunk restore); getck refreshes it through ckrfsh when a
  // block's control step made it stale.
  CoreSema ckcopylock;               // guards the copy (no audio-path user)
  CoreStrg ckexts[kExternals];       // module texts, by module index
  uint32_t ckgen = 0;                // program generation the copy was read in
  uint8_t ckvalid = 0;               // the copy was read at least once
  // A block ran a control step since the copy was read: getck tries once to
  // refresh it and otherwise serves it as it stands.
  std::atomic<uint8_t> ckstale{0};
 public:
  // ckread: reads the module texts into the copy; the caller holds the
  // processing lock (alone or shared: the read writes nothing).
  void ckread();
  // ckrfsh: one attempt at a shared hold of the processing lock (never
  // waiting; blocks join it and play); refreshes the copy when it got the
  // hold; true when it did.
  bool ckrfsh() noexcept;
 private:
  // Lock of the PRM table. The evaluations on command (195, 403) hold it
  // instead of the lock pair: the audio path tries the program lock once per
  // block, so a display evaluating on every tick under the pair made blocks
  // silent. The exchange of two PRMs (205) and the settings of a PRM's
  // operator and operands (204, 210, 211) take it inside the pair.
  CoreSema prmlock;
  // Lock of the rate fields (sample rate, initial rate) against the readers
  // that do not hold the lock pair; innermost and held only for the copy or
  // the write. The GUI update only tries it.
  CoreSema ratelock;
  CoreStrg lastchunk{""};            // text of the last getck
  CoreStrg delayedck{""};            // chunk of a deferred restore
  // The patch document, when one was applied. Never changed once published:
  // ptapp replaces the handle, under patchlock, as do the readers' copies.
  CoreHndl<CoreXmlb> patchdoc;
  CoreSema patchlock;
 public:
  // patchof: a copy of the patch document's handle.
  CoreHndl<CoreXmlb> patchof();

  // ---- Action interpreter: the posted action chains, their MIDI filter and
  // the hybrid and mono switches
  // actmf: the MIDI filter of a posted program change on the MIDI channel
  // text `chan`: true when the instance does not take it (MIDICHANNEL 42
  // off a slave takes none, a negative MIDICHANNEL every one, another only
  // an empty or negative channel or its own).
  bool actmf(const CoreStrg& chan) noexcept;
  // acthy: the hybrid switch (or with `mono` the mono switch) of the current
  // program to `on`, under the lock pair: a hybrid program's element 0 takes
  // the hybrid element's fast-rate length and fade-out, a plain one its own
  // fast length bound and no crossfade curve; element 0 is marked rebuilt.
  void acthy(bool mono, bool on);
 private:
  int32_t testwaitms = 5000;         // the TEST step's wait on the polling thread
 public:

  // ---- Text code groups the text switches ask after their own codes: the
  // program, its modules and controls (gettp/settp) and the program library,
  // the memory presets and the posted action (gettl/settl). Each answers
  // true when it knows the code (a get leaves its text in `out`).
  bool gettp(int32_t code, CoreCidx* ix, CoreStrg& out);
  bool settp(int32_t code, const CoreStrg& text, CoreCidx* ix);
  bool gettl(int32_t code, CoreCidx* ix, CoreStrg& out);
  bool settl(int32_t code, const CoreStrg& text, CoreCidx* ix);

  // ---- Text settings: configuration, folders, commands and bank loading
  // gettx/settx: the instance's own text codes (configuration values,
  // folders, constants, lists); true when the code is theirs.
  bool gettx(int32_t code, CoreCidx* ix, CoreStrg& out);
  bool settx(int32_t code, const CoreStrg& text, CoreCidx* ix);
  // expnd: `text` with "$USER" replaced by the logon name, then "$HOME" by
  // the roaming application-data folder (each inserted text is not searched
  // again).
  static CoreStrg expnd(const CoreStrg& text);
  // txcpy: a copy of a text a set may replace, under the instance's one
  // text lock (innermost, held only for the copy); txput replaces such a
  // text under it (the old text is freed after the lock).
  CoreStrg txcpy(const CoreStrg& t);
  void txput(CoreStrg& dst, const CoreStrg& t);
 private:
  CoreStrg listdir{""};              // folder of the listing command (text 237)
  CoreStrg listpat{""};              // pattern of the listing command (text 238)
  std::vector<CoreStrg> listing;     // names the last listing collected
 public:
  // ldstx: loads the bank text `t` into the program library and merges it
  // into the setup document (`seqsync` on SETUP; the text becomes the setup
  // document when there is none). Unless `unmarked`, the bank-load cell is
  // marked for the load (its second lock taken, value 1) and the text kept
  // as the last bank text. True, with the cell left marked and its lock
  // held, when the current program's slot now holds another file and
  // `noresel` is off: the caller reselects, then calls bkdone. "0", an empty
  // or an invalid text loads nothing: false.
  bool ldstx(CoreStrg t, bool noresel, bool unmarked);
  // bkdone: the bank-load cell back to 0 and its second lock released.
  void bkdone() noexcept;
  // bkfin: finishes a marked load that answered true: the forced
  // reselection of the current program while the cell is still marked, then
  // bkdone, on every path (also when the reselection throws).
  void bkfin();
  // bkset: text setting 494: ldstx, then bkfin when the slot changed.
  void bkset(CoreStrg t);
  // ldadd: loads the add-on bank `name` (text setting 495): the entry named
  // by the setup name inside the container add-on folder + name (".T2S",
  // any letter case), else the file of that name in the folder add-on
  // folder + name + "/"; ldstx's answer, false when nothing was read, the
  // instance has no add-on folder or the name would leave it.
  bool ldadd(CoreStrg name, bool unmarked);
  // cdesc: the DESCRIPTION of the program inside the container file `path`
  // := `desc`, saved back. Only a container holding exactly one entry whose
  // upper-cased name contains the file's upper-cased name is rewritten; a
  // refused container or a failed save is logged and leaves the file as it
  // was. True when the file was written.
  static bool cdesc(CoreHndl<CorePool> pool, const CoreStrg& path, const CoreStrg& desc);
 private:
  CoreMbox bankcell{0};              // 1 while a bank load or its reselection is due
  CoreHndl<CoreXml_> setupdoc;       // the instance's setup document; may be empty
  CoreStrg lastbank{""};             // text of the last marked bank load
  CoreStrg addonname{""};            // text setting 495
 public:
  // ---- Text settings of the program, its modules and controls, the library and presets
  // pdisp: the display text of control `index`'s value (an index above 127
  // read as unsigned selects control 0): its PRM's pre- and post-unit around
  // the number unless `numbers` is set; an unassigned control in dB shows
  // 20 log10 of its normalised value, floored at -192.64.
  CoreStrg pdisp(int32_t index, bool numbers);
 private:
  CoreStrg postedkey{""};            // key of the posted-action exchange
  CoreStrg containerpath{""};        // container whose description code 234 edits


  void build(PrcsInit& a, PrcsMake& make);
  void chooseskin();
  void skinpaths();
  void mkunits();
  void mkbuffers();
  void mkfades();
  void mkpresets(PrcsMake& make);
  // progargs: the program object's construction values.
  ProgArgs progargs() const;
  // libargs: the program library's construction values.
  PlibArgs libargs(uint8_t cacheon) const;
  // holdall: takes the processing and then the done lock, waiting for as long
  // as another thread holds either and reporting the wait every
  // kShutdownWaitMs.
  void holdall() noexcept;
  void shutdown() noexcept;
  // standby: the destructor's switch into standby of an instance that left it.
  void standby() noexcept;
  // release: the members in the order the program's teardown needs.
  void release();
  // instflag: the instance flag that bool get `code` answers (with `set`,
  // only one that a bool set of the same code writes); null for other codes.
  using Flag = uint8_t CorePrcs::*;
  static Flag instflag(int32_t code, bool set) noexcept;

  uint8_t failed_ = 0;
  uint8_t threaded_ = 0;

 public:
  // ---- Read-only views: what other parts of the engine and the tests read
  // of members that only the instance, its audio path and the tests' hooks
  // write (each returns the member as it stands; atomics, components and
  // tables by const reference).
  int32_t aheadsamples() const noexcept { return aheadsmp; }
  int32_t selectedelement() const noexcept { return selelem; }
  int32_t programrate() const noexcept { return prograteval; }
  double stepcountdown() const noexcept { return countdown; }
  int32_t activecount() const noexcept { return activeelems; }
  uint8_t metersrun() const noexcept { return meteron; }
  const std::atomic<int32_t>& externallatency() const noexcept { return extlatency; }
  const auto& meterlevels() const noexcept { return meters; }
  const auto& meterworkcopy() const noexcept { return meterwork; }
  const auto& ledstates() const noexcept { return leds; }
  uint8_t bypassshown() const noexcept { return bypasscopy; }
  const std::vector<PlanRec>& shareplan() const noexcept { return plan; }
  const auto& evfvalues() const noexcept { return evfcodes; }
  uint8_t loadfinished() const noexcept { return loaddone; }
  const std::atomic<uint8_t>& restorerunning() const noexcept { return restoring; }
  uint8_t ratelisttaken() const noexcept { return ratelistused; }  // the rate-conversion request was taken
  const CoreStrg& ratesnapshot() const noexcept { return ratesnap; }
  int16_t numberinengine() const noexcept { return instancenumber; }
  const std::atomic<int16_t>& armedrequest() const noexcept { return armed; }
  uint8_t editormeter() const noexcept { return meterrequest; }
  const auto& midiselection() const noexcept { return midisel; }
  uint8_t onworker() const noexcept { return workermode; }
  uint8_t touchshown() const noexcept { return touchcopy; }
  const std::atomic<uint8_t>& outputmuted() const noexcept { return outmute; }
  uint8_t slaveon() const noexcept { return slave; }
  uint8_t latchedon() const noexcept { return latched; }
  uint8_t raisedonly() const noexcept { return raiseonly; }
  uint8_t routingfileloaded() const noexcept { return routingloaded; }
  const std::atomic<uint8_t>& programrateflag() const noexcept { return prograteflag; }
  const ProgGen& generation() const noexcept { return proggen; }
  const std::atomic<uint8_t>& controlschanged() const noexcept { return ctlchanged; }
  const std::atomic<uint8_t>& controlsrefreshed() const noexcept { return ctlrefreshed; }  // raised by the controls' refresh, taken by its get
  int32_t currentrate() const noexcept { return samplerate; }
  const CoreHndl<CorePool>& memorypool() const noexcept { return pool; }
  int32_t instanceno() const noexcept { return instance; }
  int32_t callerrate() const noexcept { return callrate; }
  int32_t initialrate() const noexcept { return initrate; }
  const CoreHndl<BlinkWave>& clockwave() const noexcept { return clock; }
  const CoreHndl<CoreFsys>& contextfiles() const noexcept { return ctxfsys; }
  const PrcsConfig& configuration() const noexcept { return cfg; }  // the master configuration's values
  const PrcsSizes& sizing() const noexcept { return sizes; }  // block sizes, latency, fades and ring positions
  const PrcsRouting& routingtable() const noexcept { return routing; }  // the routing configuration
  const CoreHndl<CoreMidi>& learntable() const noexcept { return midi; }
  const CoreStrg& addonfolder() const noexcept { return addondir; }
  const CoreStrg& skinname() const noexcept { return skin; }
  const CoreStrg& skinpath() const noexcept { return skincontainer; }
  const CoreStrg& mergeskinpath() const noexcept { return mergeskin; }
  const std::vector<CoreStrg>& mergeskinlist() const noexcept { return mergeskinfiles; }
  const CoreStrg& setuptitle() const noexcept { return setupname; }
  const CoreHndl<CoreProg>& program() const noexcept { return prog; }
  const CoreHndl<PlibFace>& proglibrary() const noexcept { return plib; }
  const CoreHndl<PlibFace>& presetlibrary() const noexcept { return presets; }
  const CoreHndl<CoreFsys>& presetfiles() const noexcept { return presetfsys; }
  const CoreHndl<CoreFsys>& programfiles() const noexcept { return progfsys; }
  const CoreHndl<CoreFsys>& datafiles() const noexcept { return datafsys; }
  const CoreHndl<CoreXmlb>& programdocument() const noexcept { return progdoc; }
  const CoreHndl<DictFace>& dictionary() const noexcept { return dict; }
  const CoreHndl<McatFace>& modulecatalogue() const noexcept { return mcat; }
  const CoreHndl<CoreMxml>& messagestore() const noexcept { return messages; }
  const CoreHndl<KidxFace>& keyindex() const noexcept { return kidx; }
  const CoreHndl<CoreTlog>& textlog() const noexcept { return tlog; }
  const CoreHndl<CoreRptb>& rateplantable() const noexcept { return rateplans; }
  const std::vector<CoreHndl<CoreEvfm>>& masterfollowers() const noexcept { return followers; }
  const std::vector<CoreHndl<CoreMins>>& extmodules() const noexcept { return externals; }
  const CoreHndl<CoreDlyr>& delayunit() const noexcept { return delayer; }
  const CoreHndl<CoreDlyb>& feedbackdelay() const noexcept { return fbdelay; }
  const CoreHndl<CoreDlyb>& drydelayline() const noexcept { return drydelay; }
  const CoreHndl<CoreDlyb>& extdelayline() const noexcept { return extdelay; }
  int32_t extdelaylimit() const noexcept { return extmark1; }
  int32_t extdelaysetting() const noexcept { return extmark2; }
  const CoreHndl<CoreStpw>& firstwatch() const noexcept { return watch1; }
  const CoreHndl<CoreStpw>& secondwatch() const noexcept { return watch2; }
  const std::vector<KernelUnit>& kernelunits() const noexcept { return units; }
  const std::vector<int64_t>& unitrecords() const noexcept { return unitrecs; }
  const auto& workbuffers() const noexcept { return workrings; }
  const CorePbuf& fadeouttable() const noexcept { return fadeout; }
  const CorePbuf& fadeintable() const noexcept { return fadein; }
  const auto& fadebuffers() const noexcept { return fadebufs; }
  const CoreHndl<CoreSema>& processinglock() const noexcept { return proclock; }
  const CoreHndl<CoreSema>& optimiselock() const noexcept { return optlock; }
  const CoreHndl<CoreSema>& jobdonelock() const noexcept { return donelock; }
  const CoreHndl<CoreSema>& ringslock() const noexcept { return ringlock; }
  const CoreHndl<CoreSema>& processentrylock() const noexcept { return entrylock; }
  const CoreHndl<CoreSema>& chunkslock() const noexcept { return chunklock; }
  const CoreHndl<CoreEvnt>& workerevent() const noexcept { return jobevent; }
  const CoreHndl<CoreMbox>& bootpending() const noexcept { return bootcell; }
  const CoreHndl<CoreMbox>& standbystate() const noexcept { return standbycell; }  // the standby cell: 1 in standby
  const CoreHndl<CoreMbox>& clipstate() const noexcept { return clipcell; }
  const CoreHndl<CoreMbox>& bypassstate() const noexcept { return bypasscell; }
  const CoreHndl<CoreMbox>& groupstate() const noexcept { return groupcell; }
  const CoreHndl<CoreMbox>& patchpending() const noexcept { return patchcell; }
  const auto& trimgains() const noexcept { return trims; }
  int32_t presetprograms() const noexcept { return presetcount; }
  uint8_t playerfailed() const noexcept { return playerfail; }
  const std::atomic<int8_t>& guistepstate() const noexcept { return guistep; }
  int32_t reportedrate() const noexcept { return enginerate; }
  const std::atomic<int32_t>& currentslot() const noexcept { return curslot; }
  int32_t requestedslot() const noexcept { return reqslot; }
  int32_t baseblocksize() const noexcept { return baseblock; }
  int32_t blocklength() const noexcept { return blocksize; }
  int32_t listedcount() const noexcept { return listcount; }
  uint8_t raterequest() const noexcept { return rcrequest; }
  int32_t loadedrate() const noexcept { return loadrate; }
  const std::atomic<uint8_t>& fourchannels() const noexcept { return fourchan; }
  uint8_t quadon() const noexcept { return quadstate; }
  const std::vector<CorePbuf>& quadbuffers() const noexcept { return quadbufs; }
  const std::atomic<uint8_t>& workerleft() const noexcept { return workerended; }
  const std::atomic<int32_t>& faultcount() const noexcept { return jobfaults; }
  const std::atomic<int32_t>& silentcount() const noexcept { return silentblocks; }
  int32_t controlcounter() const noexcept { return ctlctr; }
  int32_t processcounter() const noexcept { return procctr; }
  const std::atomic<uint8_t>& periodchange() const noexcept { return perchg; }
  uint8_t runsownrate() const noexcept { return ownrate; }
  const CorePbuf& crossfadeout() const noexcept { return xfout; }
  const CorePbuf& crossfadein() const noexcept { return xfin; }
  uint8_t crossfadearmed() const noexcept { return xfarmed; }
  const auto& crossfadepair() const noexcept { return xfcur; }  // the crossfade tables now out (0) and in (1)
  int16_t crossfadepos() const noexcept { return xfpos; }
  const std::vector<CorePbuf>& bypassring() const noexcept { return bypring; }
  uint8_t postswhole() const noexcept { return wholeblock; }
  uint8_t postsall() const noexcept { return alwayspost; }
  int32_t largestshortblock() const noexcept { return shortblock; }
  double hosttempo() const noexcept { return tempo; }
  double bypassingain() const noexcept { return bypingain; }
  double bypassoutgain() const noexcept { return bypoutgain; }
  uint8_t valueschangedflag() const noexcept { return valueschanged; }
  uint8_t gainonlyon() const noexcept { return gainonly; }
  uint8_t delayonlyon() const noexcept { return delayonly; }
  const auto& delayonlygain() const noexcept { return delaygain; }
  int32_t delayonlylength() const noexcept { return delaylen; }
  int16_t unitsinuse() const noexcept { return unitsused; }
  uint8_t unsaveable() const noexcept { return nosave; }
  const std::atomic<uint8_t>& programselected() const noexcept { return progchanged; }
  const std::atomic<uint8_t>& patchloading() const noexcept { return patchflag; }
  const std::atomic<uint8_t>& fellbackflag() const noexcept { return fellback; }
  uint8_t lastloadresult() const noexcept { return lastload; }
  uint8_t anyloadfailed() const noexcept { return loadfailed; }
  uint8_t slotcached() const noexcept { return cachedflag; }
  int16_t nextbootstage() const noexcept { return bootnext; }
  int32_t bootrate() const noexcept { return startrate; }
  const CoreHndl<PlibFace>& ratelibrary() const noexcept { return ratelib; }
  const std::vector<int16_t>& unitslots() const noexcept { return unitslot; }
  int32_t largestslotsize() const noexcept { return slotsize; }
  int16_t elementcount() const noexcept { return elemtotal; }
  uint8_t monoforcedon() const noexcept { return monoforced; }
  uint8_t inclipper() const noexcept { return hasclipin; }
  uint8_t outclipper() const noexcept { return hasclipout; }
  int32_t lastblender() const noexcept { return blendlast; }
  int32_t lastmodule() const noexcept { return extlast; }
  int32_t lastinblender() const noexcept { return inblendlast; }
  uint8_t delaycompon() const noexcept { return dlycomp; }
  int32_t programlatency() const noexcept { return proglatency; }
  int32_t aheaddisplacement() const noexcept { return displacement; }
  int32_t programahead() const noexcept { return progahead; }
  int32_t followerahead() const noexcept { return aheadoff; }
  int32_t mixstepsleft() const noexcept { return mixsteps; }
  const auto& levelsources() const noexcept { return levelslots; }
  const std::atomic<uint8_t>& pendingvalue() const noexcept { return pendflag; }
  int32_t shownelement() const noexcept { return progelem; }
  int32_t elementswitches() const noexcept { return elemswitches; }
  int32_t switchcountdown() const noexcept { return pendswitch; }
  const auto& viewdoubles() const noexcept { return viewd; }
  const auto& librarystates() const noexcept { return libstate; }  // program (0) and preset (1) library browsing
  int16_t elementsinuse() const noexcept { return elemsinuse; }
  const std::atomic<uint8_t>& chunkstale() const noexcept { return ckstale; }
  const CoreStrg& deferredchunk() const noexcept { return delayedck; }
  int32_t teststepwait() const noexcept { return testwaitms; }
  const CoreMbox& bankloadstate() const noexcept { return bankcell; }  // the bank-load cell: 1 while a load is due
  const CoreHndl<CoreXml_>& setupdocument() const noexcept { return setupdoc; }
  const CoreStrg& lastbanktext() const noexcept { return lastbank; }
  const CoreStrg& addonbank() const noexcept { return addonname; }

 private:
  // The tests' named ways into the state below (tests/core/PrcsHooks.h).
  friend struct PrcsHooks;
  // The audio path: the process entry, the block driver, the per-block DSP,
  // the standby switch and their state (tests reach it through their hooks,
  // as its friend). It reaches the instance through its link only.
  PrcsAudio audio_{PrcsLink(*this)};
  // The link's constructor takes the places of the members the path
  // reaches: the one place that names them.
  friend PrcsLink::PrcsLink(CorePrcs& p) noexcept;
  // Clocks and call-outs tests replace. daysfn: the clock of the uptime and
  // the touch time-out, in days; diagclock: the diagnostic's clock.
  double (*daysfn)() = &nowdays;
  int64_t (*diagclock)() = &CorePrcs::diagticks;
  // guihook: called once the GUI update's control step is made or asked for,
  // before the update lets its locks go; null but in tests, which run a block
  // there.
  void (*guihook)(CorePrcs&) = nullptr;
  // ckhook: called by the full chunk while it holds the processing lock,
  // once the program is written out, and by the light chunk's refresh of
  // the module texts once they are read; null but in tests, which run a
  // block there.
  void (*ckhook)(CorePrcs&) = nullptr;
  uint8_t playermode = 0;           // the program's player mode
 public:
  // plmode: the program's player mode, as installation set it (the
  // per-block DSP and the element settings read it).
  uint8_t plmode() const noexcept { return playermode; }
 private:
  // The worker thread (with THREADS), declared last: whatever the destructor
  // does, the thread is joined before any member it uses goes.
  CoreThmb worker_{[this] { run(); }};
};
