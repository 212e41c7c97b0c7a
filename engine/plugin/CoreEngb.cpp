#include "engine/plugin/CoreEngb.h"

#include <algorithm>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/core/PrcsCodes.h"
#include "engine/dsp/CoreLmod.h"
#include "engine/platform/Thread.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/LogHook.h"
#include "engine/runtime/PathUtil.h"

namespace {

void plainSleep(int32_t ms) { plat::sleepMs(ms); }

}  // namespace

CoreEngb::CoreEngb(EngInit init)
    : make_(std::move(init.make)),
      makebus_(std::move(init.makebus)),
      makedef_(std::move(init.makedef)),
      defok_(std::move(init.defok)),
      pool_(init.pool.valid() ? init.pool : CoreHndl<CorePool>(new CorePool)),
      sleep_(init.sleep ? init.sleep : &plainSleep) {
  modh_ = init.modh.valid() ? init.modh : CoreHndl<CoreModh>(new CoreModh(pool_));
  // Modules load on this side: the host is never connected to a server.
  modh_->conct(CoreStrg("0"), 0);
  host_ = std::make_unique<CoreMhst>(this, &routes_, pool_);
  bus_ = CoreHndl<CoreBusx>(new CoreBusx(CoreBusx::kSlots, pool_));
  bus_->align = 1;
  meta_.assign(kMeta, CoreStrg("0"));
  popup_.assign(kPopup, CoreStrg("0"));
  addin();
  InstanceApi& first = *list_.front()->inst;
  const int16_t monitor = first.getbh(prcscode::i16::kTrueBypass, nullptr);
  if (monitor >= 0) {
    fade_ = first.getbl(prcscode::i32::kTrueBypassFade, nullptr);
    mult_ = first.getbi(prcscode::int_::kTrueBypassWw, nullptr);
    wait_ = first.getbl(prcscode::i32::kTrueBypassGrace, nullptr);
    xf_ = std::make_unique<CoreLmod>();
    xf_->setup(pool_, 0, fade_, mult_, CoreStrg("monitor"), CoreMhst::kDefaultBlock);
    host_->mode(0);
    host_->setxf(xf_.get());
  }
  // The DL analysis from the first instance's container path, threshold and
  // cycle; module images in it run only when it lies in the data folder or
  // the configuration's folder.
  {
    std::vector<std::string> trust;
    const CoreStrg data = first.getbs(prcscode::txt::kDataFolder, nullptr);
    const CoreStrg cfgdir = pathdir(first.getbs(prcscode::txt::kConfigPath, nullptr));
    if (data.size() > 0) trust.emplace_back(data.text());
    if (cfgdir.size() > 0) trust.emplace_back(cfgdir.text());
    dlan_ = std::make_unique<CoreDlan>(first.getbs(prcscode::txt::kAnalysisPresetFolder, nullptr),
                                       first.getbi(prcscode::int_::kDlThreshold, nullptr),
                                       first.getbi(prcscode::int_::kDlWindow, nullptr), pool_, modh_, std::move(trust));
    host_->setdl(dlan_.get());
  }
  const int32_t period = first.getbl(prcscode::i32::kClockRate, nullptr);
  if (period > 0) host_->settk(period);
  firstflag_ = first.getbb(prcscode::bln::kDynamicRateConversion, nullptr) ? 1 : 0;
  busflag_ = first.getbb(prcscode::bln::kSyncOffset, nullptr) ? 1 : 0;
  bus_->align = busflag_;
}

CoreEngb::~CoreEngb() {
  // The analysis closes first (its module instance is deleted while every
  // instance still stands); the host refers to the entries, the crossfader
  // and the analysis: it goes before them.
  if (host_) host_->setdl(nullptr);
  if (dlan_) dlan_->close();
  host_.reset();
  dlan_.reset();
  xf_.reset();
  CoreLock guard(creation_);
  count_.store(0, std::memory_order_release);
  list_.clear();
}

std::shared_ptr<InstanceApi> CoreEngb::addin() {
  CoreLock guard(creation_);
  int32_t number = 0;
  {
    CoreLock g(listlock_);
    number = static_cast<int32_t>(list_.size()) + 1;
  }
  std::shared_ptr<InstanceApi> inst = makebus_ ? makebus_(number, bus_) : make_(number);
  regin(inst, false);
  return inst;
}

