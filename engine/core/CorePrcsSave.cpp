// Program saving and the small state helpers of an engine instance: the
// program document written from the program object, its program file, PRM
// bindings of the controls, the engine sample-rate setter, the standby and
// bypass cells and the master meter set-up.
//
// setsr (rate r, from-program p): the initial rate becomes r; under the lock
// pair, with p the program's own rate replaces r (and the initial rate).
// When r differs from the instance's rate, every kernel unit's slot record
// keeps the rate before the change (the loader and the players set the slots
// up again), the instance takes r, the program too when r > 0, the program
// periods are derived again unless boot is pending, whether the program
// should be reloaded for the new rate is decided again, and the caller's
// rate is forgotten (-1).
#include <cmath>

#include "engine/core/CorePrcs.h"
#include "engine/platform/Files.h"
#include "engine/program/CorePrm_.h"
#include "engine/program/ProgWrite.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/FileUtil.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/PathUtil.h"

namespace {

// PairHold: the processing and done locks for one scope; an exception leaves
// neither held.
class PairHold {
 public:
  explicit PairHold(CorePrcs& p) noexcept : p_(p) { p_.lckpd(); }
  ~PairHold() { p_.ulkpd(); }
  PairHold(const PairHold&) = delete;
  PairHold& operator=(const PairHold&) = delete;

 private:
  CorePrcs& p_;
};

// bindctl: the mode of control `c` from the first visible PRM whose PRELABEL
// is the decimal text of `number`.
// The PRELABEL is read through the instance's text lock: text set 197
// replaces it from another thread.
void bindctl(CorePrcs& self, CoreProg& prog, int32_t c, int32_t number) {
  CoreCntl* ctl = prog.controls[c].get();
  if (ctl == nullptr) return;
  const CoreStrg label(static_cast<int>(number));
  for (int16_t j = 0; j < CoreProg::kPrms; ++j) {
    CorePrm_* prm = prog.prms[j].get();
    if (prm == nullptr || !prm->visible || self.txcpy(prm->prelabel) != label) continue;
    CoreLock hold(ctl->lock.get());
    ctl->mode = j;
    return;
  }
}

// doctext: the document's XML text, or its JSON text with `json`.
CoreStrg doctext(CoreXmlb& doc, bool json) {
  if (auto* x = dynamic_cast<CoreXml_*>(&doc)) return x->text(true, false, json);
  return doc.totxt(true, false);
}

}  // namespace

void CorePrcs::savpr() {
  if (!prog.valid() || !progdoc.valid()) return;
  const CoreHndl<CoreXmlb>& doc = progdoc;
  CoreProg& p = *prog;
  ProgWrite w(doc);
  const CoreStrg program("PROGRAM"), rate("PROGRAMRATE"), display("DISPLAY");
  // Every written key moves behind the nodes it does not own, while the
  // parameter sections are written inside DISPLAY, which keeps its place.
  // A program document without DISPLAY (a program file that has none) gets
  // it before the keys are written, where a later save finds it: made by the
  // parameter writer instead, it would come last in the first save only, and
  // the same program would give two texts (and two state chunks).
  if (w.find({program, display}) == nullptr) w.put({program}, new CoreXmln(display));
  p.wrmix(doc);
  p.wrprg(doc);
  p.wrlfo(doc);
  if (ownrate) {
    w.key({program}, rate, ProgWrite::integer(audio_.effrate()));
  } else {
    w.drop({program, rate});
  }
  p.wrfun(doc);
  p.wrevf(doc);
  p.wrenv(doc);
  p.wrdnm(doc);
  p.wrprm(doc);
  CoreProg::wrmod(doc, vorsekelement, txcpy(vorsekname), txcpy(vorsekgroup));
}

CoreStrg& CorePrcs::prgtx(CoreStrg& out) {
  savpr();
  out = progdoc.valid() ? doctext(*progdoc, false) : CoreStrg("0");
  return out;
}

bool CorePrcs::svfil() {
  if (nosave || !plib.valid() || !progdoc.valid()) return false;
  const CoreHndl<CoreFsys>& fs = progslot == 0 ? datafsys : progfsys;
  if (!fs.valid()) return false;
  const CoreStrg file = plib->filnm(progslot, samplerate);
  if (file.size() <= 0 || file == CoreStrg("0")) return false;
  const CoreStrg name = pathrpl(file, CoreStrg("")) + CoreStrg(".T2P");
  // Slot names come from banks and host chunks: one that would reach outside
  // the program folder is refused, as is a path through a symbolic link
  // there (the file manager's own writes refuse those too).
  if (!CoreFsys::confined(name) || plat::linkInside(fs->dir().text(), name.text())) {
    logerr(CoreStrg("Program file name refused: ") + name, 1);
    return false;
  }
  const CoreStrg path = fs->fpath(name);
  // The file keeps its form: JSON when the existing file is JSON.
  bool json = false;
  {
    CoreXml_ probe;
    if (probe.rdfil(path, false) != nullptr) json = probe.jsonmode();
  }
  CoreStrg text;
  {
    PairHold hold(*this);
    savpr();
    text = doctext(*progdoc, json);
  }
  if (text.size() <= 0 || text == CoreStrg("0")) return false;
  if (!writetxt(path.text(), text.text())) {
    logerr(CoreStrg("Program file not written: ") + path, 1);
    return false;
  }
  return true;
}

