#pragma once
// CoreProg: the program object of one engine instance. The engine builds it
// once and keeps it for its whole life: the constructor makes every module,
// stage, Control and registry a program can use, a load reconfigures them
// from a program document, the control step runs them and the writers save
// them. Nothing here is created by a load, so no setting of an earlier
// program can survive in a module the new program leaves out.
//
// The program owns its modules and stages through handles (an outside holder
// keeps one alive after the program let go); it shares the pool, resource
// pool, bus-slot table, module binding, control block, file-system manager
// and log with the engine instance. It has no lock of its own: the engine's
// load path (program-holder, processing and worker done locks) changes it,
// the control step and the per-block path read it under the processing lock.
#include <atomic>
#include <cstdint>

#include "engine/documents/CoreFsys.h"
#include "engine/dsp/CoreBusx.h"
#include "engine/dsp/CoreClpc.h"
#include "engine/dsp/CoreModh.h"
#include "engine/dsp/CoreWavr.h"
#include "engine/modulation/BlinkWave.h"
#include "engine/modulation/CoreBlnd.h"
#include "engine/modulation/CoreCntl.h"
#include "engine/modulation/CoreDlyr.h"
#include "engine/modulation/CoreDnm_.h"
#include "engine/modulation/CoreEnv_.h"
#include "engine/modulation/CoreEnvk.h"
#include "engine/modulation/CoreEvfm.h"
#include "engine/modulation/CoreFun_.h"
#include "engine/modulation/CoreGpad.h"
#include "engine/modulation/CoreLfo_.h"
#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMtxr.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/modulation/CoreShlb.h"
#include "engine/modulation/CoreXybf.h"
#include "engine/processors/CoreMcur.h"
#include "engine/processors/CoreMins.h"
#include "engine/processors/CoreMreg.h"
#include "engine/program/CoreTstr.h"
#include "engine/program/CoreClnk.h"
#include "engine/program/CoreRfun.h"
#include "engine/program/CoreTfun.h"
#include "engine/program/CtlTable.h"
#include "engine/runtime/CoreBarr.h"
#include "engine/program/CoreElem.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreIchn.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/CoreShrp.h"
#include "engine/program/CoreStge.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreTlog.h"
#include "engine/runtime/CoreVect.h"

class CoreKmtb;
class CoreNraw;
class CorePrm_;
class CoreXmlb;
class CoreXmln;

// ProgArgs: the 47 construction values of a program, in the engine's order
// (the number of each is its position in that order). Handles and texts are
// copies the constructor releases before it returns.
struct ProgArgs {
  CoreHndl<CorePool> pool;           // 1 memory pool of the instance
  CoreHndl<CoreFsys> fsys;           // 2 file-system manager
  int16_t hdimmax = 10;              // 3 HDIMMAX: highest element index
  CoreStrg vecdir{""};               // 4 vector folder
  CoreStrg datadir{""};              // 5 data folder
  CoreStrg cfgdir{""};               // 6 folder of the master configuration
  int32_t ltimed = 10000;            // 7 slow-rate kernel limit, microseconds
  int32_t lfreqd = 1000000;          // 8 fast-rate kernel limit, microseconds
  int32_t forceoffset = -1;          // 9 FORCEOFFSET, microseconds
  int32_t extoffset = 0;             // 10 instance offset in samples
  int32_t totaloffset = 0;           // 11 (not kept)
  int32_t workbuffer = 32000;        // 12 (not kept)
  int32_t maxblockdim = 8192;        // 13 instance block value
  int32_t fulloffset = 0;            // 14 forced offset in samples + argument 10
  CoreHndl<BlinkWave> ctlshare;      // 15 shared control block
  CoreHndl<CoreShrp> respool;        // 16 shared resource pool, may be empty
  CoreHndl<CoreBusx> busslots;       // 17 shared bus-slot table
  uint8_t freezeresources = 0;       // 18
  uint8_t mix9 = 0;                  // 19
  uint8_t mix10 = 0;                 // 20
  uint8_t conditionalinputadjust = 0;// 21
  uint8_t disablesidechain = 0;      // 22
  uint8_t disableevf = 0;            // 23
  uint8_t forcedirac = 0;            // 24
  int32_t convxfade = 0;             // 25 (not kept)
  int32_t convxfadesmooth = 0;       // 26
  int32_t tmsxfade = 0;              // 27
  int32_t tmstrimend = 0;            // 28
  uint8_t forcemasteroffset = 0;     // 29
  int32_t rateconversiontype = 0;    // 30
  int32_t rateconversiondim = 0;     // 31
  int32_t rateconversionsteep = 0;   // 32
  int32_t rateconversionbw = 0;      // 33
  int32_t forcedoffset = 0;          // 34 forced offset in samples
  CoreHndl<CoreModh> modbind;        // 35 module binding
  uint8_t forcearia = 0;             // 36
  int32_t heuristicoptimizationtype = 2;  // 37
  int32_t instancearg = 0;           // 38 (not kept)
  uint8_t freeze = 0;                // 39
  int32_t aheadtype = 0;             // 40
  uint8_t zerolatency = 0;           // 41 to every module instance
  int32_t extgetrate = -1;           // 42 to every module instance
  int32_t truebypassfade = 100000;   // 43 to every module instance
  int32_t expandedmixes = 0;         // 44
  int32_t zerolatencyopt = 0;        // 45 to every module instance
  int32_t slowdownexternal = 0;      // 46 to every module instance
  CoreStrg frameworkdir{""};         // 47 framework folder
};

