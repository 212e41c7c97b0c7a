#pragma once
// PrcsHooks: the tests' named ways into an engine instance's private state:
// what a test sets up, stands in for, holds or looks at that no caller of
// the instance may. The instance and its audio path (PrcsAudio) name this struct
// their friend; the engine never uses it.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/CorePrcs.h"

struct PrcsHooks {
  // audiowait: how many 1 ms poll steps the audio thread waits at each lock
  // before it takes the lock's busy path (0, the product's: one attempt).
  // Tests raise it so that blocks wait for the worker's frames and outputs
  // compare exactly.
  static void audiowait(CorePrcs& p, int32_t steps) noexcept { p.audio_.audiowait_ = steps; }

  // Standby: what the process entry takes of the standby switch at the start
  // of a block: the pending request (-1 none, 0 leave, 1 enter), its
  // crossfade flag, and the fade counters (-1 idle) into processing (out)
  // and into standby (in).
  struct Standby {
    int8_t request = -1;
    uint8_t fade = 0;
    int32_t fadeout = -1;
    int32_t fadein = -1;
  };
  // standby: that state, read under the process-entry lock.
  static Standby standby(CorePrcs& p) noexcept {
    p.entrylock->acqre();
    const Standby s{p.audio_.sbreq_, p.audio_.sbfade_, p.audio_.fadeoutctr_, p.audio_.fadeinctr_};
    p.entrylock->relse();
    return s;
  }
  // request: posts a request as the standby switch does, without waiting
  // for a block to take it: `fade` arms the crossfade, `flush` refills the
  // rings at the take (a leave request whose switch flushed them). The
  // switch posts no leave with its crossfade that keeps the rings.
  static void request(CorePrcs& p, int8_t request, bool fade, bool flush = false) noexcept {
    p.entrylock->acqre();
    p.audio_.sbreq_ = request;
    p.audio_.sbfade_ = fade ? 1 : 0;
    if (flush) p.audio_.sbflush_ = 1;
    p.entrylock->relse();
  }
  // fadeended: the fade-in-done flag a block raises when its fade-in ends
  // (outside, only how long the switch waits for it shows it).
  static bool fadeended(const CorePrcs& p) noexcept { return p.audio_.fadedone_.load() != 0; }

  // For a double of the process entry: under the process-entry lock, takes
  // up to `frames` frames of the running crossfade as a block does, and
  // raises the fade-in-done flag as the block does after its mixing.
  static PrcsAudio::FadeStep fdstep(CorePrcs& p, int32_t frames) noexcept { return p.audio_.fdstep(frames); }
  static void fadedone(CorePrcs& p) noexcept { p.audio_.fadedone_.store(1); }

  // blockwait: a call-out (null: none) run each time the standby switch
  // starts waiting for a block to take its request; tests count the waits.
  static void blockwait(CorePrcs& p, void (*call)(CorePrcs&)) noexcept { p.audio_.sbhook_ = call; }

  // Clocks: the clock of the uptime and the touch time-out (days), and the
  // diagnostic's clock of the kernel slots' timing (ns).
  static void days(CorePrcs& p, double (*clock)()) noexcept { p.daysfn = clock; }
  static void diagclock(CorePrcs& p, int64_t (*clock)()) noexcept { p.diagclock = clock; }
  // created: the construction time := days, on the uptime clock; touchtime:
  // the touch time-out := timeout days, reckoned from ref days.
  static void created(CorePrcs& p, double days) noexcept { p.created = days; }
  static void touchtime(CorePrcs& p, double timeout, double ref) noexcept {
    p.touchtimeout = timeout;
    p.touchref = ref;
  }
  // Call-outs that run a test's block at a chosen point (null: none): the GUI
  // update's, once its control step is made or asked for and its locks still
  // held; the chunk get's, while it holds the processing lock.
  static void guistep(CorePrcs& p, void (*call)(CorePrcs&)) noexcept { p.guihook = call; }
  static void chunk(CorePrcs& p, void (*call)(CorePrcs&)) noexcept { p.ckhook = call; }

  // Cells a block or the boot sequence sets, set as they would leave them:
  // booting, the boot cell (false once the boot's last stage ran).
  static void booting(CorePrcs& p, bool on) noexcept { p.bootcell->store(on ? 1 : 0); }