void CorePrcs::prmas() {
  if (!prog.valid()) return;
  CoreProg& p = *prog;
  for (int32_t c = 0; c < CoreProg::kControls; ++c) {
    CoreCntl* ctl = p.controls[c].get();
    if (ctl == nullptr) continue;
    CoreLock hold(ctl->lock.get());
    ctl->mode = -1;
  }
  for (int32_t c = 0; c < 8; ++c) bindctl(*this, p, c, c + 1);
  // Controls 8 and 9 are the gains; the mix controls follow from 10.
  for (int32_t c = 10; c < cfg.EXPANDEDMIXES + 10 && c < CoreProg::kControls; ++c) bindctl(*this, p, c, c + 1);
}

void CorePrcs::prmrf() noexcept {
  try {
    prmas();
  } catch (...) {
    logerr(CoreStrg("PRM refresh failed"), 1);
  }
}

bool CorePrcs::setsr(int32_t rate, bool fromprog) {
  {
    CoreLock r(ratelock);
    initrate = rate;
  }
  PairHold hold(*this);
  if (fromprog && prog.valid()) {
    rate = prog->samplerate;
    CoreLock r(ratelock);
    initrate = rate;
  }
  // Every writer of the sample rate holds the lock pair, so it is read here
  // without the rate lock; the write takes it for the readers outside the pair.
  if (rate == samplerate) return false;
  for (KernelUnit& u : units) {
    if (!u.slot.valid()) continue;
    CoreLock slot(&u.slot->lock);
    u.slot->rate = samplerate;
  }
  {
    CoreLock r(ratelock);
    samplerate = rate;
  }
  if (rate > 0 && prog.valid()) prog->samplerate = rate;
  if (!booting()) setrt(audio_.effrate());
  rcreq();
  callrate = -1;
  return true;
}

void CorePrcs::setsb(bool on) noexcept {
  const bool bypass = prog.valid() && prog->softwarebypass != 0;
  // The process entry takes the request at the start of its next block, so
  // the cell never changes in the middle of one; no crossfade.
  audio_.sbpost(on || bypass);
}

bool CorePrcs::getsb() noexcept {
  const int8_t req = audio_.sbpending();
  if (req >= 0) return req > 0;
  return standbycell.valid() && standbycell->value() != 0;
}

void CorePrcs::setbp(bool on) noexcept {
  if (!bypasscell.valid()) return;
  const bool bypass = prog.valid() && prog->softwarebypass != 0;
  bypasscell->store(on || bypass ? 1 : 0);
}

void CorePrcs::mtrst(int16_t type, bool force) {
  if (!force && type == cfg.METERTYPE) return;
  const double fs = samplerate;
  auto ms = [fs](double x) { return static_cast<int32_t>(std::trunc(fs * x / 1000.0)); };
  CoreEvfm::Args a;
  a.maxatk = 0;
  a.maxrel = 0;
  a.atksrc = a.relsrc = a.bussrc = a.datksrc = a.drelsrc = CoreStrg("0");
  a.oatksrc = a.orelsrc = a.filttext = a.insrc = CoreStrg("0");
  a.outbal = -1.0;
  a.filtfreq = 0.0;
  a.filtorder = 2;
  a.stereobal = 0.5;
  PairHold hold(*this);
  for (int32_t i = 0; i < static_cast<int32_t>(followers.size()) && i < kFollowers; ++i) {
    if (!followers[static_cast<size_t>(i)].valid()) continue;
    CoreEvfm::Args f = a;
    f.kind = type;
    f.minatk = f.minrel = ms(300);
    f.fs = 1.0;
    f.overshoot = 0.0;
    f.order = 1;
    if (i >= 4) {
      f.kind = 4;
    } else if (type == 2) {
      f.minatk = ms(60);
      f.minrel = ms(30);
    } else if (type == 8) {
      f.minatk = ms(2000);
      f.minrel = 0;
    } else if (type == 33) {
      f.fs = fs;
      f.overshoot = 0.1;
      f.order = 2;
    }
    followers[static_cast<size_t>(i)]->setup(f);
  }
  cfg.METERTYPE = type;
}