class CoreProg final : public CtlTable {
 public:
  static constexpr int32_t kLfos = 4;
  static constexpr int32_t kFuns = 24;
  static constexpr int32_t kRawfuns = 8;
  static constexpr int32_t kPrms = 16;
  static constexpr int32_t kEvfs = 16;
  static constexpr int32_t kDnms = 2;
  static constexpr int32_t kEnvs = 2;
  static constexpr int32_t kAux = 36;
  static constexpr int32_t kConlinks = 32;
  static constexpr int32_t kExternals = 12;
  static constexpr int32_t kXybufs = 12;
  static constexpr int32_t kBlenders = 12;
  static constexpr int32_t kControls = 128;
  static constexpr int32_t kRaws = CoreStge::kCount;
  // Highest EXPANDEDMIXES kept: the expanded mixes fill positions 10 .. 9+E
  // of the 128 Controls.
  static constexpr int32_t kMaxExpanded = kControls - 10;
  // Entries reserved in every element and raw-set node array.
  static constexpr int32_t kNodeReserve = 10000;

  // CoreProg: builds the whole program from the engine's construction values
  // (every module, stage, Control, variable and registry; the element table
  // of HDIMMAX + 1 records, HDIMMAX below 0 taken as 0; EXPANDEDMIXES limited
  // to 0..118). Throws what its callees throw (CoreAnsx, std::bad_alloc); the
  // members built so far are then destroyed.
  explicit CoreProg(ProgArgs args);
  // ~CoreProg: empties the program in a fixed order (module instances find
  // their records' owner cleared before they go; a resource pool the program
  // made itself is drained), then the members go.
  ~CoreProg();
  CoreProg(const CoreProg&) = delete;
  CoreProg& operator=(const CoreProg&) = delete;

  // Accessors: a copy of the member's handle, or a new empty handle for an
  // index out of range (negative included).
  CoreHndl<CorePrm_> getprm(int16_t i);
  void setprm(int16_t i, CoreHndl<CorePrm_> h);
  CoreHndl<CoreLfo_> getlfo(int16_t i);
  CoreHndl<CoreFun_> getfun(int16_t i);
  // getevf, getxyb: grow their arrays to i + 1 entries when shorter.
  CoreHndl<CoreEvfm> getevf(int16_t i);
  CoreHndl<CoreXy_b> getxyb(int16_t i);
  // xybf: the XY-scope buffer a handle of `xybufs` holds, with its consumer
  // side; null for an empty handle. Every entry of `xybufs` is made as a
  // CoreXybf, so the one cast lives here.
  static CoreXybf* xybf(const CoreHndl<CoreXy_b>& h) noexcept { return static_cast<CoreXybf*>(h.get()); }
  CoreHndl<CoreEnv_> getenv(int16_t i);
  CoreHndl<CoreDnm_> getdnm(int16_t i);
  CoreHndl<CoreMins> getmins(int16_t i);
  // getclp: 0 output clipper, 1 input clipper; the caller keeps to 0 or 1.
  CoreHndl<CoreClpc> getclp(int16_t i) { return clippers[i]; }
  // getblnd: blender i + 1, or input blender i + 1 with `input`; the caller
  // keeps to 0..11.
  CoreHndl<CoreBlnd> getblnd(int16_t i, bool input) { return input ? inputblenders[i] : blenders[i]; }
  CoreHndl<CoreDlyr> getdly() { return delayer; }
  void setfsys(CoreHndl<CoreFsys> h) { fsys = h; }
  void setlog(const CoreHndl<CoreTlog>& h) { log = h; }
  // setunit: the kernel method table of element i; ignored outside 0..elemcount.
  void setunit(int16_t i, CoreKmtb* unit) noexcept;

