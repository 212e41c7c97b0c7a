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
// Members are public in the manner of the program object: the instance's
// other operations and its tests read and write them directly. Members that
// only a later stage of the instance uses start at 0, false or empty.
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/core/CoreCidx.h"
#include "engine/core/DictFace.h"
#include "engine/core/KidxFace.h"
#include "engine/core/McatFace.h"
#include "engine/core/PlibFace.h"
#include "engine/core/CoreCidx.h"
#include "engine/core/CoreFtab.h"
#include "engine/core/CoreMidi.h"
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
#include "engine/runtime/CoreTthh.h"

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

class CorePrcs : public CoreTthh {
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

  // ShareRec: a unit's place in the kernel-player sharing plan: role (0
  // first of a group, 1 member, 2 last, 3 own buffer), group (-1 none), the
  // share key (-1 not sharing), the divisor and the shared buffer's length.
  struct ShareRec {
    int16_t role = 3;
    int16_t group = -1;
    int32_t key = -1;
    int32_t divisor = 1;
    int32_t length = 0;
    double* buffer = nullptr;
  };
  // PlanRec: one group of the sharing plan: in use, its buffer and length.
  struct PlanRec {
    uint8_t used = 0;
    CorePbuf buffer;
    int32_t length = 0;
  };

  // KernelUnit: one per element slot of the program (element 0 the master).
  struct KernelUnit {
    std::vector<CoreHndl<CoreKply>> players;  // two empty entries after construction
    CoreHndl<CoreSlot> slot;
    CoreHndl<CoreKmtb> table;
    CoreStrg name{"0"};                       // "H" + unit number, 1-based
    int16_t player16 = -1;
    int32_t player32 = -1;
    uint8_t unused = 0;                       // marked unused
    ShareRec share;
    // player: the unit's kernel player, null when it has none.
    CoreKply* player() const noexcept { return players.empty() ? nullptr : players[0].get(); }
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

  // run: the worker body: waits for jobs on the job event and runs them until
  // the quit flag is set.
  void run() override;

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

  // ---- Standby switch and the process entry's side of it
  // smpby: the standby (bypass) switch: enter or leave standby, with a lock
  // time-out in ms (below 1: no limit), waiting for the crossfade or not.
  void smpby(bool enter, int32_t timeoutms, bool wait) noexcept;
  // sbtake: the process entry's side of the standby switch, called at the
  // start of a block with the process-entry lock held: applies a pending
  // standby request (standby cell, bypass ring alignment when entering, fade
  // counters) and signals the request's event. Never allocates or waits.
  void sbtake() noexcept;
  // flush: clears or refills the processing rings and unit states.
  void flush(bool zero, bool unitflag) noexcept;
  // bpalg: aligns the bypass ring to the processing delay on entering standby.
  void bpalg() noexcept;
  // metrf: the meter refresh: meter levels, LED states and the copy of the
  // touch cell; answers whether a refresh had been requested.
  bool metrf() noexcept;
  // setrt: the rate setter: the program period from a program rate value
  // (microseconds) and the sample rate.
  void setrt(int32_t rate) noexcept;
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
  // replan: the optimisation adjustment with a time value, then the sharing
  // plan; the caller holds both locks.
  void replan(int32_t t) noexcept;
  // plusb: whether kernel slot `u` can run on the first unit's player.
  bool plusb(int16_t u) noexcept;
  // ctlrf: the control and PRM refresh: one control step without time
  // advance and every PRM evaluated, when booted and neither lock is busy.
  void ctlrf() noexcept;
  // optad: the optimisation adjustment with a time and a frequency value (-1:
  // keep); the caller holds the optimisation lock.
  void optad(int32_t time, int32_t freq) noexcept;