void CoreEngb::regin(std::shared_ptr<InstanceApi> inst, bool plughost) {
  auto fresh = std::make_unique<CoreEnst>();
  fresh->inst = std::move(inst);
  fresh->caller = std::make_unique<CoreTprc>(fresh->inst.get());
  CoreEnst* e = fresh.get();
  int16_t last = 0;
  {
    // The entry's place and the view block for it are taken here, off the
    // audio thread; the lock-free readers see the entry only once it is
    // published below.
    CoreLock guard(listlock_);
    const int32_t i = static_cast<int32_t>(list_.size());
    if (i >= kMaxInstances) throw std::length_error("CoreEngb: instance list full");
    std::unique_ptr<View[]>& block = view_[i / kViewBlock];
    if (!block) block = std::make_unique<View[]>(kViewBlock);
    list_.push_back(std::move(fresh));
    last = static_cast<int16_t>(i);
  }
  InstanceApi& in = *e->inst;
  e->plughost = plughost ? 1 : 0;
  e->index = last;
  try {
    in.setbh(prcscode::i16::kInstanceNumber, static_cast<int16_t>(last + 1), nullptr);
    e->busflag = in.getbb(prcscode::bln::kMixRate, nullptr) ? 1 : 0;
  } catch (...) {
    // The entry is in the list: it is published all the same, or no later
    // one would ever become visible.
    CoreLock guard(listlock_);
    publish(last, e);
    throw;
  }
  {
    CoreLock guard(listlock_);
    publish(last, e);
  }
  anyflag_ = static_cast<uint8_t>(anyflag_ | e->busflag);
  callmode_ = std::max(callmode_, in.getbh(prcscode::i16::kParallelVarsBatch, nullptr));
  if (in.getbb(prcscode::bln::kRoutingLoaded, nullptr)) {
    const int16_t p = in.getbh(prcscode::i16::kRoutingNumber, nullptr);
    if (p >= 0) {
      growmap(p);
      posmap_[static_cast<std::size_t>(p)] = last;
    }
  } else {
    growmap(last);
    posmap_[static_cast<std::size_t>(last)] = last;
    if (!in.getbb(prcscode::bln::kColumnMode, nullptr)) route(e, plughost);
  }
}

void CoreEngb::clrin() {
  // The host's nodes point at the entries: it is emptied before they go.
  host_->reset();
  std::vector<std::unique_ptr<CoreEnst>> gone;
  {
    CoreLock guard(listlock_);
    count_.store(0, std::memory_order_release);
    for (std::size_t i = 0; i < list_.size(); ++i) {
      View& v = view_[i / kViewBlock][i % kViewBlock];
      v.inst = nullptr;
      v.busflag = 0;
      v.ready = 0;
    }
    gone.swap(list_);
  }
  posmap_.clear();
  anyflag_ = 0;
  for (int32_t s = 0; s < CoreBusx::kSlots; ++s) bus_->clear(static_cast<int16_t>(s));
  // Each entry's call thread ends before its instance is released.
  gone.clear();
}

void CoreEngb::publish(int32_t i, CoreEnst* e) {
  View& v = view_[i / kViewBlock][i % kViewBlock];
  v.inst = e->inst.get();
  v.busflag = e->busflag;
  v.ready = 1;
  // Entries registered at the same time may finish out of order: the count
  // covers only those published in a row from the start.
  int32_t n = count_.load(std::memory_order_relaxed);
  while (n < static_cast<int32_t>(list_.size()) && view_[n / kViewBlock][n % kViewBlock].ready != 0) ++n;
  count_.store(static_cast<int16_t>(n), std::memory_order_release);
}

void CoreEngb::growmap(int32_t p) {
  if (static_cast<int32_t>(posmap_.size()) < p + 1) posmap_.resize(static_cast<std::size_t>(p) + 1, -1);
}

CoreEnst* CoreEngb::instc(int16_t sel) {
  CoreLock guard(listlock_);
  if (list_.empty()) return nullptr;
  const int32_t n = static_cast<int32_t>(list_.size());
  const int32_t i = sel < 1 ? 0 : std::min<int32_t>(sel, n - 1);
  return list_[static_cast<std::size_t>(i)].get();
}