  // latncy: latency in samples: the look-ahead in samples, bounded by the
  // instance offset and by the full offset less the largest element offset
  // (nothing taken off for a gain-pad program).
  int32_t latncy() const noexcept;
  // usessc: an active EVF module or module instance reads the side chain.
  bool usessc();

  // evfdly: block length n: every active follower of kind 1 or 2 gets an
  // alignment delay of n / 2 samples; kind 3 a delay of n samples and an
  // averaging window of min(n, its capacity). Other kinds are left alone.
  void evfdly(int32_t n) noexcept;

  // vecdim: the kernel lengths of element e from its measures and the two
  // limits; true when a limit differs from the stored one (both stored then).
  bool vecdim(int16_t e, int32_t limitsize, int32_t limitsizeext);

  // ---- Vector loading (CoreProgSync.cpp, CoreProgWave.cpp, CoreProgRaw.cpp).
  // syncpt: the sync position of one vector of `count` samples in l and r
  // (the same buffer for a mono file), by the first analysis rule that
  // applies: silver, HRTF, train, first peak, jitter, else the largest peak
  // of the balanced mix. `index` is the vector's place in its element,
  // `first` vector 0's result, `positive` set when some vector of the element
  // is positive-dominant (else the channels are searched sign-inverted).
  // A non-zero displacement is added and the result kept to 0..count-1.
  // -1 when nothing was found. Temporary copies come from `pool` (CoreAnsx
  // when it has no memory); the vectors are only read.
  int32_t syncpt(CoreHndl<CorePool> pool, const CoreHndl<CorePbuf>& l, const CoreHndl<CorePbuf>& r,
                 int32_t count, double balance, uint8_t hrtf, uint8_t train, double trainthr, uint8_t jitter,
                 int32_t index, int32_t first, uint8_t positive, uint8_t firstpeak, double fpthr, int32_t disp,
                 uint8_t raw, uint8_t silver, double silverthr, int32_t silverwin);
  // ldwave: the vector stage of a load: every element read (sharing element
  // 0's offset) and, with FORCEHYBRID, the hybrid element. With `nativerate`
  // nothing is rate-converted or stretched; with `share` (and a pool the
  // instance supplied) identical pairs of another program are reused.
  // Throws CoreAnsx (empty text) after logging when an element fails.
  void ldwave(uint8_t nativerate, uint8_t share);
  // ldhvec: loads element e's vectors through `wavr`: measures, converts,
  // finds the sync positions, sets the dimensions, cuts the kernels, builds
  // the fade tables and installs the pairs in the leaves. `offsetoverride`
  // -1 computes the element's own offset, else that many samples. On
  // failure nothing allocated here stays behind and CoreAnsx leaves.
  void ldhvec(int16_t e, CoreHndl<CoreWavr> wavr, int32_t offsetoverride, uint8_t nativerate, uint8_t share);
  // ldraws: loads every active raw set, then deactivates the RAWFUN modules
  // left with an unbound input. CoreAnsx (empty text) when a set fails; the
  // later sets are then not loaded.
  void ldraws();
  // ldraw: loads raw set s (0..4): reads every leaf's files, pads each slot
  // to the longest, names and links the tree and binds the RAWFUN inputs
  // that name the set. CoreAnsx when a file gives fewer than 1 value.
  void ldraw(int16_t s);
  // relraw: releases the tree and node lists of every active raw set and
  // unbinds what points into them (RAWFUN inputs, the set's user curve).
  void relraw() noexcept;

  // ---- Program load (CoreProgLoad.cpp).
  // load_: fills the program from the PROGRAM section under `root` and loads
  // its vectors: reset, the document's sections in a fixed order, then the
  // element vectors and the raw sets. `nativerate` and `share` go to the
  // vector loading, `applyrate` lets FORCERATE change the rate, `keepvalues`
  // selects the options-only pass of the mix Controls, the two values are
  // kept for the EVF sections. True when everything was read and loaded.
  // Every exception of the parse and of the two loading stages is caught:
  // the parse fails with "Error in tag" and the current tag, the vector
  // stage with "start " + name, the raw stage with "starr " + name, each
  // followed by reset and the release of the raw sets. Only an exception of
  // the unprotected first steps (the reset and the log) leaves.
  bool load_(const CoreXmln* root, bool nativerate, bool applyrate, bool keepvalues, bool share, int32_t value0,
             int32_t value1);
  // reset: empties the texts a program owns, releases the element trees of
  // a loaded program, forgets its kernels and sets the highest-used-index
  // table. Safe on a newly built program.
  void reset();
  // srate: a rate above 0 becomes `samplerate`; others change nothing.
  void srate(int32_t rate) noexcept {
    if (rate > 0) samplerate = rate;
  }
  // The section or key a load is about to read; names a failed parse.
  CoreStrg loadtag{""};

