#include "engine/processors/CoreEmfa.h"

#include <algorithm>
#include <cstring>

#include "engine/documents/CoreFsys.h"
#include "engine/platform/Thread.h"
#include "engine/runtime/CoreLock.h"

namespace {

// The longest the worker waits for the monitoring crossfader to hold before
// it swaps anyway (the audio path may not be running).
constexpr int32_t kHoldWaitMs = 2000;

}  // namespace

CoreEmfa::CoreEmfa() = default;

CoreEmfa::~CoreEmfa() {
  worker_.quit();
  wake_.set();
  worker_.stop();
}

int32_t CoreEmfa::setup(const CoreStrg& chain, CoreMstb* master, bool locking, bool nopreload, int32_t xlen,
                        int32_t xdelay) {
  const int32_t l = setbase(chain, master, locking, nopreload);
  xfade_ = xlen > 0 ? 1 : 0;
  clones_.assign(chain_.size(), CoreHndl<CoreMins>());
  batch_.reserve(kRing);
  started_.store(0);
  done_.store(0);
  if (xfade_) {
    monitoring_ = 0;
    xfbf_ = CoreHndl<CoreXfbf>(new CoreXfbf());
    xfbf_->setup(master->pool, samples(xlen, master->rate), samples(xdelay, master->rate),
                 maxblock_, CoreStrg("basicmaster"));
  }
  worker_.start();
  return l;
}

int32_t CoreEmfa::nextchains() {
  CoreLock g(chainlk_);
  int32_t n = 0;
  for (const auto& r : next_) n += r->retired ? 0 : 1;
  return n;
}

void CoreEmfa::setxv(int32_t i, double v) noexcept {
  {
    CoreLock g(reqlk_);
    if (size_ == kRing) {
      head_ = (head_ + 1) % kRing;
      --size_;
    }
    ring_[(head_ + size_) % kRing] = Req{i, v};
    ++size_;
  }
  wake_.set();
}

void CoreEmfa::ctlup(uint8_t flag) {
  ctlv_.store(ms_->ctlval);
  {
    CoreLock g(chainlk_);
    for (CoreHndl<CoreMins>& m : chain_) m->ctlup(ms_->ctlval, 1, 0, 0);
  }
  if (flag) work(true);
}

void CoreEmfa::run() {
  while (!worker_.quitting()) {
    wake_.reset();
    // A request within the wait starts a new wait: a pass runs 50 ms after
    // the last request.
    if (wake_.wait(50)) continue;
    wake_.reset();
    if (worker_.quitting()) break;
    purge();
    work(false);
  }
}

bool CoreEmfa::ldtake() {
  if (!fsys_.valid() || !fsys_->ldlock.valid()) return true;
  CoreSema& l = *fsys_->ldlock;
  while (!l.tryac()) {
    if (reset_.load() || worker_.quitting()) {
      worker_.quit();
      return false;
    }
    ldwaits_.fetch_add(1);
    plat::sleepMs(10);
  }
  return true;
}

void CoreEmfa::ldgive() {
  if (fsys_.valid() && fsys_->ldlock.valid()) fsys_->ldlock->relse();
}

void CoreEmfa::purge() {
  std::vector<std::unique_ptr<Next>> gone;
  {
    CoreLock g(chainlk_);
    for (auto& r : next_)
      if (r->retired) gone.push_back(std::move(r));
    next_.erase(std::remove(next_.begin(), next_.end(), nullptr), next_.end());
  }
  // gone's destruction releases the old members here, on this thread.
}

