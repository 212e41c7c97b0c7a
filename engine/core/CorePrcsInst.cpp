// Program installation: after the program reader filled the program object,
// the instance takes the program's options into its processing flags, moves
// its rings to the program's latency, sets the kernel players up, and derives
// latency, look-ahead, program rate and delay compensation. The loader holds
// the program-holder lock and the lock pair throughout.
//
// Element 0..n-1 of the program (n the elements read) play on units
// 0..n-1; the last unit (index HDIMMAX) plays the hybrid element or element
// 0's second kernel set as the crossfade partner. A program whose latency
// does not fit the work ring is refused rather than wrapping its delays.
//
// A kernel program's kernels hold their sync sample some samples in (at
// least one): the rings take that delay back from the instance's offset and
// look-ahead, so the program plays at the reported latency; the part they
// cannot hold (an offset of 0) is reported on top of it.
#include <algorithm>
#include <cmath>

#include "engine/core/CorePrcs.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"

namespace {

constexpr const char* kEngineVersion = "1.4.908";

bool modulated(const CoreHndl<CoreMvar>& v) { return v.valid() && v->modulated != 0; }

// wrap: v brought into 0 .. n-1 by whole ring lengths.
int32_t wrap(int64_t v, int32_t n) {
  if (n < 1) return 0;
  v %= n;
  if (v < 0) v += n;
  return static_cast<int32_t>(v);
}

}  // namespace