  // ---- Modulation sections (CoreProgMods.cpp).
  // rdmods: the LFO, RAWFUN and FUN sections (rebuilding the FUN evaluation
  // list and emptying the XY-scope buffers), then EVF, DNM and ENV. Every
  // module is reloaded: an absent section gives its start values or switches
  // it off. Raises and caps the highest-used indexes of these kinds.
  void rdmods(const CoreXmln& p);
  // evfcfg: the follower settings of one EVF section: keys read with their
  // defaults, times in samples at `samplerate`, the derived switches and the
  // program's check values. With `copy` (the section belongs to another
  // follower) the detector type is 9 whatever EXP says; `scdef` is SIDECHAIN
  // when the key is absent. Nothing is clamped.
  CoreEvfm::Args evfcfg(const CoreXmln& sec, uint8_t copy, uint8_t scdef) const;
  // rdevf: configures follower `m` from its section (evfcfg, one log line,
  // CoreEvfm::setup); true when the detector type handed over is not 9.
  uint8_t rdevf(const CoreXmln& sec, CoreHndl<CoreEvfm> m, uint8_t copy, uint8_t scdef);
  // DnmArgs: what one DNM section hands to CoreDnm_::setsr, in its order.
  struct DnmArgs {
    CoreStrg threshold{""}, input{""};  // THRESHOLDSOURCE, INPUTSOURCE
    bool compress = true;               // false: RATIOEXPSOURCE gave the ratio
    CoreStrg ratio{""};                 // RATIOCOMSOURCE or RATIOEXPSOURCE
    bool curve = false;                 // the 16-bit RATIOCURVE is 0 or more
    int16_t exponent = -1;              // RATIOCURVE, low 16 bits; -1 absent
    double range = 0.0, pad = 0.0;      // RANGELIMIT, GAINPADFACTOR
  };
  // dnmcfg: the settings of one DNM section, with its trace line.
  DnmArgs dnmcfg(const CoreXmln& sec) const;
  // rddnm: configures dynamics module `m` from its section; true when its
  // INPUTSOURCE, trimmed, is not empty.
  uint8_t rddnm(const CoreXmln& sec, CoreHndl<CoreDnm_> m);
  // envcfg: the settings of one ENV section from its CONTROL, LEVEL, TIME and
  // CURVE sub-sections (a missing sub-section or COMMON reads as its keys
  // absent), times in samples at `samplerate`, with its trace lines.
  CoreEnv_::Setup envcfg(const CoreXmln& sec) const;
  // rdenv: configures envelope generator `m` from its section; true when
  // CONTROL's ACTIVSOURCE, trimmed, is not empty.
  uint8_t rdenv(const CoreXmln& sec, CoreHndl<CoreEnv_> m);

  // ---- Program writers (CoreProgWrite.cpp, CoreProgWmod.cpp). Each puts
  // the program's present state into the program document the last load
  // parsed (see ProgWrite for the write step and the number forms); the
  // program itself is not changed. The saver runs them in this order:
  // wrmix, wrprg, wrlfo, the program rate, wrfun, wrevf, wrenv, wrdnm,
  // wrprm, wrmod. The caller keeps the program from being reloaded or
  // cleared meanwhile.
  // wrmix: MIXn of every mix Control holding a stored value (removed for the
  // others), GAININ and GAINOUT.
  void wrmix(CoreHndl<CoreXmlb> doc);
  // wrprg: the program-wide keys, then the OT1 and OT2 lengths of every
  // element whose kernels were installed since the load. An element whose
  // tree comes from a control file keeps its section, FORCEOT2 aside.
  void wrprg(CoreHndl<CoreXmlb> doc);
  // wrlfo, wrfun, wrevf, wrenv, wrdnm, wrprm: the modulation and parameter
  // sections, each built whole (an LFO without a shape is left as loaded).
  void wrlfo(CoreHndl<CoreXmlb> doc);
  void wrfun(CoreHndl<CoreXmlb> doc);
  void wrevf(CoreHndl<CoreXmlb> doc);
  void wrenv(CoreHndl<CoreXmlb> doc);
  void wrdnm(CoreHndl<CoreXmlb> doc);
  void wrprm(CoreHndl<CoreXmlb> doc);
  // wrmod: the sibling-element keys from the instance's copies: index -2 or
  // lower writes nothing, -1 no index; an empty name or group is not
  // written. Keys not written stay as loaded.
  static void wrmod(CoreHndl<CoreXmlb> doc, int32_t index, CoreStrg element, CoreStrg group);