CoreEnst* CoreEngb::entry(int32_t i) {
  CoreLock guard(listlock_);
  if (i < 0 || i >= static_cast<int32_t>(list_.size())) return nullptr;
  return list_[static_cast<std::size_t>(i)].get();
}

std::shared_ptr<InstanceApi> CoreEngb::share(int32_t i) {
  CoreLock guard(listlock_);
  if (i < 0 || i >= static_cast<int32_t>(list_.size()) || list_[static_cast<std::size_t>(i)] == nullptr) return {};
  return list_[static_cast<std::size_t>(i)]->inst;
}

InstanceApi* CoreEngb::inst(int32_t i) const noexcept {
  if (i < 0 || i >= count()) return nullptr;
  return view_[i / kViewBlock][i % kViewBlock].inst;
}

bool CoreEngb::busflag(int32_t i) const noexcept {
  if (i < 0 || i >= count()) return false;
  return view_[i / kViewBlock][i % kViewBlock].busflag != 0;
}

InstanceApi* CoreEngb::insta(int32_t i) {
  CoreEnst* e = entry(i);
  return e ? e->inst.get() : nullptr;
}

CoreStrg CoreEngb::meta(int32_t k) {
  if (k < 1 || k > kMeta) return CoreStrg();
  CoreLock guard(textlock_);
  if (k == 4) meta4in();
  return meta_[static_cast<std::size_t>(k - 1)];
}

void CoreEngb::meta4in() {
  const int64_t v = meta4_.exchange(kNoMeta4);
  if (v != kNoMeta4) meta_[3] = CoreStrg(std::to_string(v).c_str());
}

CoreStrg CoreEngb::popup(int32_t k) {
  if (k < 0 || k >= kPopup) return CoreStrg();
  CoreLock guard(textlock_);
  return popup_[static_cast<std::size_t>(k)];
}

void CoreEngb::setpt(std::shared_ptr<const CorePtbl> tables) {
  CoreLock guard(ptlock_);
  ptbl_.swap(tables);
}

std::shared_ptr<const CorePtbl> CoreEngb::tables() {
  CoreLock guard(ptlock_);
  return ptbl_;
}

void CoreEngb::each(const std::function<void(InstanceApi&)>& f) {
  for (int32_t i = 0;; ++i) {
    CoreEnst* e = entry(i);
    if (e == nullptr) return;
    f(*e->inst);
  }
}

bool CoreEngb::bcast(const TprcJob& job) { return broadcast(&job, nullptr); }

bool CoreEngb::bcast(const std::vector<TprcJob>& jobs) { return broadcast(nullptr, &jobs); }

