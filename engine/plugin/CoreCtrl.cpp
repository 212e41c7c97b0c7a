#include "engine/plugin/CoreCtrl.h"

#include <algorithm>

#include "engine/core/PrcsCodes.h"
#include "engine/platform/Thread.h"
#include "engine/plugin/CorePctx.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"

namespace {

constexpr int16_t kCtrlAll = -1;
// Longest single sleep, so that close never waits a whole long period.
constexpr int32_t kSleepStep = 5;

void ctrlNote(const char* text) { logmsg(CoreStrg(text), 0, 7); }

}  // namespace

CoreCtrl::CoreCtrl(CtrlFace* effect, CoreHndl<CorePctx> ctx, uint8_t flag)
    : effect_(effect), ctx_(std::move(ctx)), deferred_(flag) {
  ctrlNote("CoreCtrl constructor starts");
  if (ctx_.valid()) {
    dsif_ = ctx_->dsif();
    ctxflag_ = ctx_->ctxflag() ? 1 : 0;
    queue_ = ctx_->queue();
    CoreHndl<CoreSkin> skin = ctx_->skin();
    if (skin.valid()) pmap_ = skin->pmap();
    if (dsif_.valid()) link_ = dsif_->link();
  }
  if (CoreEngn* e = link_.valid() ? link_->engine() : nullptr) {
    echo_ = e->getbb(338, nullptr, kCtrlAll) ? 1 : 0;
    const int32_t period = e->getbl(prcscode::i32::kGuiRate, nullptr, kCtrlAll);  // microseconds
    const int32_t ms = static_cast<int32_t>(period * 0.001);
    sleep_ = ms > 0 ? ms : kDefaultSleep;
  }
  if (deferred_ == 0) CoreTthh::start();
  ctrlNote("CoreCtrl constructor ends");
}

CoreCtrl::~CoreCtrl() {
  close();
  quit();
  stop();
}

void CoreCtrl::close() {
  if (open_.exchange(0) == 0) return;
  ctrlNote("CoreCtrl close starts");
  {
    // A pass in progress ends first; the thread skips passes meanwhile.
    CoreLock g(tick_);
    quit();
    stop();
  }
  effect_.store(nullptr);
  // The queue and the map stay until destruction: a host thread's late
  // parameter echo may still read them (it finds the controller closed).
  link_.reset();
  ctrlNote("CoreCtrl close ends");
}

void CoreCtrl::start() {
  if (deferred_ == 0 || open_.load() == 0) return;
  deferred_ = 0;
  CoreTthh::start();
}

void CoreCtrl::run() {
  while (!quitting()) {
    pass();
    for (int32_t left = sleep_; left > 0 && !quitting(); left -= kSleepStep) plat::sleepMs(std::min(left, kSleepStep));
  }
  ctrlNote("CoreCtrl thread died");
}

void CoreCtrl::pass() {
  if (open_.load() == 0 || !tick_.tryac()) return;
  try {
    const int32_t editors = busy();
    if (dsif_.valid()) (void)dsif_->drainq();
    if (--dcount_ <= 0) {
      dcount_ = kDisplay;
      if (dsif_.valid()) dsif_->update(editors > 0, ctxflag_ != 0);
    }
    if (CtrlFace* e = effect_.load()) e->rfprm();
    if (--rcount_ <= 0) {
      rcount_ = kRefresh;
      refresh();
    }
  } catch (...) {
    // A failing engine or effect call costs this pass only.
    if (!failed_) logerr(CoreStrg("CoreCtrl pass failed"), 1);
    failed_ = true;
  }
  passes_.fetch_add(1);
  tick_.relse();
}

void CoreCtrl::refresh() {
  CoreEngn* e = link_.valid() ? link_->engine() : nullptr;
  CtrlFace* fx = effect_.load();
  if (e == nullptr || fx == nullptr) return;
  const double rate = fx->hostsr();
  int32_t block = fx->hostbs();
  if (e->getbb(297, nullptr, kCtrlAll)) block = e->getbi(prcscode::int_::kValue297, nullptr, kCtrlAll);
  e->setbi(prcscode::int_::kHostBuffer, block, nullptr, kCtrlAll);
  e->setbi(prcscode::int_::kGuiUpdate, static_cast<int32_t>(rate), nullptr, kCtrlAll);
  c255_.store(e->getbb(prcscode::bln::kFlag255, nullptr, kCtrlAll) ? 1 : 0, std::memory_order_relaxed);
  c335_.store(e->getbb(prcscode::bln::kStereoInput, nullptr, kCtrlAll) ? 1 : 0, std::memory_order_relaxed);
  refreshes_.fetch_add(1);
}

void CoreCtrl::prmev(int32_t slot, double value) {
  if (echo_ == 0 || open_.load() == 0 || !queue_.valid()) return;
  EvtqRec r;
  r.kind = 4;
  r.sub = pmap_.valid() ? pmap_->ctrl(slot) : slot;
  r.value = value;
  queue_->push(r);
}

bool CoreCtrl::chunkset(const CoreStrg& text, uint32_t slot) {
  // A slot number beyond the 32-bit range reaches the loader as a negative
  // one, which it refuses.
  return dsif_.valid() && dsif_->ldslt(text, static_cast<int32_t>(slot));
}

void CoreCtrl::busyinc() {
  CoreLock g(countlock_);
  ++busy_;
}

void CoreCtrl::busydec() {
  CoreLock g(countlock_);
  if (busy_ > 0) --busy_;
}

int32_t CoreCtrl::busy() {
  CoreLock g(countlock_);
  return busy_;
}