  // ---- Element trees (CoreProgTree.cpp). A tree is read depth first from
  // its ELEMENT node; every VECTOR becomes one node, constructed after its
  // children and appended to the element's (or raw set's) leaf array `arr1`
  // or other-node array `arr2`, so both list nodes in post-order. An ELEMENT
  // is an inline VECTOR, a vector file (FILENAME), a control file (FILENAME
  // and CONTROL: an XML document whose top-level VECTOR is read as if it
  // stood inline) or empty. File names are `vecdir` + `filepath` + FILENAME;
  // a FILEPATH replaces `filepath` for every later file of the element.
  // `elemseen` is the depth of the log lines (the loader sets it to 1).
  // A failed read logs "Error in file" + the name at level 1 and throws
  // CoreAnsx with the name: a control file that cannot be read, does not
  // parse, has no top-level VECTOR or includes itself (directly or not); a
  // folder and file name that may not be joined to a folder (CoreFsys::
  // confined); a tree deeper than kTreeLevels VECTORs (named by the
  // innermost control file, "VECTOR" inside the program document). The nodes
  // read so far are then deleted and taken off the arrays again.
  static constexpr int32_t kTreeLevels = 64;
  // TreeChild: what reading one ELEMENT hands to its VECTOR.
  struct TreeChild {
    CoreNode* node = nullptr;  // built for the ELEMENT; null for a vector file or an empty ELEMENT
    uint8_t isfile = 0;        // 1: a vector file (FILENAME without CONTROL)
    CoreStrg filename{""};     // full name of a vector or control file
    double weight = 0.0;       // WEIGHT: slot position in the parent
    double busweight = 0.0;    // BUSWEIGHT: publication value in the parent
    int32_t syncdisp = 0;      // SYNCDISPLACEMENT (full form only)
  };
  // RawGroup: the settings of one RAW section every node of its tree gets.
  struct RawGroup {
    int16_t index = 0;       // section number - 1, 0 .. kRaws - 1
    uint8_t publish = 0;     // the section has a SINGLE key
    CoreStrg slot{""};       // SINGLE: publication slot name
    CoreStrg kind{""};       // FUN: envelope kind name
    int32_t period = -1;     // raw control period of the section, samples
    uint8_t unbounded = 0;   // DISABLEBOUNDS
  };
  // eltree: the kernel node tree of element e (0 .. elemcount); null for a
  // vector file or an empty ELEMENT.
  CoreNode* eltree(const CoreXmln* element, int16_t e);
  // elnode: one ELEMENT of element e: fills `out`, applies the ELEMENT's
  // CONTROL to the node built for it (ignored when there is none) and
  // returns that node.
  CoreNode* elnode(const CoreXmln* element, int16_t e, TreeChild& out);
  // elvect: one VECTOR of element e: its node (never null).
  CoreNode* elvect(const CoreXmln* vector, int16_t e);
  // rwtree, rwnode, rwvect: the same for the RAW element tree of a raw set,
  // with fewer keys; `period` is the parent period handed to the VECTOR. The
  // dividers come from the rate keys in samples; one that comes out 0 is 1.
  CoreNraw* rwtree(const CoreXmln* element, const RawGroup& g);
  CoreNraw* rwnode(const CoreXmln* element, const RawGroup& g, int32_t period, TreeChild& out);
  CoreNraw* rwvect(const CoreXmln* vector, const RawGroup& g, int32_t period);
  // fsytxt: the whole text of a file through the manager; "0" when it
  // cannot be opened (or there is no manager).
  static CoreStrg fsytxt(const CoreHndl<CoreFsys>& fs, CoreStrg name);
  // The descent in progress: the control files being read, innermost first
  // (each record lives on the stack of the reader that opened the file),
  // and the VECTOR nesting level.
  struct TreeFile {
    CoreStrg name;             // full name
    const TreeFile* outer;     // the file that included this one, or null
  };
  const TreeFile* treefiles = nullptr;
  int32_t treelevels = 0;

