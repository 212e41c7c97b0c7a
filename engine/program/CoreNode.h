#pragma once
// CoreNode: one node of an element's kernel node tree. A leaf holds one
// stereo vector pair per slot; an inner node holds one child node per slot.
// At control rate each node mixes its slots' pairs (or its children's mixed
// pairs) into its own output kernel pair, weighted by five Controls: a vector
// position that selects and interpolates between the two slots next to it, a
// liquid amount that smooths the output from tick to tick, a gain pad, a gain
// and a pan. The root's output pair is the element's kernel.
//
// The modulation, bus and kernel-unit types it refers to are only named
// here; every operation, the constructors and the destructor are defined in
// the program model's sources, where those types are complete. The
// destructor is virtual (RAW element nodes are deleted through CoreNode
// pointers) and so are the two stretch steps.
//
// Locks: `lkset` guards length changes, output allocation and the time
// stretch; `lkts` guards the tick of a stretched tree (only its root is
// flagged `tsenab`) against the installation of stretched vectors.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreBusx;
class CoreKply;
class CoreMslt;
class CoreMsrc;
class CoreMvar;
class CorePool;
class CoreShrp;
class CoreTsrc;

class CoreNode {
 public:
  // CoreNode: an empty leaf without slots, Controls or buffers; a tick does
  // nothing with it. The base of RAW nodes that only refer on to others.
  CoreNode();
  // CoreNode: a node of `count` slots (the per-slot arrays may be null where
  // the description says so); see the field list for what each sets.
  CoreNode(CoreHndl<CorePool> pool, CoreHndl<CoreShrp> respool, CoreKply* kmtb, uint8_t leaf,
           int32_t count, const CoreStrg* names, const double* positions, CoreNode* const* children,
           double vmin, double vmax, const double* pubvals, double pubmin, double pubmax,
           CoreStrg label, CoreHndl<CoreMsrc> msrc, double liquid, CoreStrg liqsrc, int32_t offset,
           int32_t fadein, const int32_t* fadeout, const int32_t* lenrt, int32_t imode,
           int32_t nddiv, int32_t chdiv, CoreHndl<CoreBusx> busx, int16_t busidx, int16_t busch,
           const int32_t* slotid, uint8_t busflag, int32_t fadeus, int32_t fadecv, int32_t tsdisp);
  // ~CoreNode: deletes the children, releases shared vector rows, frees the
  // output buffers and tables.
  virtual ~CoreNode();
  CoreNode(const CoreNode&) = delete;
  CoreNode& operator=(const CoreNode&) = delete;

  // Set-up (the element readers).
  // setct: Controls and mixing options; binds the Controls to their sources.
  void setct(uint8_t posmode, double min, double max, CoreStrg vecsrc, uint8_t publish,
             CoreStrg pubname, double panwid, CoreStrg pansrc, double gpdepth, CoreStrg gpsrc,
             uint8_t gainon, CoreStrg gainsrc, uint8_t normalise, double nrmpos, double nrmmix);
  // setnm: names the node and its children (name + "_" + k, recursively).
  void setnm(CoreStrg name);
  // unlnk: forgets the children without deleting them.
  void unlnk() noexcept;

  // Control tick and mixing. None of these allocates or waits.
  // tick_: children first, then this node's update; force bypasses the
  // dividers; scalar picks the single-value mixer for a node without a unit.
  // A stretched root only tries its `lkts`: while an installation holds it
  // the whole tree keeps its kernels this tick. The result carries nothing.
  int32_t tick_(uint8_t run, uint8_t force, uint8_t scalar) noexcept;
  // updte: this node's update alone (the caller of a stretched tree holds
  // the root's `lkts`).
  int32_t updte(uint8_t run, uint8_t scalar) noexcept;
  // buswr: writes every node marked by its update into its bus slot.
  void buswr();
  // setln: lengths of the subtree and new output pairs (under `lkset`).
  void setln(int32_t slow, int32_t fast, int32_t max);
  // setrt: makes the slow (0) or fast (1) length active in the subtree.
  void setrt(int16_t sel) noexcept;
  // linkc: makes each child's output pair its parent's slot vectors.
  void linkc() noexcept;
  // frout: frees the subtree's output pairs (the pointers stay; setln next).
  void frout() noexcept;
  // mkdbl: the second output set of a root.
  void mkdbl();
  // selvc: makes output set 0 or 1 current (copying the previous set over).
  void selvc(int16_t set) noexcept;
  // mkmix: a root's own mix pair of `lenmax` doubles, starting from the
  // current output: from then on the update mixes into it (the smoothing
  // recursion stays unfaded) and the program writes the finished kernel into
  // the current output set. Freed with the outputs.
  void mkmix();
  void setbw(double w) noexcept;
  void setbo(int32_t o) noexcept;
  // setrr: the rate ratio of the vectors (file rate over the rate they were
  // brought to), stored in this node and every node below it.
  void setrr(double r) noexcept;

