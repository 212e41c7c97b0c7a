/*
 * Hands the panel's typed calls to the engine with the current index as selector, read anew for
 * each call. Within these methods the index moves when the selectable flag is set, when kIndex is
 * written, and after commands that change the instance list, which push it to the engine's last
 * instance. Reading kFollow also runs follow(), which carries out a pending rebuild. engbcast()
 * bypasses the index and walks the whole list.
 */
#include "engine/plugin/CoreEnln.h"

// Each call goes to the engine with the link's index; a link without an
// engine answers the neutral value.

bool CoreEnln::getbb(int32_t code, CoreCidx* ix) {
  if (!engine_.valid()) return false;
  // The answer is taken before follow() can rebuild the list or move the index.
  const bool r = engine_->getbb(code, ix, sel());
  if (code == kFollow) follow();
  return r;
}

void CoreEnln::follow() {
  CoreEngn& e = *engine_;
  const auto last = static_cast<int16_t>(e.count() - 1);
  // These checks address the last instance, whatever the link's index is.
  if (e.getbb(kReady1, nullptr, last) && e.getbb(kReady2, nullptr, last)) e.setbi(kClear, 0, nullptr, last);
  if (e.getbb(kPending, nullptr, last)) {
    e.setbv(kRebuild, nullptr, sel());
    // The rebuild may shorten the list, so the old index is replaced.
    setsel(e.lastsel());
  }
  e.rblst();
}

void CoreEnln::setbb(int32_t code, bool value, CoreCidx* ix) {
  if (code == kSelectable) {
    selectable_.store(value ? 1 : 0, std::memory_order_release);
    setsel(value ? 0 : -1);
    return;
  }
  if (engine_.valid()) engine_->setbb(code, value, ix, sel());
}

int32_t CoreEnln::getbi(int32_t code, CoreCidx* ix) { return engine_.valid() ? engine_->getbi(code, ix, sel()) : 0; }

void CoreEnln::setbi(int32_t code, int32_t value, CoreCidx* ix) {
  if (engine_.valid()) engine_->setbi(code, value, ix, sel());
}

int32_t CoreEnln::getbl(int32_t code, CoreCidx* ix) { return engine_.valid() ? engine_->getbl(code, ix, sel()) : 0; }

void CoreEnln::setbl(int32_t code, int32_t value, CoreCidx* ix) {
  if (engine_.valid()) engine_->setbl(code, value, ix, sel());
}

int16_t CoreEnln::getbh(int32_t code, CoreCidx* ix) {
  if (code == kIndex) return sel();
  return engine_.valid() ? engine_->getbh(code, ix, sel()) : 0;
}

void CoreEnln::setbh(int32_t code, int16_t value, CoreCidx* ix) {
  if (code == kIndex) {
    if (!selectable()) return;
    int16_t i = value > 0 ? value : 0;
    const int16_t n = engine_.valid() ? engine_->getbh(kCount, nullptr, -1) : 0;
    // With three instances, 7 becomes 2 and -4 becomes 0. With none, or without an engine, the
    // result is -1, which addresses all instances.
    if (i > n - 1) i = static_cast<int16_t>(n - 1);
    setsel(i);
    return;
  }
  if (engine_.valid()) engine_->setbh(code, value, ix, sel());
}

double CoreEnln::getbd(int32_t code, CoreCidx* ix) { return engine_.valid() ? engine_->getbd(code, ix, sel()) : 0.0; }

void CoreEnln::setbd(int32_t code, double value, CoreCidx* ix) {
  if (engine_.valid()) engine_->setbd(code, value, ix, sel());
}

CoreStrg CoreEnln::getbs(int32_t code, CoreCidx* ix) {
  return engine_.valid() ? engine_->getbs(code, ix, sel()) : CoreStrg("");
}

void CoreEnln::setbs(int32_t code, CoreStrg text, CoreCidx* ix) {
  if (engine_.valid()) engine_->setbs(code, std::move(text), ix, sel());
}

void CoreEnln::getab(int32_t code, CoreFtab<bool>* table) {
  if (engine_.valid()) engine_->getab(code, table, sel());
}

void CoreEnln::setbv(int32_t code, CoreCidx* ix) {
  if (!engine_.valid()) return;
  engine_->setbv(code, ix, sel());
  if (code == kAdded || code == kRebuild) setsel(engine_->lastsel());
}

CoreStrg engaddr(const CoreEnln&) { return CoreStrg("0"); }

void engbcast(CoreEnln& link, int16_t type) {
  CoreEngn* e = link.engine();
  if (e == nullptr) return;
  // One slot over count and loop keeps the list from changing in between.
  CoreEngs::RdSlot slot(e->lock());
  const int32_t n = e->count();
  for (int32_t i = 0; i < n; ++i) {
    const std::shared_ptr<InstanceApi> inst = e->share(i);
    if (inst) inst->mtrst(type, false);
  }
}
