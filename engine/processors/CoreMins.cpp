/*
 * Runs one processor instance through load, preparation, control steps and audio blocks. state_
 * gates the stages: 0 empty, 1 loaded, 2 prepared, 3 (ghost) or 4 once a control step has run.
 * Loading binds variables, reads waves and documents and picks the definition; prepr calls its
 * init and builds the buffers; ctlup turns variable values into parameters; procs gathers samples
 * into work blocks for the process callback. st_ is the state shared with the definition's
 * callbacks. The order is load, prepr, ctlup, procs, and a failed prepr needs a new load.
 */
#include "engine/processors/CoreMins.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/dsp/CoreDls_.h"
#include "engine/dsp/CoreWavr.h"
#include "engine/processors/CoreEmfn.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/PathUtil.h"

namespace {

// Stands for "no value yet". It lies far outside the -1..1 and 0..1 ranges used here, so the first
// comparison after a load or preparation finds a change.
constexpr double kUnseen = 10000000.0;

// Subnormals become 0 because arithmetic on them can be very slow; other values, NaN included,
// pass unchanged.
double flush(double v) noexcept { return std::fpclassify(v) == FP_SUBNORMAL ? 0.0 : v; }

// The product needs 64 bits: 100000 us at 48000 Hz is 4.8e9 before the division gives 4800
// samples. Fractions are cut off, and zero or negative times come back unconverted.
int32_t usToSamples(int32_t us, int32_t rate) noexcept {
  return us > 0 ? static_cast<int32_t>(static_cast<int64_t>(us) * rate / 1000000) : us;
}

// hasDotDot: the path has a ".." component (either separator).
bool hasDotDot(const CoreStrg& p) noexcept {
  const char* s = p.text();
  const size_t n = std::strlen(s);
  for (size_t i = 0; i + 1 < n + 1; ++i) {
    // Dots count only as a whole component: "a/../b" matches at index 2, while "a..b" and "..x" do
    // not.
    const bool start = i == 0 || s[i - 1] == '/' || s[i - 1] == '\\';
    if (start && s[i] == '.' && i + 1 < n && s[i + 1] == '.' && (i + 2 == n || s[i + 2] == '/' || s[i + 2] == '\\'))
      return true;
  }
  return false;
}

}  // namespace

// The constructor arguments are also kept as given in the c-prefixed members, from which clone
// builds an equal instance. Nothing is loaded here, so state-dependent calls do nothing until
// ldprg.
CoreMins::CoreMins(CoreStrg name, CoreHndl<CoreMreg> reg, CoreHndl<CoreMsrc> msrc, CoreHndl<CorePool> pool,
                   CoreHndl<CoreModh> host, EvfArray* evfs, uint8_t subblk, int32_t pushus, int32_t fadeus,
                   int32_t xparam, int32_t holddiv, CoreStrg modfolder, CoreVect<void*>* scopes)
    : cname_(name), reg_(reg), msrc_(msrc), pool_(pool), mhost_(host), evfs_(evfs), csubblk_(subblk),
      cpushus_(pushus), cfadeus_(fadeus), cxparam_(xparam), choldiv_(holddiv), cmodfolder_(modfolder),
      scopes_(scopes), name_(name), modfolder_(modfolder), holddiv_(holddiv) {
  pushus_ = pushus;
  st_.pool = pool;
  st_.msrc = msrc;
  st_.fadeus = fadeus;
  st_.subblk = 0;
  pvars_.resize(32);
  for (uint32_t i = 0; i < 32; ++i) {
    // Variable numbers start at 1, so an instance named eq owns eq1 to eq32, while the mode
    // variable uses the bare name.
    const CoreStrg vn = name_ + CoreStrg(static_cast<int>(i + 1));
    *pvars_.at(i) = CoreHndl<CoreMvar>(new CoreMvar(vn, vn, CoreStrg("-"), -1.0, 1.0, msrc_, name_));
    lastp_[i] = kUnseen;
  }
  modevar_ = CoreHndl<CoreMvar>(new CoreMvar(name_, name_, CoreStrg("-"), -1.0, 1.0, msrc_, name_));
  for (double& v : lasto_) v = kUnseen;
}

