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

#include "engine/core/DictFace.h"
#include "engine/core/KidxFace.h"
#include "engine/core/McatFace.h"
#include "engine/core/PlibFace.h"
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

  // KernelUnit: one per element slot of the program (element 0 the master).
  struct KernelUnit {
    std::vector<CoreHndl<CoreKply>> players;  // two empty entries after construction
    CoreHndl<CoreSlot> slot;
    CoreHndl<CoreKmtb> table;
    CoreStrg name{"0"};                       // "H" + unit number, 1-based
    int16_t player16 = -1;
    int32_t player32 = -1;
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
  int32_t extmark1 = -1;
  int32_t extmark2 = 0;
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
  // getsb reads the standby cell.
  void setsb(bool on) noexcept;
  bool getsb() noexcept;
  void setbp(bool on) noexcept;
  // mtrst: sets the six master envelope followers up for a meter type when
  // forced or when the type differs from METERTYPE, then stores it. Takes
  // the lock pair: the per-block DSP feeds the followers.
  void mtrst(int16_t type, bool force);
  // wrcfg: writes the members the engine changes while it runs back into the
  // master configuration document's MASTER section.
  void wrcfg();
  // svcfg: wrcfg, then saves the document to the configuration file it was
  // read from, in the form it was read in; false when it cannot be written.
  bool svcfg();

  int32_t progslot = 0;              // library slot of the loaded program
  uint8_t nosave = 0;                // the loaded program may not be saved
  int32_t vorsekelement = -2;        // sibling-element copies of the program
  CoreStrg vorsekname{""};
  CoreStrg vorsekgroup{""};

  // Program rate values the saver and the rate setter use (owned by the
  // program-rate operations; least forms until they land).
  int32_t effrate = -1;              // effective program rate, microseconds
  uint8_t ownrate = 0;               // the effective rate is not the master one
  void setrt(int32_t rate) noexcept;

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