bool CoreEngb::broadcast(const TprcJob* one, const std::vector<TprcJob>* many) {
  CoreLock guard(creation_);
  std::vector<CoreEnst*> targets;
  std::vector<TprcJob> jobs;
  for (int32_t i = 0;; ++i) {
    CoreEnst* e = entry(i);
    if (e == nullptr) break;
    if (one == nullptr && static_cast<std::size_t>(i) >= many->size()) break;
    targets.push_back(e);
    jobs.push_back(one != nullptr ? *one : (*many)[static_cast<std::size_t>(i)]);
  }
  std::exception_ptr error;
  bool any = false;
  if (callmode_ >= 2) {
    for (std::size_t k = 0; k < targets.size(); ++k) {
      try {
        // One after another, an empty state is still a state call.
        const TprcJob& j = jobs[k];
        if (j.call == TprcCall::setck && j.chunk != nullptr) targets[k]->inst->setck(*j.chunk, j.length, j.flag);
        else CoreTprc::perform(*targets[k]->inst, jobs[k]);
        any = any || (jobs[k].call == TprcCall::getbb && jobs[k].value);
      } catch (...) {
        if (!error) error = std::current_exception();
      }
    }
    if (error) std::rethrow_exception(error);
    return any;
  }
  // Every call thread armed, then each posted, then each waited for: the
  // jobs run at the same time; the first exception passes on once all ended.
  for (CoreEnst* e : targets) e->caller->arm();
  for (std::size_t k = 0; k < targets.size(); ++k) targets[k]->caller->post(jobs[k]);
  for (CoreEnst* e : targets) {
    try {
      e->caller->wait();
      const TprcJob& done = e->caller->job();
      any = any || (done.call == TprcCall::getbb && done.value);
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }
  if (error) std::rethrow_exception(error);
  return any;
}

// ---- Instance routing --------------------------------------------------

void CoreEngb::route(CoreEnst* e, bool plughost) {
  // The host rebuilds the entry's step list whole, adds its node and
  // re-links, every graph change under its processing lock; a refused
  // place is logged there and changes nothing.
  host_->route(e->link, e->inst.get(), e->index, plughost, last());
}

void CoreEngb::rbmap() {
  host_->reset();
  // Positions are claimed anew: an instance that moved leaves no claim at its
  // former position, which would register it twice. The map keeps its length.
  std::fill(posmap_.begin(), posmap_.end(), -1);
  for (int32_t i = 0;; ++i) {
    CoreEnst* e = entry(i);
    if (e == nullptr) break;
    const int16_t p = e->inst->getbh(prcscode::i16::kRoutingNumber, nullptr);
    if (p < 0) continue;
    growmap(p);
    posmap_[static_cast<std::size_t>(p)] = i;
  }
  for (int32_t idx : posmap_) {
    CoreEnst* e = entry(idx);
    if (e != nullptr) route(e, e->plughost != 0);
  }
}

void CoreEngb::rbgrd() {
  CoreEnst* first = entry(0);
  if (first == nullptr || !first->inst->getbb(prcscode::bln::kColumnMode, nullptr)) return;
  host_->reset();
  std::map<int32_t, std::map<int32_t, int32_t>> grid;
  for (int32_t i = 0;; ++i) {
    CoreEnst* e = entry(i);
    if (e == nullptr) break;
    const int16_t g = e->inst->getbh(prcscode::i16::kGroupRow, nullptr);
    const int16_t p = e->inst->getbh(prcscode::i16::kGroupColumn, nullptr);
    if (g >= 0 && p >= 0) grid[g][p] = i;
  }
  if (grid.empty()) {
    // No instance takes a cell (none has a routing cell position): an engine
    // registering none would play nothing, so each is registered in list
    // order, placed as it was when it was added without column mode.
    for (int32_t i = 0;; ++i) {
      CoreEnst* e = entry(i);
      if (e == nullptr) break;
      host_->route(e->link, e->inst.get(), e->index, e->plughost != 0, e->index);
    }
    return;
  }
  for (auto& row : grid)
    for (auto& cell : row.second) {
      CoreEnst* e = entry(cell.second);
      if (e != nullptr) route(e, e->plughost != 0);
    }
}

void CoreEngb::rtupd() {
  bool changed = false;
  for (int32_t i = 0;; ++i) {
    CoreEnst* e = entry(i);
    if (e == nullptr) break;
    if (!e->inst->getbb(prcscode::bln::kRoutingRequestTaken, nullptr)) continue;
    host_->restp(e->link, e->inst.get(), true);
    changed = true;
  }
  if (changed) host_->resol();
}

// ---- Monitoring hold -----------------------------------------------------

int32_t CoreEngb::monhd(CoreCidx* ix) {
  // The limit divides by the argument (the sample rate): none or 0 or less
  // answers at once.
  if (ix == nullptr || ix->index <= 0) return 0;
  CoreLmod* x = xf_.get();
  if (x == nullptr) return 0;
  const int32_t answer = x->hldrq();
  auto span = [&](int32_t state) -> int64_t {
    switch (state) {
      case CoreLmod::kIdle:
      case CoreLmod::kWait: return int64_t{fade_} + wait_;
      case CoreLmod::kFadeIn: return fade_;
      case CoreLmod::kChange: return int64_t{wait_} + 2 * int64_t{fade_};
      default: return 0;
    }
  };
  int64_t limit = static_cast<int64_t>(static_cast<double>(span(x->state())) * mult_ / ix->index) * 1000;
  do {
    sleep_(10);
    limit -= 10;
  } while (x->state() != CoreLmod::kMonitor && limit > 0);
  return answer;
}