bool CorePrcs::instl() {
  CoreProg* p = prog.get();
  if (p == nullptr) return false;
  logmsg(CoreStrg("buffers allocation starts"), 1, 5);
  // Version gate (text comparison, as programs spell their versions).
  const CoreStrg version(kEngineVersion);
  if (!(p->vf <= version && version <= p->vt)) return false;

  bool ok = true;
  try {
    const uint8_t gain = p->hasgainpad != 0 && p->gainpad.valid() ? 1 : 0;
    // The program's look-ahead in samples: negative (an offset smaller than
    // the kernels' sync) means none.
    const int32_t ahead = gain ? 0 : std::max(p->latncy(), 0);
    // W: how far the rings move the program's input earlier. At least the
    // kernels' sync delay as far as the offsets hold it (without a
    // look-ahead the program's latency is bounded to 0, yet the kernels
    // still delay their sync sample); what they cannot hold is reported.
    const int32_t sync = gain ? 0 : std::max(p->maxdimbase, 0);
    const int32_t W = std::max(ahead, std::min(sync, std::max(p->fulloffset, 0)));
    syncexcess = std::max(sync - W, 0);
    // The latency (and the look-ahead built on it) must fit the work ring
    // beside the processing latency and one block.
    const int64_t room = static_cast<int64_t>(sizes.work) - sizes.procLatency - sizes.delay;
    const int64_t disp =
        p->lookaheaddisplacement >= 1
            ? static_cast<int64_t>(static_cast<double>(p->samplerate) * p->lookaheaddisplacement / 1000000.0)
            : 0;
    if (W > room || W + disp > room) {
      logerr(CoreStrg("program latency does not fit the work ring: ") + CoreStrg(static_cast<int>(W)), 1);
      logmsg(CoreStrg("buffers allocation ends"), 1, 5);
      return false;
    }

    // Identity.
    vorsekelement = p->vorsekelement;
    txput(vorsekname, p->vorsekelementname);
    txput(vorsekgroup, p->vorsekgroup);
    disabled = p->disable;

    // Gain-only program: the gain-pad stage's gains of the current step.
    gainonly = gain;
    if (gain) {
      p->gainpad->evalu();
      onlygain[0] = *p->gainpad->lcell();
      onlygain[1] = *p->gainpad->rcell();
      sizes.largest = 1;
    }

    // Stages. A present clipper's curve is armed from its configured user
    // curve; both clippers' per-block parameters start at 0.
    hasclipout = p->hasclipper;
    hasclipin = p->hasinputclipper;
    for (int16_t i = 0; i < 2; ++i) {
      const uint8_t present = i == 0 ? hasclipout : hasclipin;
      CoreHndl<CoreClpc> c = p->getclp(i);
      if (present && c.valid() && c->configured) c->setpw();
    }
    // The per-block stages run from what the installation hands the audio
    // path here.
    PrcsAudio::Stages& st = audio_.stages();
    st.inclipprm[0] = st.inclipprm[1] = 0;
    st.outclipprm[0] = st.outclipprm[1] = 0;
    hasblend = p->hasblender;
    hasinblend = p->hasinputblender;
    std::fill(std::begin(blendat), std::end(blendat), uint8_t{0});
    std::fill(std::begin(extpos), std::end(extpos), uint8_t{0});
    if (hasblend) blendat[std::clamp(p->blenderorder, 0, 2)] = 1;
    hasext = p->hasexternal;
    anyexternal = hasext;
    if (hasext) extpos[p->externalorder == 0 ? 0 : 1] = 1;
    blendlast = p->blendermax;
    inblendlast = p->inputblendermax;
    extlast = p->externalmax;
    hasdelayer = p->hasdelayer;
    st.outstageon = static_cast<uint8_t>(hasclipout || hasblend || hasdelayer || hasext);
    st.inclipon = hasclipin;
    st.outclipon = hasclipout;
    st.inblendon = hasinblend;
    st.blendpos = hasblend ? static_cast<int16_t>(std::clamp(p->blenderorder, 0, 2)) : int16_t{-1};
    st.modpos = hasext ? static_cast<int16_t>(p->externalorder == 0 ? 0 : 1) : int16_t{-1};
    st.delayeron = hasdelayer;
    quadb();

    // Options.
    // NODROP and the program's INVISIBLETHREAD ask the block driver not to
    // sleep; it never does, so there is nothing to set.
    hybridmode = p->forcehybrid;
    playermode = hybridmode;  // the spare unit plays the hybrid element's second set
    monoforced = p->forcemono;

    // Elements.
    const int16_t hmax = static_cast<int16_t>(units.empty() ? 0 : units.size() - 1);
    elemtotal = std::min<int16_t>(p->hloaded, hmax);
    activeelems = p->hdim > 0 && p->hdim < elemtotal ? p->hdim : elemtotal;
    progsmooth = p->smooth;
    xfneeded = 0;

    // Routing.
    if (!(p->routingromname == CoreStrg("NULL")) && !(p->routingromname == routing.rname())) {
      const int16_t r = rtlod(cfg.ROUTINGSUBPATH + p->routingromname);
      routing.strname(p->routingromname);
      routing.result = r;
      routingloaded = r != -2 ? 1 : 0;
    }
    if (cfg.DYNAMICCHANFUN) {
      chanfunchanged = p->chanfunconfig != routing.config ? 1 : 0;
      routing.config = p->chanfunconfig;
      rtcfg();
    }

    // Rates of the vectors: converted when the file rate and the rate they
    // were brought to differ; the latter is the program's base rate.
    const double ratio =
        gain ? 1.0 : (p->vecrate != 0 ? static_cast<double>(p->filerate) / p->vecrate : static_cast<double>(p->filerate));
    for (uint32_t i = 0; i < p->elems.count(); ++i) {
      CoreElem& e = *p->elems.at(i);
      if (e.tree.valid()) e.tree->setrr(ratio);
    }
    rateconv = !gain && p->vecrate != 0 && p->filerate != p->vecrate ? 1 : 0;
    prograte = gain ? p->samplerate : (p->vecrate != 0 ? p->vecrate : p->filerate);
    noconversion = p->forcedisableratechange;

    if (sizes.largest == 0) sizes.largest = 2;
    onetap.assign(units.size(), 0);
    for (int16_t j = 0; j < elemtotal; ++j) onetap[static_cast<std::size_t>(j)] = p->elems.at(static_cast<uint32_t>(j))->shortir;

    // Delay-only program.
    if (!gain) {
      delaygain[0] = p->forcerate0;
      delaygain[1] = p->forcerate1;
      delayonly = p->forcearia;
    } else {
      delayonly = 0;
    }
    if (p->outp) cfg.DISABLEMASTEREVF = 0;

    // Latency alignment: the input moves by the change of the dry delay.
    setdo(W);
    if (!units.empty()) {
      if (hybridmode && static_cast<uint32_t>(hmax) < p->elems.count())
        onetap[static_cast<std::size_t>(hmax)] = p->elems.at(static_cast<uint32_t>(hmax))->shortir;
      else if (progsmooth >= 0)
        onetap[static_cast<std::size_t>(hmax)] = p->elems.at(0)->shortir;
    }
    {
      CoreLock g(optlock.get());
      sizes.inWrite = wrap(static_cast<int64_t>(sizes.inWrite) + sizes.dryDelay - W, sizes.work);
      sizes.dryDelay = W;
    }
    proglatency = W;

    // Kernel players. A gain-only program has no unit to derive a block
    // from: its block of 1 is kept through the adjustment.
    keepblock = gain;
    if (!optlk(cfg.OTIMED)) {
      ok = false;
    } else {
      auto give = [&](int16_t u, CoreElem& e, uint8_t set) {
        CoreKply* k = units[static_cast<std::size_t>(u)].player();
        if (k == nullptr) return;
        CoreKwst& w = k->ws();
        w.kchg = e.tree.valid() ? &e.tree->dirty[set] : nullptr;
        if (w.kchg != nullptr) *w.kchg = 1;
        k->setmn(monoforced);
        w.tap = W;
      };
      for (int16_t j = 0; j < elemtotal; ++j) give(j, *p->elems.at(static_cast<uint32_t>(j)), 0);
      if (hybridmode && static_cast<uint32_t>(hmax) < p->elems.count()) {
        give(hmax, *p->elems.at(static_cast<uint32_t>(hmax)), 0);
      } else if (progsmooth >= 0 && elemtotal > 0) {
        give(hmax, *p->elems.at(0), 1);
        armxf(audio_.actper());
        xfneeded = 1;
      }
      hdmxf();
      elrdy();
      if (!plshr()) ok = false;
    }

    if (ok) {
      // Feedback.
      PrcsAudio::Stages& st = audio_.stages();
      st.feedbackon = p->feedbackfactor > 0.0 ? 1 : 0;
      fbpingpong = p->feedbackpingpong;
      fbbipolar = p->feedbackbipolar;
      st.fbmap[0] = fbpingpong ? 1 : 0;
      st.fbmap[1] = fbpingpong ? 0 : 1;
      st.fbpolarity = fbpingpong || fbbipolar ? 1.0 : -1.0;

      // Gain-pad bindings.
      trimbound = modulated(p->gainpadintrim);
      trimlrbound = modulated(p->gainpadintrimlr[0]) && modulated(p->gainpadintrimlr[1]);
      outtrimbound = modulated(p->gainpadouttrim);
      outtrimlrbound = modulated(p->gainpadouttrimlr[0]) && modulated(p->gainpadouttrimlr[1]);
      st.drybound = modulated(p->gaindryvar);
      drytype = p->gaindrytype == 1 ? 1 : 0;

      // Latency and look-ahead.
      displacement = static_cast<int32_t>(disp);
      const double factor = p->lookaheadvar.valid() ? p->lookaheadvar->value() : 0.0;
      progahead = static_cast<int32_t>(factor * ahead + displacement);
      for (uint32_t i = 0; i < p->evfs.count(); ++i) {
        CoreHndl<CoreEvfm>& m = p->evfs.at(i);
        if (m.valid() && m->enabled()) m->pstch(displacement + ahead);
      }

      // Program rate, at the program's sample rate.
      ownprograte = p->programrate;
      ownrate = p->programrate >= 1 ? 1 : 0;
      prograteval = ownrate ? p->programrate : -1;
      // The periods are figured at the program's rate, handed to them: the
      // instance's own rate stays as it is for the readers that take it
      // without a lock (the state-bypass query, the audio path's ticks).
      setrt(ownrate ? p->programrate : cfg.PROGRAMRATE, p->samplerate);
      rcreq();
      exttotal = 0;
      extlt(false, 0, true);

      // Delay compensation.
      dlycomp = st.feedbackon && hasdelayer ? 1 : 0;
      dlycp();

      guirefresh = p->forceguirefresh.load();
      groupcell->store(p->group);
      logmsg(CoreStrg("name: ") + p->name, 0, 2);
    }
  } catch (...) {
    logerr(CoreStrg("program installation failed"), 1);
    ok = false;
  }
  logmsg(CoreStrg("buffers allocation ends"), 1, 5);
  return ok;
}