  // ---- Numbered settings: the typed switches of the instance. A failed
  // instance answers the zero of the type and ignores sets; while boot is
  // pending the first group of codes answers zero or does nothing; unknown
  // codes, a missing call index and indices outside their table answer zero
  // and change nothing. Each switch catches what its codes throw (logged,
  // zero answer), so a switch never throws to its caller.
  double getbd(int32_t code, const CoreCidx* ix) noexcept;
  void setbd(int32_t code, double value, const CoreCidx* ix) noexcept;
  bool getbb(int32_t code, const CoreCidx* ix) noexcept;
  void setbb(int32_t code, bool value, const CoreCidx* ix) noexcept;
  int32_t getbl(int32_t code, const CoreCidx* ix) noexcept;
  void setbl(int32_t code, int32_t value, const CoreCidx* ix) noexcept;
  int16_t getbh(int32_t code, const CoreCidx* ix) noexcept;
  void setbh(int32_t code, int16_t value, const CoreCidx* ix) noexcept;

  // State of the numbered settings.
  int32_t aheadsmp = -1;             // lookahead in samples; -1: from AHEADLENGTH
  int32_t selelem = -1;              // selected element, -1 none
  double tempo = 0.0;                // current tempo; 0: BPMDEFAULT
  int32_t prograteval = -1;          // effective program rate value; -1: PROGRAMRATE
  int32_t progperiod = 0;            // program period in samples (the rate setter's)
  double countdown = 0.0;            // samples until the next control step
  int32_t activeelems = 0;           // active element count (program loader, set 55)
  uint8_t meteron = 0;               // the meters run (METERTYPE >= 0)
  int32_t buf236 = -1;               // buffer value of code 236; -1: DSPBUFFER
  int32_t touchedctl = 0;            // control that int set 82 steps
  int32_t value431 = 0, value432 = 0;
  int32_t extlatency = 0;            // reported external latency in samples
  int32_t delaycomp = 0;             // delay compensation computed at construction
  double meters[4] = {0.0, 0.0, 0.0, 0.0};  // EVF levels in dB of the meter refresh (published)
  double meterwork[4] = {0.0, 0.0, 0.0, 0.0};  // the meter refresh's working copy
  int16_t leds[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // LED states of controls 0..7
  uint8_t bypasscopy = 1;            // the meter refresh's copy of the standby cell
  double touchtimeout = 0.0;         // days a raised touch cell stays raised; 0: no limit
  double touchref = 0.0;             // reference time of the touch time-out, in days
  std::vector<PlanRec> plan;         // groups of the kernel-player sharing plan
  // EvfCodes: the values of the settings codes an EVF module carries.
  struct EvfCodes {
    double d113 = 0.0, d120 = 0.0, d259 = 0.0;
    int32_t l114 = 0, l115 = 0, l117 = 0, l118 = 0, i260 = 0;
    int16_t h112 = 0;
  };
  EvfCodes evfcodes[CoreProg::kEvfs];
  int32_t scopecount[CoreProg::kEvfs] = {};  // values the last drain (int get 601) took
  int32_t scoperead[CoreProg::kEvfs] = {};   // of those, read by double get 602
  int32_t xycount[CoreProg::kXybufs] = {};   // values the last take (int get 604) gave
  uint8_t flag407 = 0, flag410 = 0;  // raised by the program loader
  std::atomic<uint8_t> restoring{0}; // a state chunk restore is running
  uint8_t ratelistused = 0;          // the rate-conversion request was taken (bool get 337)
  CoreStrg ratesnap{""};             // state chunk kept when the request was taken
  CoreMbox cell314{0};
  // External modules: any of them active (set by the program loader), the
  // latency total of the last recomputation and, per module, the rate and
  // block size it was last prepared for here and the latency it reported.
  uint8_t anyexternal = 0;
  int32_t exttotal = 0;
  struct ExtPrep {
    int32_t rate = 0, block = 0, latency = 0;
  };
  ExtPrep extprep[kExternals];
  // getck: the state chunk into `out` (built by the host state actions;
  // the least form gives an empty text and 0).
  int32_t getck(CoreStrg& out, int32_t flag);
  int16_t value278 = -1;
  int16_t staged498 = 0, trigger532 = 0;
  std::atomic<int16_t> armed498{0};   // read and cleared by get 498
  uint8_t request563 = 0;
  uint8_t feedbackon = 0;
  uint8_t drybound = 0;
  uint8_t invisible = 0;             // invisible-thread flag
  uint8_t midilearn = 0;             // learn flag of the selected MIDI slot
  int32_t midisel[4] = {0, 0, 0, 0};  // status, controller, channel, value of it
  // Instance flags that other parts raise and the bool switch answers (some
  // also written by a bool set).
  uint8_t workermode = 0;            // the instance processes on its worker (bool get 25)
  uint8_t flag31 = 0;
  uint8_t elemflag = 0;              // gathered by the element value setter
  uint8_t bootflags[2] = {0, 0};     // the two flags the boot step writes
  uint8_t lastboot = 0;              // result of the last boot step
  uint8_t touchcopy = 0;             // the meter refresh's copy of the touch cell
  uint8_t flag255 = 0;
  uint8_t outmute = 0;               // a failed load fell back to program 0
  uint8_t mutefail = 1;              // a failed load raises the output mute
  uint8_t flag304 = 0, flag309 = 0, slave = 0, flag307 = 0;
  uint8_t keephostrate = 0;
  uint8_t flag399 = 0, flag372 = 0, flag499 = 0, flag557 = 0, flag599 = 0;
  uint8_t routingloaded = 0;
  std::atomic<uint8_t> prograteflag{0};
  std::atomic<uint8_t> ctlchanged{0};
  std::atomic<uint8_t> ctlrefreshed{0};
  std::atomic<uint8_t> refreshreq{1};
  std::atomic<uint8_t> flag374{0}, flag540{0}, flag560{0};
  CoreMbox reportcell{1};            // bypass-reported cell
  CoreMbox touchcell{0};             // touch cell
  double (*daysfn)() = &nowdays;     // clock of the uptime, in days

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

  // ---- 5. Owned components
  CoreHndl<CoreProg> prog;
  CoreHndl<PlibFace> plib;
  CoreHndl<PlibFace> presets;
  CoreHndl<CoreFsys> presetfsys;
  CoreHndl<CoreFsys> progfsys;
  CoreHndl<CoreFsys> datafsys;
  CoreHndl<CoreXml_> progdoc;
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
  CoreHndl<CoreSema> blocklock;
  CoreHndl<CoreSema> entrylock;   // process entry: fade counters
  CoreHndl<CoreSema> chunklock;
  CoreHndl<CoreEvnt> jobevent;
  CoreHndl<CoreEvnt> fadeevent;
  CoreHndl<CoreMbox> bootcell;
  CoreHndl<CoreMbox> standbycell;
  CoreHndl<CoreMbox> clipcell;
  CoreHndl<CoreMbox> bypasscell;
  CoreHndl<CoreMbox> groupcell;
  CoreHndl<CoreMbox> elemcell;
  CoreHndl<CoreMbox> patchcell;

  // ---- 10. Run-time state
  double trims[6] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  int32_t presetcount = 0;
  // Fade counters of the standby crossfade, under the process-entry lock;
  // -1 when idle.
  int32_t fadeoutctr = -1;
  int32_t fadeinctr = -1;
  // Job word of the worker.
  std::atomic<int16_t> jobcode{0};
  std::atomic<int16_t> jobunit{0};
  uint8_t playerfail = 0;
  // Standby request of the standby switch, taken by the process entry at the
  // start of its next block; both sides hold the process-entry lock.
  int8_t sbreq = -1;                // -1 none, 0 leave standby, 1 enter standby
  uint8_t sbfade = 0;               // arm the crossfade when it is taken
  CoreHndl<CoreEvnt> sbevent;       // signalled when a request was taken
  // Serialises standby switches of several callers.
  CoreSema sbturn;

  // ---- Int settings (the int switch pair)
  int getbi(int32_t code, CoreCidx* ix) noexcept;
  void setbi(int32_t code, int value, CoreCidx* ix) noexcept;
  // getab: the flag-array get: code 154 fills the result flags of the
  // requested entries (the request flags themselves while boot is pending);
  // other codes leave the table as it is.
  void getab(int32_t code, CoreFtab<bool>& table) noexcept;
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
  // updgu: the GUI update request; selpr: selects program `n` (forced or
  // not); engrt: the engine-rate routine with a reported rate. Built by the
  // program loading; least forms until then (selpr records the requested
  // slot, engrt the reported rate).
  void updgu(int32_t value) noexcept;
  void selpr(int32_t n, bool forced) noexcept;
  void engrt(int32_t rate, int32_t flag) noexcept;
  int32_t enginerate = 0;           // rate the engine reported last (set 78)
  // wrkmd: the worker-mode decision from the block sizes.
  void wrkmd() noexcept;
  // extlt: recomputes the reported latency of the external modules and the
  // delay that compensates it; with `reset` each active module gets two
  // control updates (the second forced with `value`). Takes both locks
  // unless the caller (`locked`) holds them.
  void extlt(bool reset, int32_t value, bool locked) noexcept;
  // midap: applies changed MIDI learn outputs to controls 0..7 (booted only).
  void midap(const CoreMidi::Outs& outs) noexcept;

  int32_t curslot = -1;             // current program slot
  int32_t reqslot = -1;             // requested program slot
  int32_t hostblock = 0;            // block size the host reported last
  int32_t decblock = 0;             // block size of the worker-mode decision
  int32_t hostdim = 0;              // host buffer size (HOSTBUFFER at construction)
  int32_t baseblock = 0;            // base block size (DSPBUFFER at construction)
  int32_t blocksize = 0;            // effective block size
  uint8_t forcedthread = 0;         // a unit's kernel slot needs the worker
  uint8_t nothreads = 0;
  int32_t bootstep = 0;             // boot step counter
  int32_t value239 = 0, value297 = 0, value313 = 0, value383 = -2, value480 = 0, value589 = 0;
  // Measurements the block processing accumulates, their scaled copies and
  // the lock of both.
  double measure[2] = {0.0, 0.0};
  int32_t measured[2] = {0, 0};
  CoreSema measlock;
  CoreHndl<CoreMbox> synccell;      // value of int set 608
  uint8_t syncflag = 0;
  uint8_t rcrequest = 0;            // rate-conversion request flag
  int32_t loadrate = 0;             // sample rate at the last program load
  int32_t prograte = 0;             // the loaded program's own rate
  uint8_t noconversion = 0;         // the loaded program's no-conversion flag
  uint8_t fourchan = 1;             // four channels offered (PROCESSCHANNELS or the host's speakers)
  uint8_t quadstate = 0;            // the four-channel buffers exist
  std::vector<CorePbuf> quadbufs;   // the two four-channel working buffers

  // ---- Bypass ring state: the input (first) and output (second) ring
  // positions the blocks advance and their read positions, the processing
  // delay, the five doubles of the processing set-up the alignment scales
  // with ({a, b, c, p, q}), the bypass input and output factors, and the
  // saved history ring per channel. The input ring is workrings[0], the
  // output ring workrings[1], the bypass ring copy workrings[2].
  int32_t ringpos[2] = {0, 0};
  int32_t readpos[2] = {0, 0};
  int32_t procdelay = 0;
  double bpset[5] = {1.0, 1.0, 1.0, 1.0, 1.0};
  double bpin = 1.0;
  double bpout = 1.0;
  uint8_t gaininon = 0;             // the input gain of the program joins the flush's input scale
  CorePbuf histring[kChannels];

 private:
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
  // post: hands a job to the worker and waits until it is done; the caller
  // holds the done lock.
  void post(int16_t code, int16_t unit) noexcept;
  void runjob(int16_t code, int16_t unit) noexcept;
  // sbapply: applies the published standby request; the caller holds the
  // process-entry lock and the optimisation lock.
  void sbapply() noexcept;
  // lockpair: takes a lock, timed when `ms` is 1 or more; false (logged, the
  // lock released again) when the timed acquire ran out.
  bool lockpair(CoreSema& a, CoreSema& b, int32_t ms) noexcept;
  // holdall: takes the processing and then the done lock, waiting for as long
  // as another thread holds either and reporting the wait every
  // kShutdownWaitMs.
  void holdall() noexcept;
  void shutdown() noexcept;
  // standby: the destructor's switch into standby of an instance that left it.
  void standby() noexcept;
  // release: the members in the order the program's teardown needs.
  void release();

  uint8_t failed_ = 0;
  uint8_t threaded_ = 0;
};