  // ---- Control step and gain stages (CoreProgStep.cpp).
  // ctlstp: one control period: every modulation source in a fixed order
  // (LSTO, EVF, LFO, FUN, DNM, ENV, RAW, RAWFUN, TMS, SYNC links, blenders,
  // delayer, module instances), then the gain-pad stage or the element trees.
  // With `run` the kernels are mixed and finished (each root's unfaded mix
  // is faded into its current output set); the kernel-changed flags survive
  // only at the steps where the kernel-rate countdown wraps. Allocates
  // nothing after the first call; never waits for another thread.
  void ctlstp(uint8_t run, double period, double level, double tempo, uint8_t force, uint8_t keep) noexcept;
  // rtsel: rate select of element i: 0 slow, 1 fast (other rates only pass
  // the root's lengths on); nothing for an element without a tree.
  void rtsel(int16_t i, int16_t rate) noexcept;
  // elset: new kernel length n for rate r of element i: recomputes the
  // dimensions and installs the root's outputs at them; slot vectors are
  // touched only within their allocation. False for an element without a
  // tree; otherwise what the dimension computation gives.
  bool elset(int16_t i, int16_t r, int32_t n);
  // elclr: zero-fills every leaf slot vector of element i over
  // min(iVirmaxdim, bound, the vectors' allocation) samples.
  void elclr(int16_t i, int32_t bound) noexcept;
  // gainin, gainot: input and output gain factors, rise- and fall-limited by
  // the raise step, with the bound trims; trimin, trimot: per channel.
  double gainin() noexcept;
  double gainot() noexcept;
  double trimin(int16_t ch) noexcept;
  double trimot(int16_t ch) noexcept;

  // evfrt: the sample rate of every follower in use changed to `rate`.
  void evfrt(int32_t rate) noexcept;
  // evfin: one frame (main pair, side-chain pair) into every follower in use
  // before the processing; output-side followers are skipped when `post` is
  // set, held ones ignore it.
  void evfin(double ml, double mr, double sl, double sr, uint8_t post) noexcept;
  // evfot: with `post`, one frame into every output-side follower after the
  // processing, its filter-off flag = not enablesidechainfilter.
  void evfot(double ml, double mr, double sl, double sr, uint8_t post) noexcept;

  // CtlTable over `controls`.
  int32_t count() const noexcept override { return kControls; }
  bool trynm(int32_t i, double x, bool publish) override;

  // ---- Texts.
  CoreStrg vecdir{""};
  CoreStrg filepath{""};
  CoreStrg name{""};
  CoreStrg category[3] = {CoreStrg(""), CoreStrg(""), CoreStrg("")};
  CoreStrg vendor{""};
  CoreStrg description{""};
  CoreStrg feedbacksource{""};
  CoreStrg gaindrysource{""};
  CoreStrg lookaheadsource{""};
  CoreStrg rt{""};
  CoreStrg vl{""};
  CoreStrg vectorfilename{"0"};
  CoreStrg vf{""};
  CoreStrg vt{""};
  CoreStrg vorsekelementname{""};
  CoreStrg vorsekgroup{""};
  CoreStrg routingromname{"NULL"};
  CoreStrg plainpath{""};
  CoreStrg datadir{""};
  CoreStrg cfgdir{""};