// The processor is released while its module is still held, and exceptions are swallowed because a
// destructor must not let them out. The slot record is cleared last and forgets this instance only
// if it is still the registered one.
CoreMins::~CoreMins() {
  if (state_ >= 1) {
    try {
      unprp();
    } catch (...) {
    }
  }
  loaded_ = 0;
  state_ = 0;
  st_.module = nullptr;
  if (regrec_ != nullptr) regrec_->clear(this);
}

// Leaves the old record before entering the new one, so that no earlier record keeps a pointer to
// this instance. A null record just unregisters it.
void CoreMins::setrec(CoreMcur* rec) noexcept {
  if (regrec_ != nullptr) regrec_->clear(this);
  slotrec_ = rec;
  regrec_ = rec;
  if (rec != nullptr) rec->regst(this);
}

// Builds a second instance from the stored constructor arguments and loads it with a copy of the
// same load data. The copy is loaded but not prepared, so the caller still has to run prepr.
CoreHndl<CoreMins> CoreMins::clone(const CoreMins& s, CoreHndl<CoreFsys> fsys) {
  CoreHndl<CoreMins> c(new CoreMins(s.cname_, s.reg_, s.msrc_, s.pool_, s.mhost_, s.evfs_, s.csubblk_, s.cpushus_,
                                    s.cfadeus_, s.cxparam_, s.choldiv_, s.cmodfolder_, s.scopes_));
  // The clone keeps the slot's record; it is registered only when swapped in.
  c->slotrec_ = s.slotrec_;
  // Set without calling regst, so readers still see the old instance. The destructor's clear has
  // no effect on the record if the clone was never swapped in.
  c->regrec_ = s.slotrec_;
  c->ldprg(fsys, s.load_);
  return c;
}

void CoreMins::dropm() {
  st_.module = nullptr;
  module_ = CoreHndl<CoreModl>();
}

// Keeps its own copy of the load data, which clone reads later. The address check skips the
// self-copy when the stored data is loaded again.
void CoreMins::ldprg(CoreHndl<CoreFsys> fsys, const ModLoad& v) {
  if (&v != &load_) load_ = v;
  setup(fsys);
}

// Applies load_ to the instance and leaves it in state 1 with every remembered value reset, so the
// next control step updates the processor in full.
void CoreMins::setup(CoreHndl<CoreFsys> fsys) {
  const ModLoad& v = load_;
  // Must come before def_ and the module are replaced, because the release has to reach the old
  // definition with its old state.
  if (state_ >= 1) unprp();
  loaded_ = 1;
  lastctl_ = 0;
  ghost_ = v.ghost;
  sincepush_ = 0;
  state_ = 1;
  type_ = v.type;
  st_.sidechain = v.sidechain;
  st_.scpass = static_cast<uint8_t>(v.sidechain && v.scpass);
  st_.subblk = csubblk_;
  st_.xparam = cxparam_;
  evfrev_ = v.evfrev;
  dctlus_ = 0;
  for (double& p : lastp_) p = kUnseen;
  for (double& o : lasto_) o = kUnseen;
  lastmode_ = kUnseen;
  // This handle keeps the previous module alive across dropm, so readdoc can take it over when the
  // image is unchanged. Otherwise it goes at the end of setup.
  CoreHndl<CoreModl> kept = module_;
  dropm();
  st_.folder = v.folder;
  for (uint32_t i = 0; i < 48; ++i) *st_.consts.at(i) = v.consts[i];
  for (uint32_t i = 0; i < 32; ++i) param(i).setsr(v.psrc[i], -1.0, 1.0);
  // The text NULL means no mode variable. Without one, prepr builds no crossfader and procs runs
  // the processor on each block.
  modebound_ = v.mode != CoreStrg("NULL");
  if (modebound_) modevar_->setsr(v.mode, -1.0, 1.0);
  for (uint32_t i = 0; i < 4; ++i) {
    oslots_[i] = v.osrc[i].find(CoreStrg("BUS")) >= 0 ? msrc_->find_(v.osrc[i], name_) : CoreHndl<CoreMslt>();
    // EVF numbers are 1-based; a last number at or below 0 feeds the first
    // alone, one below the first feeds the first alone too; numbers beyond
    // the program's modules are skipped.
    const int32_t a = v.evfa[i];
    // With 4 modules present, first 3 and last 5 become 3..4, two entries. First 3 and last 0 give
    // module 3 alone, and a first number below 1 gives none.
    int32_t b = v.evfb[i] <= 0 || v.evfb[i] < a ? a : v.evfb[i];
    uint32_t n = 0;
    const int32_t have = evfs_ != nullptr ? static_cast<int32_t>(evfs_->count()) : 0;
    if (a >= 1) {
      b = std::min(b, have);
      if (b >= a) n = static_cast<uint32_t>(b - a + 1);
    }
    // The targets are raw pointers, so the modules in evfs_ must outlive this list. The matching
    // evfdue_ entry holds samples not yet reported to that target.
    evfl_[i].resize(n);
    evfdue_[i].resize(n);
    for (uint32_t k = 0; k < n; ++k) {
      *evfl_[i].at(k) = evfs_->at(static_cast<uint32_t>(a - 1) + k).get();
      *evfdue_[i].at(k) = 0;
    }
    *st_.outs.at(i) = kUnseen;
  }
  const uint32_t ns = scopes_ != nullptr ? scopes_->count() : 0;
  st_.cells.resize(ns);
  for (uint32_t i = 0; i < ns; ++i) *st_.cells.at(i) = *scopes_->at(i);
  def_ = reg_->def(reg_->find(v.fun));
  pname_ = def_->name;
  for (uint32_t i = 0; i < 24; ++i)
    if (v.waves[i].size() > 0) readwave(fsys, i, v.waves[i]);
  for (uint32_t i = 0; i < 10; ++i)
    if (v.docs[i].size() > 0) readdoc(fsys, i, v.docs[i], kept);
  for (uint32_t i = 0; i < 24; ++i) *st_.texts.at(i) = v.ctexts[i];
  st_.rview();
  // Set after the documents, since reading them is what chooses module_; it stays null when no
  // module was loaded.
  st_.module = module_.get();
}

