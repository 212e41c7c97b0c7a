/*
 * Runs a selected algorithm on a worker thread when a control value changes. postj chooses the
 * algorithm and starts the thread, bind supplies the node, and fire then hands over one job at a
 * time. fire takes the done_ semaphore without waiting, and run gives it back after the call.
 */
#include "engine/program/CoreTfun.h"

#include "engine/dsp/Denormal.h"
#include "engine/runtime/CoreLock.h"

CoreTfun::CoreTfun(CoreStrg name, CoreHndl<CoreTstr> algorithms, CoreHndl<CoreMsrc> sources)
    : algorithms_(algorithms),
      sources_(sources),
      ctlname_(name + CoreStrg("_A")),
      event_(new CoreEvnt()),
      done_(new CoreSema()) {
  control_ = CoreHndl<CoreMvar>(new CoreMvar(ctlname_, ctlname_, CoreStrg("-"), -1.0, 1.0, sources_, ctlname_));
  evreset(*event_);
}

// The thread member, declared last, ends the thread before the members the
// body reads go.
CoreTfun::~CoreTfun() = default;

void CoreTfun::postj(const CoreStrg& a, const CoreStrg& fun, int32_t target, double low, double mid, double high) {
  {
    // Holds off new firings and waits for a job in progress, which reads job_ and selected_.
    CoreLock guard(*done_);
    defined_ = 1;
    bound_ = 0;
    target_ = target - 1;
    control_->setsr(a, -1.0, 1.0);
    last_ = kUnset;
    int32_t pick = 0;
    for (int32_t i = 0; i < algorithms_->count(); ++i) {
      const CoreHndl<CoreTstr::Entry> e = algorithms_->entry(i);
      // With duplicate names the last match wins; with no match entry 0 stays picked.
      if (e->name == fun) pick = i;
    }
    selected_ = algorithms_->entry(pick);
    if (selected_.valid() && selected_->name.tagged()) algname_ = selected_->name;
    job_.low = low;
    job_.mid = mid;
    job_.high = high;
    job_.node.reset();
  }
  thread_.start();
  // A thread that could not be created never runs a job, so no firing may
  // take the done lock for it.
  started_ = thread_.alive() ? 1 : 0;
}

void CoreTfun::clrjb() {
  CoreLock guard(*done_);
  defined_ = 0;
  bound_ = 0;
  job_.node.reset();
}

bool CoreTfun::bind(const CoreHndl<CoreNode>& node) {
  CoreLock guard(*done_);
  if (!defined_) return false;
  job_.node = node;
  bound_ = 1;
  return true;
}

void CoreTfun::fire() noexcept {
  if (!defined_ || !bound_ || !started_) return;
  const double v = control_->value();
  // While a job runs, tryac fails and last_ stays old, so a later firing retries the change.
  if (v == last_ || !done_->tryac()) return;
  last_ = v;
  job_.value = flushd((v + 1.0) * 0.5);
  evset(*event_);
}

void CoreTfun::run() {
  while (!thread_.quitting()) {
    if (!event_->event().waitReset(1)) continue;
    CoreTstr::Entry* e = selected_.get();
    if (e != nullptr && e->call != nullptr) e->call(&job_, e);
    // Released even when there was nothing to call, or later firings would be refused.
    done_->relse();
  }
}