  // ---- Scalar settings.
  int32_t syncversion = 0;
  int32_t samplerate = 44100;
  int32_t filerate = 0;
  int32_t vecrate = 0;
  int32_t elemseen = 0;
  int32_t veccount = 0;
  int32_t td = 0;
  int32_t maxblockdim = 0;
  int32_t minblockdim = 0;
  int32_t maxdimbase = 0;
  int32_t slotsize = 128;  // largest size value of the slots the instance's players run, given at each load
  int32_t syncref = 0;
  int32_t lfomax = 0, evfmax = 0, dnmmax = 0, funmax = 0, envmax = 0, rawfunmax = 0, tmsmax = 0, syncmax = 0,
          rawmax = 0, blendermax = 0, inputblendermax = 0, externalmax = 0;
  int32_t vorsekelement = -2;
  int32_t funsextension = 0;
  int32_t evfsextension = 0;
  int32_t convxfadesmooth = 0, tmsxfade = 0, tmstrimend = 0;
  int32_t rateconversionsteep = 0, rateconversionbw = 0;
  int16_t smooth = 0;
  int16_t elemcount = 0;
  int16_t hloaded = 0;
  int16_t hdim = 0;
  int16_t gaindrytype = 0;
  int16_t chanfunconfig = -1;
  int32_t forcepeak = -1;
  int32_t ltimed = 0;
  int32_t lfreqd = 0;
  int32_t forceoffset = -1;
  int32_t lookahead = 0;
  int32_t lookaheaddisplacement = 0;
  int32_t rateconversion = 0;
  int32_t programrate = -1;
  int32_t kernelprogramrate = -1;
  int32_t alignoffset = 0, alignoffsetsamples = 0;
  int32_t alignsamples = 0;
  int32_t extoffset = 0;
  int32_t fulloffset = 0;
  int32_t kernelprogramratesamples = -1;
  int32_t ratefactor = 1;
  int32_t silverwindow = 0;
  double gainir = 1.0;
  int32_t chkvalue0 = 0, chkvalue1 = 0;
  int32_t rateconversiondim = -1;
  // The feedback factor, the dry gain and the gain pads: the loader sets
  // them, and double settings change them while blocks play (the panel's
  // global page, the host, a remote call), so the audio path reads each
  // with one atomic load.
  std::atomic<double> feedbackfactor = 0.0;
  std::atomic<double> gaindryfactor = 1.0;
  double vecbytes = 0.0;
  std::atomic<double> gainpadin = 1.0, gainpadout = 1.0;
  double alignbalance = 0.0;
  double firstpeakthreshold = 0.0;
  double gainpadtrimraisestep = 0.0, gainpadtrimraiseinv = 0.0;
  // The six previous gain factors: input, output, input channel 0, output
  // channel 0, input channel 1, output channel 1.
  double gainfactors[6] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  double silverthreshold = 0.0;
  double forcerate0 = 1.0, forcerate1 = 1.0;
  // The program asks its editor to refresh every view each pass; read by the
  // editor's threads (the instance's int switch) while a load writes it.
  std::atomic<uint8_t> forceguirefresh{0};
  // The program keeps the effect in standby (SOFTWAREBYPASS): the bypass
  // setting writes it from a host or remote call while the standby switch
  // reads it on another thread.
  std::atomic<uint8_t> softwarebypass{0};
  uint8_t loaded = 0, vecstate = 0, trainmode = 0, silvermode = 0, jittermode = 0, firstpeakmode = 0,
          hrtfmode = 0, rawmode = 0, forceot2 = 0, invisiblethread = 0, forcehybrid = 0, forcemono = 0,
          nameset = 0, sharedpool = 0, aux = 0, forcedisableratechange = 0,
          gaindrycompensation = 0, quadrorunning0 = 0, quadrorunning1 = 0,
          freezeresources = 0, forcenomemory = 0, forcememory = 0, hasclipper = 0, hasinputclipper = 0,
          hasblender = 0, hasexternal = 0, hasinputblender = 0, hasdelayer = 0, disable = 0, forcerate = 0,
          enablesidechainfilter = 0, mix9 = 0, mix10 = 0, feedbackpingpong = 0, feedbackbipolar = 0,
          conditionalinputadjust = 0, disablesidechain = 0, disableevf = 0, forcedirac = 0, noedit = 0,
          forcemasteroffset = 0, masterforcearia = 0, forcearia = 0, analysisflag = 0, freeze = 0, vac = 0,
          outp = 0;
  int32_t conword = 0;
  uint8_t group = 0;

  // ---- Element table: elemcount + 1 records. A record's flag is the
  // element's active byte, its tree the kernel node tree, arr1 and arr2 the
  // leaf and other node arrays.
  int32_t elemalloc = 0;
  CoreVect<CoreElem> elems;
  uint8_t hasgainpad = 0;
  CoreHndl<CoreGpad> gainpad;

  // ---- Raw vector sets 1 to 5 (see CoreStge); each curve is an empty RAW
  // node (CoreNraw).
  CoreStge raws[kRaws];

  // ---- Registries.
  CoreHndl<CoreShlb> shapes;
  CoreHndl<CoreEnvk> envkinds;
  CoreHndl<ShaperTable> shapers;  // a CoreShpr
  CoreHndl<CoreMtxr> matrixops;
  CoreHndl<CoreTstr> stretchers;
  CoreHndl<CoreMreg> processors;
  CoreHndl<CoreMsrc> sources;

  // ---- Modulation modules and stages (index i is module i + 1).
  CoreHndl<CoreLfo_> lfos[kLfos];
  CoreHndl<CoreFun_> funs[kFuns];
  CoreHndl<CoreRfun> rawfuns[kRawfuns];
  CoreHndl<CorePrm_> prms[kPrms];
  CoreBarr<CoreHndl<CoreEvfm>> evfs;
  CoreHndl<CoreDnm_> dnms[kDnms];
  CoreHndl<CoreEnv_> envs[kEnvs];
  CoreHndl<CoreMvar> auxvars[kAux];
  CoreHndl<CoreClnk> conlinks[kConlinks];
  CoreHndl<CoreTfun> job;
  CoreHndl<CoreMins> externals[kExternals];
  CoreHndl<CoreMcur> extlocks[kExternals];
  // The XY-scope buffers, held as producers so that a scope feed can share
  // the same object (each one is a CoreXybf: see xybf).
  CoreBarr<CoreHndl<CoreXy_b>> xybufs;
  // The FUN evaluation list: node i is FUN i + 1 (value i, word the module's
  // address), linked in ascending order while the module is in use.
  CoreIchn funnodes;
  CoreHndl<CoreClpc> clippers[2];
  CoreHndl<CoreBlnd> blenders[kBlenders];
  CoreHndl<CoreBlnd> inputblenders[kBlenders];
  CoreHndl<CoreCntl> controls[kControls];