// Fills wave element i with the file at the program's rate: 48000 frames at a ratio of 0.5 become
// 24000 values. A refused path, a missing file and an exception all end in the same empty element.
void CoreMins::readwave(const CoreHndl<CoreFsys>& fsys, uint32_t i, const CoreStrg& path) {
  CoreVect<double>& w = *st_.waves.at(i);
  bool ok = false;
  if (!hasDotDot(path) && fsys.valid()) {
    try {
      CoreWavr r(pool_, fsys);
      r.open(path, false);
      if (r.isopen() && r.found()) {
        const double ratio = r.ratio() > 0.0 ? r.ratio() : 1.0;
        const double n = std::floor(static_cast<double>(r.framesleft()) * ratio);
        // At least one frame is needed for w.at(0) to exist, and the upper bound keeps the casts
        // to 32-bit integers in range.
        if (n >= 1.0 && n < 2.0e9) {
          w.resize(static_cast<uint32_t>(n));
          r.read(static_cast<int32_t>(n), w.at(0), w.at(0));
          ok = true;
        }
      }
      r.close();
    } catch (...) {
      ok = false;
    }
  }
  if (!ok) {
    // A wave that does not open empties its element; loading goes on.
    w.clear();
    logmsg(name_ + CoreStrg(": wave file not read: ") + path, 0, 1);
  }
}

