/*
 * Runs a chain of up to twelve possible program instances over audio in place, and rewrites their
 * constants or documents from numbered transforms while the sound plays. A transform write only
 * raises a change counter; the members must then be prepared again, which a worker thread does
 * once the monitoring crossfader has gone over to the dry signal. The control step compares the
 * counter with the count last prepared and steers the crossfader through one atomic command that
 * the audio path picks up. The chain must be built before transforms are added, and audio passes
 * through untouched until monitoring is set up.
 */
#include "engine/processors/CoreEmfn.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/documents/CoreFsys.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"

namespace {

// items: the ';'-separated pieces of a text (an empty text gives none).
std::vector<std::string> items(const CoreStrg& text) {
  // "3;5;" gives two pieces, while "3;;5" keeps the empty middle one, which later reads as number
  // 0.
  std::vector<std::string> out;
  const std::string s(text.text());
  if (s.empty()) return out;
  size_t at = 0;
  for (;;) {
    const size_t e = s.find(';', at);
    out.push_back(s.substr(at, e == std::string::npos ? std::string::npos : e - at));
    if (e == std::string::npos) break;
    at = e + 1;
  }
  // A list closed by ';' has no empty last item.
  if (out.size() > 1 && out.back().empty()) out.pop_back();
  return out;
}

// toint: the leading integer of a text (0 when there is none), saturated.
int32_t toint(const std::string& s) {
  errno = 0;
  // "12abc" gives 12 and "3000000000" gives 2147483647.
  const long long v = std::strtoll(s.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// instance: the program's instance n (1..12) as the master's handle table
// names it; null when the number or the cell is empty.
CoreHndl<CoreMins>* instance(const CoreMstb& s, int32_t n) {
  // Numbers start at 1, so instance 1 is cell 0; each cell holds the address of a handle as a
  // plain integer.
  if (n < 1 || n > 12) return nullptr;
  auto* h = reinterpret_cast<CoreHndl<CoreMins>*>(static_cast<uintptr_t>(s.hcells[n - 1]));
  return h != nullptr && h->valid() ? h : nullptr;
}

// leadsTo: instance m is the master `target`, or is a chain runner whose
// chain reaches it (which would prepare and run the master inside itself).
bool leadsTo(CoreMins& m, const CoreMstb* target, int depth) {
  if (&m.stb() == target) return true;
  // The depth bound ends the recursion when runners name each other in a circle that does not
  // contain the target.
  if (depth > 12 || !(m.procname() == CoreStrg("basicmaster"))) return false;
  const CoreStrg& text = *m.stb().texts.at(0);
  for (const std::string& it : items(text)) {
    CoreHndl<CoreMins>* h = instance(m.stb(), toint(it));
    if (h != nullptr && leadsTo(**h, target, depth + 1)) return true;
  }
  return false;
}

}  // namespace

CoreEmfn::CoreEmfn() : cell_(new CoreMrcl()) {}

// Quit is set before the wake, so the woken thread sees it and leaves its loop rather than
// starting another wait.
CoreEmfn::~CoreEmfn() {
  thread_.quit();
  wake_.set();
  thread_.stop();
}

CoreHndl<CoreMins> CoreEmfn::member(int32_t i) {
  if (i < 0 || i >= members()) return CoreHndl<CoreMins>();
  // A derived worker may swap live members under this lock, so the handle is read under it too.
  CoreLock g(chainlk_);
  return chain_[static_cast<size_t>(i)];
}

// The thread starts after the chain is built, so it cannot meet a half-filled one. The last two
// arguments have no effect here.
int32_t CoreEmfn::setup(const CoreStrg& chain, CoreMstb* master, bool locking, bool nopreload, int32_t, int32_t) {
  const int32_t l = setbase(chain, master, locking, nopreload);
  thread_.start();
  return l;
}

// Shared by the synchronous and the asynchronous setup, which each start their own thread
// afterwards. The master, its rate and the file system must be in place before build, which
// prepares every member with them. Counter and cell both start at 0, meaning nothing awaits
// preparation.
int32_t CoreEmfn::setbase(const CoreStrg& chain, CoreMstb* master, bool locking, bool nopreload) {
  ms_ = master;
  nopreload_ = nopreload ? 1 : 0;
  changes_.store(0);
  cell_->put(0);
  fsys_ = master->host;
  folder_ = master->folder;
  const int32_t l = build(chain);
  locking_ = locking ? 1 : 0;
  return l;
}

// Skipped items leave no gap: from "3;0;5" instance 5 becomes the second member, and transform
// targets count these positions, not those in the text. The result is the sum of what the members'
// preparations return.
int32_t CoreEmfn::build(const CoreStrg& chain) {
  int32_t total = 0;
  for (const std::string& it : items(chain)) {
    const int32_t n = toint(it);
    CoreHndl<CoreMins>* h = instance(*ms_, n);
    if (h == nullptr) {
      logmsg(CoreStrg("basicmaster: chain item skipped (no instance 1..12): ") + CoreStrg(it.c_str()), 0, 1);
      continue;
    }
    if (leadsTo(**h, ms_, 0)) {
      logmsg(CoreStrg("basicmaster: chain item skipped (leads back to the master): ") + CoreStrg(it.c_str()), 0, 1);
      continue;
    }
    chain_.push_back(*h);
    total += (*h)->prepr(ms_->rate, ms_->block, fsys_, 1);
  }
  return total;
}

void CoreEmfn::prepall() {
  for (CoreHndl<CoreMins>& m : chain_) m->prepr(ms_->rate, ms_->block, fsys_, 1);
}

int32_t CoreEmfn::load(const CoreStrg& name) {
  if (!fsys_.valid()) return -1;
  std::string n(name.text());
  // Separators are unified before the confinement check, so the check and the lookup see the same
  // name.
  std::replace(n.begin(), n.end(), '\\', '/');
  const CoreStrg nm(n.c_str());
  if (!CoreFsys::confined(nm)) {
    logmsg(CoreStrg("basicmaster: document name refused: ") + name, 0, 1);
    return -1;
  }
  std::string f(folder_.text());
  std::replace(f.begin(), f.end(), '\\', '/');
  uint8_t existed = 0;
  const int32_t id = fsys_->regit(existed, CoreStrg(f.c_str()) + nm, false, true, true, false);
  if (id < 0) return -1;
  fsys_->loadi(id, true, CoreStrg("0"));
  return fsys_->inmem(id) ? id : -1;
}

void CoreEmfn::addxf(int32_t kind, int32_t target, const CoreStrg& list, const CoreStrg& slot,
                     const CoreStrg& mode) {
  if (transforms() >= kMaxTransforms) return;
  CoreMxfr x;
  x.kind = kind == CoreMxfr::kDocument ? CoreMxfr::kDocument : CoreMxfr::kNumber;
  // Target and slot are given from 1; a text without a number becomes slot -1 and makes the
  // transform unusable.
  x.target = target - 1;
  x.slot = toint(slot.text()) - 1;
  x.mode = toint(mode.text());
  const std::vector<std::string> parts = items(list);
  if (x.kind == CoreMxfr::kNumber) {
    // The text "0" is the empty table.
    if (!(list == CoreStrg("0")))
      for (const std::string& p : parts) x.table.push_back(std::strtod(p.c_str(), nullptr));
  } else {
    x.mode = 0;
    for (const std::string& p : parts) x.docs.emplace_back(p.c_str());
    // The first document counts as already in the member, so picking it writes nothing unless
    // forced.
    if (!x.docs.empty()) x.current = x.docs.front();
    if (!nopreload_)
      for (const CoreStrg& d : x.docs) load(d);
  }
  const int32_t slots = x.kind == CoreMxfr::kNumber ? static_cast<int32_t>(CoreMstb::kConsts)
                                                    : static_cast<int32_t>(CoreMstb::kDocs);
  // An unusable transform is still stored, so the indexes of later ones do not shift.
  x.usable = x.target >= 0 && x.target < members() && x.slot >= 0 && x.slot < slots;
  if (!x.usable) logmsg(CoreStrg("basicmaster: transform target or slot outside the chain, skipped"), 0, 1);
  xf_.push_back(std::move(x));
}

// Returns true only when something was written. The remembered pick belongs to the transform, not
// to the target, so a fresh copy of a member needs force to receive a pick that has not changed.
bool CoreEmfn::xfapp(int32_t i, CoreMins& target, bool force) {
  if (i < 0 || i >= transforms()) return false;
  CoreMxfr& x = xf_[static_cast<size_t>(i)];
  if (!x.usable) return false;
  if (x.kind == CoreMxfr::kNumber) {
    const double p = x.pickn(x.value);
    if (p == x.last && !force) return false;
    x.last = p;
    *target.stb().consts.at(static_cast<uint32_t>(x.slot)) = p;
    return true;
  }
  const int32_t k = x.pickd(x.value);
  if (k < 0) return false;
  const CoreStrg& d = x.docs[static_cast<size_t>(k)];
  if (d == x.current && !force) return false;
  const int32_t id = load(d);
  uint8_t* bytes = nullptr;
  const int32_t size = id >= 0 ? fsys_->datap(id, bytes) : -1;
  if (id < 0 || size < 0) {
    // The member keeps its document; the next application tries again.
    logmsg(CoreStrg("basicmaster: transform document not loaded: ") + d, 0, 1);
    return false;
  }
  // Set only after a successful load, so a failed document still differs and is retried.
  x.current = d;
  CoreSema& l = *target.stb().locks.at(static_cast<uint32_t>(x.slot));
  // The load is done by now; the slot's lock covers just the resize, the copy and the view
  // refresh.
  CoreLock g(l);
  CoreVect<uint8_t>& doc = *target.stb().docs.at(static_cast<uint32_t>(x.slot));
  doc.resize(static_cast<uint32_t>(size) + 2);
  if (size > 0) std::memcpy(doc.at(0), bytes, static_cast<size_t>(size));
  target.stb().rview();
  return true;
}

// The test of xfapp without the write, letting a caller decide whether a member needs copying at
// all.
bool CoreEmfn::xfchg(int32_t i) const {
  if (i < 0 || i >= transforms()) return false;
  const CoreMxfr& x = xf_[static_cast<size_t>(i)];
  if (!x.usable) return false;
  if (x.kind == CoreMxfr::kNumber) return !(x.pickn(x.value) == x.last);
  const int32_t k = x.pickd(x.value);
  return k >= 0 && !(x.docs[static_cast<size_t>(k)] == x.current);
}

void CoreEmfn::monit(bool monitoring, int32_t latency) {
  monitoring_ = monitoring ? 1 : 0;
  latency_ = std::max(latency, 0);
  lmod_ = CoreHndl<CoreLmod>(new CoreLmod());
  lmod_->setup(ms_->pool, latency_, samples(ms_->fadeus, ms_->rate), 0, CoreStrg("basicmaster"), maxblock_);
  moncmd_.store(0);
  lmod_->cmmnd(0);
  lmod_->prepr(latency_);
}

void CoreEmfn::spltr(CoreHndl<CoreMsbl> s) noexcept { splitter_ = s; }

void CoreEmfn::setxv(int32_t i, double v) noexcept {
  if (i >= 0 && i < transforms()) xf_[static_cast<size_t>(i)].value = v;
}

void CoreEmfn::apply(uint8_t flag) {
  // Without the lock, the pass gives way while the worker has a preparation pending; the values
  // stay stored for a later call.
  const bool lock = locking_ && flag;
  if (lock)
    chainlk_.acqre();
  else if (pending_.load())
    return;
  bool wrote = false;
  for (int32_t i = 0; i < transforms(); ++i) {
    const CoreMxfr& x = xf_[static_cast<size_t>(i)];
    if (x.usable && xfapp(i, *chain_[static_cast<size_t>(x.target)], false)) wrote = true;
  }
  // One pass counts as one change, however many transforms wrote.
  if (wrote) changes_.fetch_add(1);
  if (lock) chainlk_.relse();
}

void CoreEmfn::ctlup(uint8_t flag) {
  if (pending_.load() && !flag && !locking_) return;
  // The flagged pass prepares members itself, so it always keeps the worker
  // thread out.
  const bool lock = locking_ || flag;
  if (lock) chainlk_.acqre();
  if (!pending_.load())
    for (CoreHndl<CoreMins>& m : chain_) m->ctlup(ms_->ctlval, 1, 0, 0);
  // With 3 changes and 2 prepared, the dry signal is requested; once the crossfader holds it, the
  // worker is woken. It stores 3, and the next control step finds them equal and sends 0.
  if (cell_->get() == changes_.load()) {
    moncmd_.store(0);
  } else {
    moncmd_.store(CoreLmod::kDry);
    if (lmod_.valid() && lmod_->state() == CoreLmod::kMonitor && !pending_.load()) {
      pending_.store(1);
      wake_.set();
    }
  }
  if (flag) {
    // Flag 0 keeps apply from taking the chain lock, which is already held here.
    apply(0);
    prepall();
    cell_->put(changes_.load());
  }
  if (lock) chainlk_.relse();
}

void CoreEmfn::run() {
  while (!thread_.quitting()) {
    wake_.reset();
    // A signal starts a new wait: the members are prepared after a quiet
    // period, so a burst of changes costs one preparation.
    if (wake_.wait(100)) continue;
    wake_.reset();
    if (pending_.load() && !thread_.quitting()) {
      CoreLock g(chainlk_);
      prepall();
      cell_->put(changes_.load());
      // Cleared last, since the control step and the audio path keep off the members while it is
      // set.
      pending_.store(0);
    }
  }
}

void CoreEmfn::runchain(const std::vector<CoreHndl<CoreMins>>& chain, double* const* ch, int32_t chans, int32_t n,
                        uint8_t nocount) noexcept {
  // The third and fourth channels are passed on as a pair or not at all.
  double* scl = chans >= 4 ? ch[2] : nullptr;
  double* scr = chans >= 4 ? ch[3] : nullptr;
  for (const CoreHndl<CoreMins>& m : chain) m->procs(ch[0], ch[1], n, scl, scr, 1, nocount);
}

void CoreEmfn::procs(double* const* ch, int32_t chans, int32_t n) noexcept {
  if (ch == nullptr || n <= 0 || !lmod_.valid()) return;
  // The crossfader and splitter take blocks of up to their size.
  for (int32_t at = 0; at < n; at += maxblock_) {
    // With a block limit of 512, 1000 frames run as 512 and then 488.
    double* part[4] = {ch[0] + at, ch[1] + at, chans >= 4 ? ch[2] + at : nullptr, chans >= 4 ? ch[3] + at : nullptr};
    block(part, chans, std::min(maxblock_, n - at));
  }
}

void CoreEmfn::block(double* const* ch, int32_t chans, int32_t n) noexcept {
  bool held;
  if (locking_) {
    chainlk_.acqre();
    held = true;
  } else {
    // Without locking, the audio thread does not wait: if the lock is taken, this block skips the
    // chain, but the crossfader and splitter still run and keep their timing.
    held = chainlk_.tryac();
  }
  if (lmod_->cmmnd(moncmd_.load())) lmod_->prepr(latency_);
  const bool run = lmod_->captr(ch[0], ch[1], n);
  if (splitter_.valid()) splitter_->split(ch[0], ch[1], n);
  if (run && held && !pending_.load()) runchain(chain_, ch, chans, n, 0);
  if (splitter_.valid()) splitter_->mrgbk(ch[0], ch[1], n);
  // From the wait on: the wait feeds the dry delay, so the fade starts on the
  // aligned dry signal (the output passes unchanged until the fade).
  if (lmod_->state() >= CoreLmod::kWait) {
    double* const outs[2] = {ch[0], ch[1]};
    lmod_->xfadd(outs, n);
  }
  if (held) chainlk_.relse();
}
