#include "engine/plugin/CoreEvtq.h"

#include "engine/runtime/CoreLock.h"

void CoreEvtq::push(const EvtqRec& rec) {
  CoreLock g(lock_);
  recs_.push_back(rec);
}

std::vector<EvtqRec> CoreEvtq::take() {
  CoreLock g(lock_);
  std::vector<EvtqRec> out;
  out.swap(recs_);
  return out;
}

int32_t CoreEvtq::count() {
  CoreLock g(lock_);
  return static_cast<int32_t>(recs_.size());
}
