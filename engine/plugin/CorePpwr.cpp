/*
 * Serialises message access and tells registered listeners about changed values. Two locks divide
 * the work: `iflock_` covers a whole set, or a size query plus its copy, while `lsnlock_` covers
 * the two registration lists. Posting walks one list under its lock and pushes an event built from
 * each matching registration.
 */
#include "engine/plugin/CorePpwr.h"

#include "engine/runtime/CoreLock.h"

namespace {

// linkev: the event of registration `r` carrying `cookie` and `value`.
CoreLevt linkev(const CoreLreg& r, uint64_t cookie, double value) {
  CoreLevt ev;
  ev.cookie = cookie;
  ev.kind = r.kind;
  ev.target = r.target;
  ev.key = r.key;
  for (int i = 0; i < 12; ++i) ev.rest[i] = r.rest[i];
  ev.value = value;
  return ev;
}

}  // namespace

int32_t CorePpwr::setms(int32_t id, int32_t flag, int32_t reserved, const void* data, int32_t size) {
  CoreLock g(iflock_);
  return setmv(id, flag, reserved, data, size);
}

int32_t CorePpwr::getms(int32_t id, int32_t flag, int32_t reserved, void* out, int32_t* size) {
  CoreLock g(iflock_);
  const int32_t cap = size != nullptr ? *size : 0;
  int32_t n = 0;
  uint8_t scratch = 0;
  // The size is asked first so the capacity can be checked before any copy: a 2640-byte value
  // against a capacity of 12 gives `kRefused`, and `*size` still returns 2640.
  int32_t r = getmz(id, flag, reserved, &n, &scratch);
  if (r != kDone) n = 0;
  if (r == kDone && out != nullptr) r = n > cap ? kRefused : getmv(id, flag, reserved, out, cap);
  if (size != nullptr) *size = n;
  return r;
}

int32_t CorePpwr::getmv(int32_t, int32_t, int32_t, void*, int32_t) { return kRefused; }

int32_t CorePpwr::setmv(int32_t, int32_t, int32_t, const void*, int32_t) { return kRefused; }

int32_t CorePpwr::getmz(int32_t, int32_t, int32_t, int32_t*, uint8_t*) { return kRefused; }

void CorePpwr::notfy(int32_t key) {
  CoreLock g(lsnlock_);
  for (const auto& r : notes_) {
    if (r->key == key && r->listener != nullptr) r->listener->push(linkev(*r, r->cookie, 0.0));
  }
}

void CorePpwr::lnkpost(uint64_t context, int32_t slot, float value) {
  // Runs before `lsnlock_` is taken, so the automation call does not hold up registration or
  // notification.
  autom(slot, value);
  CoreLock g(lsnlock_);
  for (const auto& r : params_) {
    if (r->key == slot && r->listener != nullptr) r->listener->push(linkev(*r, context, value));
  }
}

void CorePpwr::regln(const CoreLreg& reg) {
  CoreLock g(lsnlock_);
  (reg.kind == 3 ? notes_ : params_).push_back(std::make_unique<CoreLreg>(reg));
}

void CorePpwr::rmlsn(CoreLque* listener) {
  CoreLock g(lsnlock_);
  for (auto* list : {&notes_, &params_}) {
    // Counts down so that an erase shifts only entries already checked.
    for (std::size_t i = list->size(); i-- > 0;)
      if ((*list)[i]->listener == listener) list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
    // Swapping with a new vector also frees the capacity that erasing leaves behind.
    if (list->empty()) std::vector<std::unique_ptr<CoreLreg>>().swap(*list);
  }
}

std::vector<CoreLreg> CorePpwr::links(bool notes) {
  CoreLock g(lsnlock_);
  std::vector<CoreLreg> v;
  for (const auto& r : notes ? notes_ : params_) v.push_back(*r);
  return v;
}