// Copies the file into document i and, for a library document, also chooses the module. The
// previous module is passed in so that an unchanged image need not be loaded again.
void CoreMins::readdoc(const CoreHndl<CoreFsys>& fsys, uint32_t i, const CoreStrg& path,
                       const CoreHndl<CoreModl>& kept) {
  // Paths with a ".." component are refused as not found.
  if (hasDotDot(path) || !fsys.valid()) return;
  const bool lib = fileext(path) == CoreStrg(".DLL");
  uint8_t existed = 0;
  const int32_t id = fsys->regit(existed, path, false, true, true, false);
  fsys->loadi(id, true, CoreStrg("0"));
  bool found = false;
  uint8_t* bytes = nullptr;
  const int32_t n = fsys->inmem(id) ? fsys->datap(id, bytes) : 0;
  if (fsys->inmem(id) && n >= 0) {
    // Read by the item's size: n bytes followed by two zeros.
    CoreSema& l = *st_.locks.at(i);
    // doctx takes the same lock, so a reader on another thread sees either the old document or the
    // complete new one.
    l.acqre();
    CoreVect<uint8_t>& d = *st_.docs.at(i);
    d.resize(static_cast<uint32_t>(n) + 2);
    if (n > 0) std::memcpy(d.at(0), bytes, static_cast<size_t>(n));
    l.relse();
    found = true;
  }
  // Other documents are finished once their bytes are copied; only library documents go on to
  // choose a module.
  if (!lib) return;
  // A module image held in memory runs only when it was unpacked from a
  // container read from disk inside a trusted folder; a kept module of the
  // same image is reused. Any other image (a loose file, a chunk, a
  // container from bytes or from elsewhere) is never run: the module then
  // loads only from the configured module-library folder, by absolute path,
  // as stem + "x64.so".
  if (found && n > 0 && fsys->trusted(id)) {
    const CoreDllb* keptlib = kept.valid() ? kept->library().get() : nullptr;
    if (keptlib != nullptr && keptlib->sameb(bytes, n)) {
      module_ = kept;
    } else {
      CoreHndl<CoreModl> m(new CoreModl(bytes, n, mhost_, true));
      module_ = m;
    }
  } else if (modfolder_.size() > 0) {
    CoreStrg dir = modfolder_;
    if (dir.text()[dir.size() - 1] != '/') dir += CoreStrg("/");
    // A folder /opt/mods and a document fx/gain.dll give /opt/mods/gainx64.so; the document's own
    // folder plays no part.
    const CoreStrg so = dir + filename(path, true) + CoreStrg("x64.so");
    const auto* keptdisk = kept.valid() ? dynamic_cast<const CoreDls_*>(kept->library().get()) : nullptr;
    if (keptdisk != nullptr && keptdisk->samef(so)) {
      module_ = kept;
      found = true;
    } else {
      auto* disk = new CoreDls_();
      CoreHndl<CoreDllb> dl(disk);
      if (disk->load(so)) {
        CoreHndl<CoreModl> m(new CoreModl());
        m->attach(dl);
        module_ = m;
        found = true;
      } else {
        logmsg(name_ + CoreStrg(": module library not loaded: ") + so, 0, 1);
      }
    }
  }
  if (!found) return;
  // The other platforms' images travel with the program as documents.
  static const char* const kOther[] = {"macx86", "macx64", "x86", "maca64"};
  // Each image is looked up below the document's path, as in gain.dll/macx64. The returned ids are
  // not checked.
  for (const char* o : kOther) {
    uint8_t ex = 0;
    const int32_t oid = fsys->regit(ex, pathjoin(path, CoreStrg(o)), false, true, true, false);
    fsys->loadi(oid, true, CoreStrg("0"));
  }
}

void CoreMins::fail(const char* why) {
  logmsg(name_ + CoreStrg(": processor ") + pname_ + CoreStrg(" not prepared (") + CoreStrg(why) + CoreStrg(")"), 0,
         1);
}