void CoreEmfa::work(bool direct) {
  CoreLock wl(worklk_);
  batch_.clear();
  {
    CoreLock g(reqlk_);
    for (int32_t k = 0; k < size_; ++k) batch_.push_back(ring_[(head_ + k) % kRing]);
    head_ = 0;
    size_ = 0;
  }
  if (batch_.empty()) return;
  passes_.fetch_add(1);
  for (CoreHndl<CoreMins>& c : clones_) c = CoreHndl<CoreMins>();
  bool made = false;
  for (const Req& r : batch_) {
    if (r.index < 0 || r.index >= transforms()) continue;
    xf_[static_cast<size_t>(r.index)].value = r.value;
    if (!xfchg(r.index)) continue;
    const size_t t = static_cast<size_t>(xf_[static_cast<size_t>(r.index)].target);
    if (!direct && !ldtake()) return;
    if (!clones_[t].valid()) {
      CoreHndl<CoreMins> live;
      {
        CoreLock g(chainlk_);
        live = chain_[t];
      }
      clones_[t] = CoreMins::clone(*live, fsys_);
      made = true;
    }
    xfapp(r.index, *clones_[t], false);
    if (!direct) ldgive();
  }
  for (size_t t = 0; t < clones_.size(); ++t) {
    if (!clones_[t].valid()) continue;
    if (!direct && !ldtake()) return;
    CoreMins& c = *clones_[t];
    // Every transform on this position, so a copy made from the live member
    // also carries the picks of earlier passes.
    for (int32_t j = 0; j < transforms(); ++j)
      if (xf_[static_cast<size_t>(j)].target == static_cast<int32_t>(t)) xfapp(j, c, true);
    c.prepr(ms_->rate, ms_->block, fsys_, 1);
    if (xfade_) c.ctlup(ctlv_.load(), 1, 0, 0);
    if (!direct) ldgive();
  }
  if (!made) return;
  if (xfade_ && !direct) {
    auto rec = std::make_unique<Next>();
    rec->chain.resize(chain_.size());
    CoreLock g(chainlk_);
    for (size_t t = 0; t < chain_.size(); ++t) {
      rec->chain[t] = clones_[t].valid() ? clones_[t] : chain_[t];
      if (clones_[t].valid() && clones_[t]->slotrec() != nullptr) clones_[t]->slotrec()->regst(clones_[t].get());
    }
    next_.push_back(std::move(rec));
    swaps_.fetch_add(1);
    return;
  }
  if (monitoring_) {
    started_.store(1);
    // Swap once the output has faded to the aligned dry signal (unless the
    // pass runs on the control thread, which also drives the audio path).
    held_.store(0);
    for (int32_t ms = 0; !direct && ms < kHoldWaitMs && !held_.load() && !reset_.load() && !worker_.quitting(); ms += 2)
      plat::sleepMs(2);
  }
  std::vector<CoreHndl<CoreMins>> old;
  {
    CoreLock g(chainlk_);
    for (size_t t = 0; t < chain_.size(); ++t) {
      if (!clones_[t].valid()) continue;
      if (clones_[t]->slotrec() != nullptr) clones_[t]->slotrec()->regst(clones_[t].get());
      old.push_back(chain_[t]);
      chain_[t] = clones_[t];
      clones_[t] = CoreHndl<CoreMins>();
      if (!xfade_) chain_[t]->ctlup(ctlv_.load(), 1, 0, 0);
    }
  }
  swaps_.fetch_add(1);
  if (monitoring_) done_.store(1);
  // old's destruction releases the replaced members here, outside the lock.
}

void CoreEmfa::block(double* const* ch, int32_t chans, int32_t n) noexcept {
  bool run = true;
  if (monitoring_) {
    int32_t cmd = moncmd_.load();
    if (started_.exchange(0))
      cmd = CoreLmod::kDry;
    else if (done_.exchange(0))
      cmd = CoreLmod::kNormal;
    moncmd_.store(cmd);
    if (lmod_->cmmnd(cmd)) lmod_->prepr(latency_);
    run = lmod_->captr(ch[0], ch[1], n);
    held_.store(lmod_->state() == CoreLmod::kMonitor ? 1 : 0);
  }
  if (splitter_.valid()) splitter_->split(ch[0], ch[1], n);
  if (run) {
    CoreLock g(chainlk_);
    Next* nx = nullptr;
    if (xfade_)
      for (auto& r : next_)
        if (!r->retired) {
          nx = r.get();
          break;
        }
    if (nx != nullptr) {
      CoreXfbf& xf = *xfbf_;
      const int32_t m = std::min(n, xf.maxbl());
      // The old chain runs on a copy of the input (kept in B, its result in
      // A) without counting samples; the new chain runs on the input.
      xf.fillc(ch[0], m, 0, xf.bufB());
      xf.fillc(ch[1], m, 1, xf.bufB());
      runchain(chain_, ch, chans, m, 1);
      xf.fillc(ch[0], m, 0, xf.bufA());
      xf.fillc(ch[1], m, 1, xf.bufA());
      std::memcpy(ch[0], xf.bufB().chanl(0), sizeof(double) * static_cast<size_t>(m));
      std::memcpy(ch[1], xf.bufB().chanl(1), sizeof(double) * static_cast<size_t>(m));
      runchain(nx->chain, ch, chans, m, 0);
      xf.blend(ch[0], m, 0, xf.bufA(), xf.position);
      xf.position = xf.blend(ch[1], m, 1, xf.bufA(), xf.position);
      if (xf.position >= xf.end()) {
        // The new chain goes live; the record keeps the old members for the
        // worker to release.
        for (size_t t = 0; t < chain_.size(); ++t) std::swap(chain_[t], nx->chain[t]);
        nx->retired = true;
        xf.position = 0;
      }
    } else {
      runchain(chain_, ch, chans, n, 0);
    }
  }
  if (splitter_.valid()) splitter_->mrgbk(ch[0], ch[1], n);
  // From the wait on, so the dry delay is filled when the fade starts.
  if (monitoring_ && lmod_->state() >= CoreLmod::kWait) {
    double* const outs[2] = {ch[0], ch[1]};
    lmod_->xfadd(outs, n);
  }
}