  // Flags a get reads (and some take) once raised, which nothing in the
  // engine raises: routingrequest, the flag of bool gets 540 and 542;
  // takenflag, the flag bool get 560 takes.
  static void routingrequest(CorePrcs& p) noexcept { p.routingrequest.store(1); }
  static void takenflag(CorePrcs& p) noexcept { p.takenflag.store(1); }

  // viewvalues: the element view's two view doubles := now and the values
  // a cleared view restores := saved, which nothing in the engine writes.
  static void viewvalues(CorePrcs& p, double now, double saved) noexcept {
    p.viewd[0] = p.viewd[1] = now;
    p.viewsaved[0] = p.viewsaved[1] = saved;
  }

  // Components a test stands in for: progdoc, the program document the
  // writers fill; stopwatches, the block timing's two stopwatches.
  static void progdoc(CorePrcs& p, CoreHndl<CoreXmlb> doc) { p.progdoc = std::move(doc); }
  static void stopwatches(CorePrcs& p, CoreHndl<CoreStpw> first, CoreHndl<CoreStpw> second) {
    p.watch1 = std::move(first);
    p.watch2 = std::move(second);
  }
  // outstage: the output stage on or off, as an installation leaves it.
  static void outstage(CorePrcs& p, bool on) noexcept { p.audio_.stages_.outstageon = on ? 1 : 0; }
  // More of the block DSP's stages as an installation sets them: negdry, the
  // negative-to-dry mode on; outscale, the program's output scale := v;
  // modside, the module instances on the input (0) or output (1) side (-1
  // none); lookahead, the program's look-ahead span and base.
  static void negdry(CorePrcs& p) noexcept { p.audio_.stages_.negdry = 1; }
  static void outscale(CorePrcs& p, double v) noexcept { p.audio_.stages_.outscale = v; }
  static void modside(CorePrcs& p, int16_t side) noexcept { p.audio_.stages_.modpos = side; }
  static void lookahead(CorePrcs& p, double span, double base) noexcept {
    p.audio_.stages_.aheadspan = span;
    p.audio_.stages_.aheadbase = base;
  }
  // Values of the process steps, as the block driver and the per-block DSP
  // leave them: pending, the pending element value := v with its flag
  // raised; aheadoff, the followers' look-ahead offset := n; clockstate,
  // the clock state the load values were measured at (0 none, 1 high, 2
  // low).
  static void pending(CorePrcs& p, int32_t v) noexcept {
    p.audio_.pendcell_.store(v);
    p.pendflag = 1;
  }
  static void aheadoff(CorePrcs& p, int32_t n) noexcept { p.aheadoff = n; }
  static void clockstate(CorePrcs& p, uint8_t s) noexcept { p.audio_.clockstate_ = s; }
  // measure: load value i := v, as the block driver publishes it.
  static void measure(CorePrcs& p, int i, double v) noexcept { p.audio_.loadvals_[i] = v; }
  // meter: meter entry i := db, as a refresh leaves it.
  static void meter(CorePrcs& p, int i, double db) noexcept { p.meters[i] = db; }
  // workmeter: the refresh's working copy of meter entry i := db, as a
  // refresh that stepped the followers leaves it.
  static void workmeter(CorePrcs& p, int i, double db) noexcept { p.meterwork[i] = db; }
  // clipper: the input (or output) clipper on, its two PRM indices := a, b;
  // clipprms: the PRM indices of both clippers := n, the clippers as they
  // are.
  static void clipper(CorePrcs& p, bool input, int32_t a, int32_t b) noexcept {
    PrcsAudio::Stages& s = p.audio_.stages_;
    (input ? s.inclipon : s.outclipon) = 1;
    int32_t* prm = input ? s.inclipprm : s.outclipprm;
    prm[0] = a;
    prm[1] = b;
  }
  static void clipprms(CorePrcs& p, int32_t n) noexcept {
    p.audio_.stages_.inclipprm[0] = p.audio_.stages_.inclipprm[1] = n;
    p.audio_.stages_.outclipprm[0] = p.audio_.stages_.outclipprm[1] = n;
  }
  // unused: kernel unit i marked unused, as the sharing plan leaves a unit
  // no element plays on.
  static void unused(CorePrcs& p, int i) noexcept { p.units[static_cast<std::size_t>(i)].unused = 1; }
  // What a load leaves: monitormode, the loaded program's value of
  // code 566 := v.
  static void monitormode(CorePrcs& p, int32_t v) noexcept { p.monitormode = v; }