  // Vectors.
  // shrvc: installs a pair into slot i and shares it through the resource
  // pool (key: name, a, b, c, d, owner, tag; with n above 0 only a pair
  // whose first n doubles of each side are the same is shared); `rate` = b.
  // A pair given without owner to a node without kernel unit is not
  // registered: its caller keeps it.
  void shrvc(int32_t i, double* l, double* r, CoreStrg key, int32_t a, int32_t b, int32_t c,
             int32_t d, const void* owner, int16_t tag, int32_t n = 0);
  // cpyvc: copies n samples into slot i's vectors (zeros for a null source).
  void cpyvc(int32_t i, const double* l, const double* r, int32_t n) noexcept;
  // frvec: frees a pair the caller could not install.
  void frvec(double* l, double* r) noexcept;
  // nrmlz: scales a normalised leaf's vectors to the target peak x.
  void nrmlz(double x);
  // nrmfac: the factor nrmlz gives each slot (the first min(count, peaks)
  // of them) into g, and the leaf's `norm`. False, g untouched, when the
  // leaf is not normalised or the factors would flip or blow up the vectors.
  bool nrmfac(double x, double* g);
  // mkfad: a falling linear table of n points, kept as `fadetab`.
  double* mkfad(int32_t n);
  // getln, getfo: length and fade-out of rate 0 (slow) or 1 (fast).
  int32_t getln(int16_t i) const noexcept;
  int32_t getfo(int16_t i) const noexcept;

  // Time stretch (under `lkset`; the installation also under `lkts`).
  // tsset: the stretch records of every leaf (unstretched copies kept once).
  void tsset();
  // tscmp: computes every leaf's stretched copies at ratio x.
  virtual void tscmp(double x);
  // tsins: installs the stretched copies as every leaf's vectors.
  virtual void tsins(double x) noexcept;