// Releases any earlier preparation, runs the definition's init, then sizes the buffers from what
// init wrote into st_. Returns the latency in samples, and also 0 for a ghost without force, an
// unloaded instance or a failure, so 0 alone does not prove success.
int32_t CoreMins::prepr(int32_t rate, int32_t block, CoreHndl<CoreFsys> fsys, uint8_t force) {
  if (ghost_ && !force) return 0;
  st_.latency = 0;
  if (state_ == 0) return 0;
  unprp();
  if (!loaded_) return 0;
  st_.rate = rate;
  // Needs the new rate, which turns the control and push periods into samples.
  timrs();
  st_.block = block;
  const CoreMdef* d = def_.get();
  bool inited = false;
  const char* why = nullptr;
  try {
    stdly_ = CoreHndl<CoreDlym>(new CoreDlym(pool_, 2));
    st_.dline = stdly_.get();
    st_.host = fsys;
    st_.wlen = 0;
    st_.subblk_on = 0;
    st_.frames = 0;
    // Set before the call, so the failure path also releases when init itself throws halfway.
    inited = true;
    st_.latency = d->init(&st_);
    st_.host = CoreHndl<CoreFsys>();
    // A frame count below 1 counts as 1, so a processor that leaves it out
    // runs (a deliberate departure, listed in CoreMreg.h).
    if (st_.frames < 1) st_.frames = 1;
    // Sub-blocks need both the processor's request and the instance's permission. With them,
    // frames 64 and wlen 512 give a work length of 512; without them it is 64.
    st_.subblk_on = static_cast<uint8_t>(st_.subblk_on && st_.subblk);
    st_.wlen = st_.subblk_on ? std::max(st_.frames, st_.wlen) : st_.frames;
    if (st_.latency < 0) {
      why = "init failed";
    } else {
      state_ = 2;
      workb_ = CoreHndl<CoreAbuf>(new CoreAbuf(pool_, st_.wlen, 6));
      outb_ = CoreHndl<CoreAbuf>(new CoreAbuf(pool_, st_.wlen, 2));
      // The dry copy in work channels 2 and 3 is gathered with the block, so
      // it is aligned with the processor's own delay: the reported latency
      // less the fixed-mode gather delay.
      drydly_ = CoreHndl<CoreDlym>(new CoreDlym(pool_, 2));
      drydly_->setdl(std::max(0, st_.latency - (st_.subblk_on ? 0 : st_.frames - 1)));
      drydly_->clear();
      typedly_ = CoreHndl<CoreDlym>(new CoreDlym(pool_, 1));
      typedly_->setdl(st_.latency);
      typedly_->clear();
      scdly_ = CoreHndl<CoreDlym>();
      if (st_.scpass) {
        scdly_ = CoreHndl<CoreDlym>(new CoreDlym(pool_, 2));
        scdly_->setdl(st_.latency);
        scdly_->clear();
      }
      lmod_ = CoreHndl<CoreLmod>();
      moncmd_ = 0;
      if (modebound_) {
        // The dry signal is aligned with the instance's whole delay: the
        // processor's latency plus the fixed-mode gather delay.
        const int32_t total = st_.latency + (st_.subblk_on ? 0 : st_.frames - 1);
        lmod_ = CoreHndl<CoreLmod>(new CoreLmod());
        lmod_->setup(pool_, total, usToSamples(st_.fadeus, rate), 0, name_, std::max(block, st_.wlen));
        lmod_->cmmnd(0);
        lmod_->prepr(total);
      }
      // These pointers belong to workb_, so they must be taken again whenever the buffer is
      // rebuilt. wpos_ restarts with them, which drops a partly gathered block.
      for (int16_t c = 0; c < 6; ++c) st_.work[c] = workb_->chanl(c);
      wpos_ = 0;
      holding_ = 0;
      holdcount_ = 0;
      for (double& p : lastp_) p = kUnseen;
      for (double& o : lasto_) o = kUnseen;
      lastmode_ = kUnseen;
      prepared_ = 1;
      return st_.latency;
    }
  } catch (...) {
    why = "exception while preparing";
  }
  st_.host = CoreHndl<CoreFsys>();
  // One failure path, a deliberate departure from "no callback after a
  // failed init" (CoreMreg.h lists them): release once (it frees whatever
  // init built before failing), log one line, and leave the instance out of
  // processing until it is loaded again.
  if (inited) {
    try {
      d->release(&st_, d);
    } catch (...) {
    }
  }
  fail(why);
  st_.latency = 0;
  st_.rate = 0;
  // With loaded_ at 0, a later prepr returns before init; only another load sets it again.
  loaded_ = 0;
  prepared_ = 0;
  state_ = 1;
  return 0;
}

// One control step: publishes the meters, maps the variables to parameters and calls update if
// something changed. It also lifts state_ to 3 or 4, without which procs does nothing.
void CoreMins::ctlup(double ctlval, uint8_t force, uint8_t flag, int32_t value) noexcept {
  if (ghost_ && !force) return;
  if (state_ < 2) return;
  if (holding_) {
    // While the processor is held, only some steps go through: with holddiv_ 4 the first passes,
    // three return here, and the next passes.
    if (--holdcount_ > 0) return;
    holdcount_ = holddiv_;
  }
  st_.ctlval = ctlval;
  const CoreMdef* d = def_.get();
  // Runs while the previous step's value was 0 or less, so on the first step after a load. Once a
  // positive value is stored it stays off until a step brings 0 or less again.
  if (lastctl_ <= 0 && d->hasext && d->preupd != nullptr) d->preupd(&st_, flag, d, value);
  lastctl_ = value;
  state_ = ghost_ ? 3 : 4;
  if (!holding_ || holddiv_ == 0) pusho();
  bool changed = false;
  for (uint32_t i = 0; i < 32; ++i) {
    // Variables run from -1 to 1 and parameters from 0 to 1: -1 gives 0, 0 gives 0.5 and 1 gives
    // 1.
    const double p = flush((param(i).value() + 1.0) * 0.5);
    *st_.params.at(i) = p;
    // Written as a negated equality so that NaN, which equals nothing, counts as a change.
    if (!(p == lastp_[i])) changed = true;
    lastp_[i] = p;
  }
  if (modebound_) {
    const double m = modevar_->value();
    modeval_ = m;
    if (!(m == lastmode_)) {
      lastmode_ = m;
      const double dd = flush((m + 1.0) * 0.5);
      // The threshold is the middle of the range: a mode value of -0.2 maps to 0.4 and commands 0,
      // while 0 maps to 0.5 and commands 10. procs hands the command to the crossfader.
      moncmd_ = dd < 0.5 ? 0 : 10;
      changed = true;
    }
  }
  if (changed && st_.frames > 0) d->update(&st_, d, 0.5, 1);
}