  // Worker and posting state, as the optimisation adjustment or a host block
  // change leaves it: workermode, the instance processes on its worker;
  // wholeblock, whole
  // host blocks are posted to the worker; playeropt, the option
  // byte every set-up player takes.
  static void workermode(CorePrcs& p, bool on) noexcept { p.workermode = on ? 1 : 0; }
  static void wholeblock(CorePrcs& p, bool on) noexcept { p.wholeblock = on ? 1 : 0; }
  static void playeropt(CorePrcs& p, uint8_t option) noexcept { p.playeropt = option; }

  // config: a configuration member := v after construction, as if the
  // master configuration had given it (`&PrcsConfig::METERTYPE`, ...).
  template <class T, class V>
  static void config(CorePrcs& p, T PrcsConfig::*key, const V& v) {
    p.cfg.*key = static_cast<T>(v);
  }
  // size: a block size, latency value or ring position := v, as the
  // instance's derivation or its audio path would leave it
  // (`&PrcsSizes::largest`, ...).
  template <class T, class V>
  static void size(CorePrcs& p, T PrcsSizes::*key, const V& v) {
    p.sizes.*key = static_cast<T>(v);
  }
  // hostdim: the host buffer size := n; 0, none, is what no instance has
  // (construction takes HOSTBUFFER, which is at least 1, and a set keeps a
  // size above 0).
  static void hostdim(CorePrcs& p, int32_t n) noexcept { p.hostdim = n; }

  // Values the numbered settings answer, as the instance's other parts leave
  // them: hostslot, the set-up's first (0) or second (1) 16-bit value;
  // evfcode, a settings value module i carries
  // (`&CorePrcs::EvfCodes::getvalue`, ...); paramcell, the cell of 16-bit get
  // 314; testwait, the wait of the TEST step in ms.
  static void hostslot(CorePrcs& p, int which, int16_t v) noexcept { (which == 0 ? p.hostinslot : p.hostoutslot) = v; }
  template <class T, class V>
  static void evfcode(CorePrcs& p, int i, T CorePrcs::EvfCodes::*key, const V& v) {
    p.evfcodes[i].*key = static_cast<T>(v);
  }
  static void paramcell(CorePrcs& p, int32_t v) noexcept { p.paramcell.store(v); }
  static void testwait(CorePrcs& p, int32_t ms) noexcept { p.testwaitms = ms; }

  // libints: the integer table of library `lib` (0 the program library, 1
  // the memory presets) := ints, as the library's browsing leaves it.
  static void libints(CorePrcs& p, int lib, std::vector<int32_t> ints) { p.libstate[lib].ints = std::move(ints); }

  // Locks a test holds to make a caller meet them busy, or tries to see
  // that nothing was left holding them: chunkgetlock, the one that
  // serialises state chunk gets; ratelock, the rate fields' lock;
  // bankloadlock, the bank-load cell's second lock, which a marked bank load
  // holds until its reselection is done.
  static CoreSema& chunkgetlock(CorePrcs& p) noexcept { return p.getcklock; }
  static CoreSema& ratelock(CorePrcs& p) noexcept { return p.ratelock; }
  static CoreSema& bankloadlock(CorePrcs& p) noexcept { return p.bankcell.ownerLock(); }

  // Programs the per-block DSP runs without an installation: gain-only, with
  // gains gl and gr; delay-only, an n-sample line with gains gl and gr.
  static void gainonly(CorePrcs& p, double gl, double gr) noexcept {
    p.gainonly = 1;
    p.onlygain[0] = gl;
    p.onlygain[1] = gr;
  }
  static void delayonly(CorePrcs& p, int32_t n, double gl, double gr) {
    p.setdo(n);
    p.delayonly = 1;
    p.delaygain[0] = gl;
    p.delaygain[1] = gr;
  }
};