void CorePrcs::hdmxf() {
  unitsused = static_cast<int16_t>(std::min<int32_t>(cfg.HDIM, activeelems));
  if (cfg.HDIM != 0) {
    if (prog.valid()) prog->smooth = progsmooth;
    return;
  }
  // No element crossfade: the curve is off and element 0 plays set 0.
  if (!prog.valid()) return;
  prog->smooth = -1;
  if (prog->elems.count() > 0) {
    CoreElem& e = *prog->elems.at(0);
    if (e.tree.valid()) e.tree->selvc(0);
  }
  CoreLock g(dsplock.get());
  xfcur[0] = xfout.dbl();
  xfcur[1] = xfin.dbl();
  xfpos = 0;
}

void CorePrcs::dlycp() {
  // Under zero latency the sub-block is bounded by the host buffer.
  const int32_t w = cfg.FORCEZEROLATENCYMINBLOCK > 0 ? cfg.FORCEZEROLATENCYMINBLOCK : sizes.largest;
  sizes.subBlock = cfg.ZEROLATENCY ? std::min(w, hostdim > 0 ? hostdim : sizes.host) : sizes.largest;
  if (!dlycomp) return;
  const int32_t total = sizes.dryDelay + sizes.subBlock;
  if (delayer.valid() && delayer->rec.offset != -total) delayer->offst(-total);
  if (fbdelay.valid()) fbdelay->setdl(total);
}