void CoreMins::clrdl() noexcept {
  // Handles not built yet, such as scdly_ without side-chain pass-through, are null and skipped.
  for (CoreDlym* d : {drydly_.get(), typedly_.get(), stdly_.get(), scdly_.get()})
    if (d != nullptr) d->clear();
}

// Publishes the meter outputs to the bus slots and the EVF inputs. The sample count is taken and
// zeroed before the meter call, so a pass in which the meter reports nothing drops its samples.
void CoreMins::pusho() noexcept {
  const CoreMdef* d = def_.get();
  const int32_t n = sincepush_;
  sincepush_ = 0;
  if (!d->meter(&st_, d)) return;
  for (uint32_t i = 0; i < 4; ++i) {
    const double o = *st_.outs.at(i);
    if (!(o == lasto_[i]) && oslots_[i].valid()) {
      lasto_[i] = o;
      // Outputs of 0..1 go back to the variables' -1..1 range, so 0.75 is stored as 0.5. Unchanged
      // outputs are not stored again.
      oslots_[i]->value.store(flush(2.0 * flush(o) - 1.0), std::memory_order_relaxed);
    }
    const uint32_t m = evfl_[i].count();
    if (m == 0) continue;
    const double v = evfrev_ ? 1.0 - o : o;
    for (uint32_t k = 0; k < m; ++k) {
      EvfInput* e = *evfl_[i].at(k);
      // One push per sample processed since the last publish, so the input sees the output as a
      // steady signal at the sample rate.
      for (int32_t s = 0; s < n; ++s) e->push_(v, 0, 0);
      int32_t& due = *evfdue_[i].at(k);
      due += n;
      CoreMbox& box = e->pending();
      // Does not wait for a busy mailbox: the samples stay in due and join the next publish, so a
      // missed 64 and a new 64 are added as 128. The target is woken only once the count was
      // handed over.
      if (due > 0 && box.valueLock().tryac()) {
        box.raw() += due;
        due = 0;
        box.valueLock().relse();
        e->wake();
      }
    }
  }
}

// Type 1 keeps only the processed left channel and type 2 only the right; the other channel gets
// its own input back through typedly_. That delay moves once per call, so samples must come in
// order, each once.
void CoreMins::writeback(double* left, double* right, int32_t j, double lo, double ro) noexcept {
  if (type_ == 1) {
    left[j] = lo;
    right[j] = typedly_->tick_(0, right[j]);
  } else if (type_ == 2) {
    left[j] = typedly_->tick_(0, left[j]);
    right[j] = ro;
  } else {
    left[j] = lo;
    right[j] = ro;
  }
}