  // Structure.
  uint8_t leaf = 1;
  int32_t count = 0;
  CoreVect<CoreNode*> child;
  CoreStrg name;
  CoreStrg label;
  CoreStrg vecsrc;
  CoreStrg liqsrc;
  CoreStrg gpsrc;
  CoreStrg pansrc;
  CoreStrg gainsrc;
  CoreVect<CoreStrg> slotnm;
  int16_t cursel = 0;
  int32_t offset = 0;
  int32_t fadein = 0;
  int32_t tcount = 0;
  int32_t wlen = 0;
  int32_t hcount = 0;
  int32_t nddiv = -1;
  int32_t ndcnt = 1;
  int32_t chdiv = -1;
  int32_t chcnt = 1;
  int32_t tsdisp = 0;
  int32_t fadeus = 0;
  int32_t fadecv = 0;
  int32_t rate = 0;
  CoreVect<int32_t> slotid;
  int32_t length = 0;
  int32_t lenslow = 0;
  int32_t lenfast = 0;
  int32_t lenmax = 0;
  int32_t busofs = 0;
  CoreVect<int32_t> slotaux1;
  CoreVect<int32_t> slotaux2;
  double vmin = 0.0;
  double vmax = 0.0;
  double pubmin = 0.0;
  double pubmax = 0.0;
  double pubscl = 0.0;
  double liquid = 0.01;
  double panwid = 0.0;
  double gain = 0.0;
  double gpdepth = 1.0;
  double nrmpos = 0.0;
  double nrmmix = 1.0;
  double norm = 1.0;
  double prevpos = -1.0;
  double busw = 1.0;
  double rratio = 1.0;
  uint8_t tsenab = 0;
  uint8_t vecmode = 0;
  uint8_t publish = 0;
  uint8_t panon = 0;
  uint8_t gainon = 0;
  uint8_t nrmon = 0;
  uint8_t wvalid = 0;
  uint8_t dblon = 0;
  // imode: how weigh splits between the positions either side: by distance,
  // all to the nearer, all to the lower or all to the upper.
  static constexpr int32_t kWeighLinear = 0;
  static constexpr int32_t kWeighNearest = 1;
  static constexpr int32_t kWeighLower = 2;
  static constexpr int32_t kWeighUpper = 3;
  int32_t imode = 0;
  uint8_t steady = 0;
  uint8_t settled = 0;
  // Finish: the length, window and fade a root's finish applies in place.
  struct Finish {
    int32_t len = 0, wcount = 0, tcount = 0;
    const double* window = nullptr;
    const double* fotab = nullptr;
    bool operator==(const Finish&) const = default;
  };
  // The output still holds what the root's last finish (`fin`) made of its
  // last mix (a mix clears the mark): finishing it again would apply the
  // window and fade twice.
  uint8_t finok = 0;
  Finish fin;
  uint8_t buspend = 0;
  uint8_t busflag = 0;
  uint8_t dirty[2] = {0, 0};
  uint8_t* dirtyp = nullptr;
  CoreVect<uint8_t> slotflag;
  CoreVect<uint8_t*> setl;
  CoreVect<int32_t> fadeout;
  CoreVect<int32_t> lenrt;
  CoreVect<double> pos;
  CoreVect<double> pubval;
  CoreVect<double> peak;
  CoreVect<int32_t> slotaux3;
  double* htable = nullptr;
  double* htable2 = nullptr;
  double* fadetab = nullptr;
  double* fotab = nullptr;
  int32_t lastia = -1;
  int32_t lastib = -1;
  double decay = 1.0;
  double lastpan = 0.0;
  double lastg = 0.0;
  double wa = 1.0;
  double wb = 0.0;
  double lastwa = 0.0;
  double lastwb = 0.0;
  CoreVect<double*> vecl;
  CoreVect<double*> vecr;
  double* outl = nullptr;
  double* outr = nullptr;
  double* outl2 = nullptr;
  double* outr2 = nullptr;
  double* sets[4] = {nullptr, nullptr, nullptr, nullptr};
  double* curl = nullptr;
  double* curr = nullptr;
  double* mixl = nullptr;  // the root's own mix pair (mkmix); null otherwise
  double* mixr = nullptr;
  CoreHndl<CoreMvar> liqctl;
  CoreHndl<CoreMvar> gpctl;
  CoreHndl<CoreMvar> gainctl;
  CoreHndl<CoreMvar> panctl;
  CoreHndl<CoreMvar> vecctl;
  CoreHndl<CoreMslt> pubslot;
  CoreHndl<CoreMsrc> msrc;
  CoreHndl<CorePool> pool;
  CoreHndl<CoreShrp> respool;
  CoreVect<CoreLvnd> posent;  // position entries: key = position, index = slot
  int32_t npos = 0;           // position entries left after duplicates were removed
  CoreVect<CoreTsrc> tsrec;
  CoreLvnd* postree = nullptr;
  CoreList<int32_t> rows;
  CoreKply* kmtb = nullptr;
  int32_t ia = 0;
  int32_t ib = -1;
  int16_t busidx = -1;
  int16_t busch = 0;
  CoreHndl<CoreBusx> busx;
  CoreSema lkset;
  CoreSema lkts;

 private:
  // tickIn: tick_ without the stretch lock.
  void tickIn(uint8_t run, uint8_t force, uint8_t scalar) noexcept;
  // freeOut: gives this node's output sets back and clears their pointers.
  void freeOut() noexcept;
  // weigh: the position search and weights of the update.
  void weigh(double v) noexcept;
};