  // ---- The standard modulated variables.
  CoreHndl<CoreMvar> feedbackvar;
  CoreHndl<CoreMvar> gaindryvar;
  CoreHndl<CoreMvar> lookaheadvar;
  CoreHndl<CoreMvar> gainpadintrim;
  CoreHndl<CoreMvar> gainpadintrim2;
  CoreHndl<CoreMvar> gainpadouttrim;
  CoreHndl<CoreMvar> gainpadouttrim2;
  CoreHndl<CoreMvar> gainpadintrimlr[2];
  CoreHndl<CoreMvar> gainpadouttrimlr[2];

  // ---- Resources of the instance.
  CoreHndl<BlinkWave> ctlshare;
  CoreHndl<CoreFsys> fsys;
  CoreHndl<CoreTlog> log;
  CoreHndl<CorePool> pool;
  CoreHndl<CoreShrp> respool;
  CoreHndl<CoreBusx> busslots;
  CoreHndl<CoreDlyr> delayer;
  CoreHndl<CoreModh> modbind;

  // ---- Trailing settings.
  int32_t blenderorder = 0;
  int32_t externalorder = 0;
  int32_t timestretchf1 = 0, timestretchf2 = 0;
  int32_t expandedmixes = 0;
  int32_t timestretchtype = -1;
  int32_t heuristicoptimizationtype = 0;
  int32_t aheadtype = 0;
  // One plain-file entry: file name and key.
  struct Plain {
    CoreStrg file;
    CoreStrg key;
  };
  CoreList<Plain> plainlist;

  // What the module instances reach: the EVF inputs they feed (one feed
  // per follower, index i is EVF i + 1), the addresses of the XY-scope
  // buffers.
  EvfArray evfins;
  CoreVect<void*> xycells;

 private:
  void build(const ProgArgs& a);
  void mkctls(const ProgArgs& a);
  // finish: writes element e's finished kernel (its root's mix, faded) into
  // the root's current output set.
  void finish(CoreElem& e, int32_t len, int32_t tcount, const double* fotab, bool fadein) noexcept;
  // kept: after this tick, the root's finished kernel would be the one it
  // already holds (the tree is settled and finishing is repeatable).
  static bool kept(const CoreNode& root) noexcept;
  // refinished: the root is settled and its output is what its last finish
  // made, with finish `f`: finishing again would give it once more.
  static bool refinished(const CoreNode& root, const CoreNode::Finish& f) noexcept;
  CoreHndl<CoreMslt> lsto_;  // the "LSTO" slot, found when the program is built
  // evfuse: grows the follower array to evfmax + 1 entries when shorter;
  // the number of followers in use.
  uint32_t evfuse() noexcept;
  void mkelems();
  // Steps of load_ (CoreProgLoad.cpp).
  void rdhead(const CoreXmln& p);
  void rdplain(const CoreXmln& p);
  // rdmix: the mix Controls, in the full or the options-only pass;
  // `wasforced` is the FORCEMEMORY of the program loaded before.
  void rdmix(const CoreXmln& p, bool keepvalues, bool wasforced);
  void rdwide(const CoreXmln& p, bool applyrate);
  // ldplain: imports the listed plain files into the file-system manager.
  void ldplain();
  void rdelems(const CoreXmln& p);
  void rdgpad(const CoreXmln& p);
  void rdraws(const CoreXmln& p);
  void srcchk();
  // Stage sections and the keys after the modulation sections
  // (CoreProgStage.cpp). rdclip: clipper `which` (0 CLIPPER, 1
  // INPUTCLIPPER); rdblnd: blenders and input blenders; rdexts: module
  // instances; rddlyr: the delayer; rdfeed: feedback, dry gain, aux sources,
  // control links and smoothing; rddisp: the DISPLAY parameters.
  void rdclip(const CoreXmln& p, int32_t which);
  void rdblnd(const CoreXmln& p);
  void rdexts(const CoreXmln& p);
  void rddlyr(const CoreXmln& p);
  void rdfeed(const CoreXmln& p);
  void rddisp(const CoreXmln& p);
  // extpath: the path form of a module instance's folder + name, or empty
  // (logged as a file error) when the two would leave the vector folder.
  CoreStrg extpath(const CoreStrg& folder, const CoreStrg& name) const;
  // dropall: takes down what a failed parse built: every listed node of an
  // element deleted on its own, then the element's tree; the raw sets
  // released.
  void dropall() noexcept;
  int32_t rawperiod_ = -1;  // raw control period of the load, samples
};