// Fills the work channels and runs process whenever a block is ready, writing results over the
// input. Channels 2 and 3 carry the side chain if there is one, otherwise the delayed dry signal.
// In fixed mode wpos_ carries a partial block into the next call.
void CoreMins::gather(double* left, double* right, int32_t count, const double* scl, const double* scr,
                      bool sc) noexcept {
  const CoreMdef* d = def_.get();
  double** w = st_.work;
  double* o0 = outb_->chanl(0);
  double* o1 = outb_->chanl(1);
  CoreDlym& dry = *drydly_;
  const bool sub = st_.subblk_on != 0;
  int32_t p = wpos_;
  for (int32_t s = 0; s < count; ++s) {
    w[0][p] = left[s];
    w[1][p] = right[s];
    if (sc) {
      w[2][p] = scl[s];
      w[3][p] = scr[s];
    } else {
      w[2][p] = dry.tick_(0, left[s]);
      w[3][p] = dry.tick_(1, right[s]);
    }
    ++p;
    if (!sub) {
      // Fixed mode answers from the last finished block. With 4 frames, the fourth sample
      // completes the block and gets its first result, so the gather delay is 3 samples.
      if (p >= st_.frames) {
        d->process(&st_, w, st_.frames, d);
        p = 0;
        std::memcpy(o0, w[0], sizeof(double) * static_cast<size_t>(st_.frames));
        std::memcpy(o1, w[1], sizeof(double) * static_cast<size_t>(st_.frames));
      }
      writeback(left, right, s, o0[p], o1[p]);
    } else if (p >= st_.wlen || s == count - 1) {
      // Sub-block mode also runs on the rest at the end of the call, so it adds no gather delay.
      // With wlen 64 and 100 samples it processes 64 from index 0 and 36 from index 64.
      d->process(&st_, w, p, d);
      const int32_t first = s - p + 1;
      for (int32_t k = 0; k < p; ++k) writeback(left, right, first + k, w[0][k], w[1][k]);
      p = 0;
    }
  }
  wpos_ = p;
}

// Processes one block in place; without a finished control step the audio passes unchanged.
// nocount leaves the block out of the sample count that pusho reports.
void CoreMins::procs(double* left, double* right, int32_t count, double* scl, double* scr, uint8_t force,
                     uint8_t nocount) noexcept {
  // A ghost reaches only state 3 and needs force here as well as in prepr and ctlup.
  if (!(state_ == 4 || (state_ == 3 && force))) return;
  if (count <= 0) return;
  if (!nocount) sincepush_ += count;
  bool run = true;
  if (modebound_) {
    if (lmod_->cmmnd(moncmd_)) lmod_->prepr(st_.latency + (st_.subblk_on ? 0 : st_.frames - 1));
    run = lmod_->captr(left, right, count);
  }
  const bool sc = st_.sidechain && scl != nullptr && scr != nullptr;
  if (run) {
    gather(left, right, count, scl, scr, sc);
    // With a push period of 0 or less processing never publishes.
    if (push_ > 0) {
      if (pushcount_ < 1) {
        pusho();
        pushcount_ = push_;
      }
      --pushcount_;
    }
  }
  // ctlup reads this to thin out its steps while the crossfader keeps the processor from running.
  holding_ = !run;
  // Comes after gather, which has to read the side chain undelayed, and runs on held blocks too so
  // the delay line stays in step.
  if (st_.scpass && sc) {
    for (int32_t s = 0; s < count; ++s) scdly_->tickst(scl[s], scr[s]);
  }
  if (modebound_) {
    // From the wait on: the wait feeds the dry delay (the output passes
    // unchanged), so the fade starts on the aligned dry signal.
    const int32_t ls = lmod_->state();
    if (ls >= CoreLmod::kWait && ls <= CoreLmod::kChange) {
      double* const outs[2] = {left, right};
      lmod_->xfadd(outs, count);
    }
  }
}

void CoreMins::unprp() {
  // prepared_ makes the release happen once per successful preparation; prepr's failure path
  // clears it after releasing by itself.
  if (state_ >= 2 && loaded_ && prepared_) {
    const CoreMdef* d = def_.get();
    if (d->hasext && d->getobj != nullptr) {
      // Only the chain runner has worker hooks: its worker is told to give
      // up a pass that waits, so the release below returns promptly.
      if (void* w = d->getobj(&st_)) static_cast<CoreEmfn*>(w)->reset();
    }
    d->release(&st_, d);
    st_.rate = 0;
    prepared_ = 0;
  }
  if (state_ >= 2) state_ = 1;
}

// Goes back to state 0, where prepr and ctlup return at once until the next ldprg.
void CoreMins::unlod() {
  if (state_ >= 1) unprp();
  loaded_ = 0;
  state_ = 0;
}

// Sets up direct processing: the control period in microseconds and the buffer prcfl works in. It
// must follow the load, because setup resets the period to 0.
void CoreMins::setbk(int32_t ctlus, int32_t frames) {
  dctlus_ = ctlus;
  timrs();
  st_.block = std::max(st_.block, frames);
  directb_ = CoreHndl<CoreAbuf>(new CoreAbuf(pool_, std::max(st_.block, 1), 2));
}

void CoreMins::timrs() noexcept {
  dctl_ = usToSamples(dctlus_, st_.rate);
  // A zero count makes the next direct call begin with a control step, which procs needs before it
  // processes.
  dcount_ = 0;
  if (pushus_ > 0) {
    pushcount_ = 0;
    push_ = usToSamples(pushus_, st_.rate);
  }
}

// Direct processing without an outer control loop: walks the block in steps of the processor's
// frame count and runs a control step when the counter is used up. With steps of 64 and dctl_ 480,
// that is before every eighth piece, 512 samples apart.
void CoreMins::prcrt(double* inl, double* inr, double* scl, double* scr, int32_t count) noexcept {
  const int32_t step = std::max(st_.frames, 1);
  for (int32_t at = 0; at < count; at += step) {
    const int32_t n = std::min(step, count - at);
    dcount_ -= step;
    if (dcount_ < 1) {
      ctlup(0.0, 0, 0, 0);
      dcount_ = dctl_;
    }
    procs(inl + at, inr + at, n, scl ? scl + at : nullptr, scr ? scr + at : nullptr, 0, 0);
  }
}

void CoreMins::prcfl(const float* inl, const float* inr, float* outl, float* outr, int32_t count) noexcept {
  // Without an earlier setbk there is no buffer, and the output arrays are left unwritten.
  if (!directb_.valid()) return;
  const int32_t cap = directb_->samples();
  // Kept at 1 or more, since a step of 0 would never end the loop below.
  const int32_t step = std::max(std::min(st_.frames, cap), 1);
  double* l = directb_->chanl(0);
  double* r = directb_->chanl(1);
  // Calls longer than the buffer are walked in pieces of at most its size.
  for (int32_t at = 0; at < count; at += step) {
    const int32_t n = std::min(step, count - at);
    dcount_ -= step;
    if (dcount_ < 1) {
      ctlup(0.0, 0, 0, 0);
      dcount_ = dctl_;
    }
    for (int32_t k = 0; k < n; ++k) {
      l[k] = inl[at + k];
      r[k] = inr[at + k];
    }
    procs(l, r, n, l, r, 0, 0);
    for (int32_t k = 0; k < n; ++k) {
      outl[at + k] = static_cast<float>(l[k]);
      outr[at + k] = static_cast<float>(r[k]);
    }
  }
}

// Lists the parameter values separated by semicolons, as in 0.5;-0.25; with the unused ones at the
// end left out. An unloaded instance gives an empty text.
CoreStrg CoreMins::prmtx() const {
  CoreStrg out("");
  if (!loaded_) return out;
  int32_t last = -1;
  // Only the last variable in use matters: one set to OFF before it is still written, so each
  // value keeps its position.
  for (uint32_t i = 0; i < 32; ++i)
    if ((*pvars_.at(i))->text_() != CoreStrg("OFF")) last = static_cast<int32_t>(i);
  for (int32_t i = 0; i <= last; ++i) {
    const CoreMvar& v = **pvars_.at(static_cast<uint32_t>(i));
    const double x = flush(v.peek());
    char buf[64];
    std::snprintf(buf, sizeof buf, "%G", x);
    // The C locale setting can make snprintf write a decimal comma, which would make the text
    // depend on the machine.
    for (char* c = buf; *c; ++c)
      if (*c == ',') *c = '.';
    out += CoreStrg(buf) + CoreStrg(";");
  }
  return out;
}

// Copies the document out under its lock, so the result stays valid when the document is loaded
// again. An index above 9 or an empty document gives an empty text.
CoreStrg CoreMins::doctx(uint32_t index) {
  if (index > 9) return CoreStrg("");
  CoreSema& l = *st_.locks.at(index);
  l.acqre();
  CoreStrg out("");
  try {
    const CoreVect<uint8_t>& d = *st_.docs.at(index);
    if (d.count() > 0) {
      const uint8_t* b = d.at(0);
      // The text ends at the first zero byte and the search stops at the stored size, so binary
      // documents come out cut short.
      const uint32_t n = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(b), d.count()));
      std::string tmp(reinterpret_cast<const char*>(b), n);
      out = CoreStrg(tmp.c_str());
    }
  } catch (...) {
    // The lock is taken by hand, so it must be given back before the exception goes on, or later
    // readers would wait forever.
    l.relse();
    throw;
  }
  l.relse();
  return out;
}
