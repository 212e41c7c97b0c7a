#include "engine/program/CoreClnk.h"

#include <atomic>

#include "engine/dsp/CoreAbuf.h"
#include "engine/dsp/Denormal.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/TableUtil.h"

namespace {
constexpr uint32_t kSteps = 11;
}  // namespace

CoreClnk::CoreClnk(CoreStrg name, CoreHndl<CoreMsrc> registry, CoreHndl<CoreBusx> bus, CtlTable* ctls)
    : name_(name), srcs_(registry), bus_(bus), ctls_(ctls), steps_(kSteps) {
  for (uint32_t i = 0; i < kSteps; ++i) *steps_.at(i) = static_cast<double>(i);
  const CoreStrg varname = name_ + CoreStrg("_A");
  var_ = CoreHndl<CoreMvar>(new CoreMvar(varname, varname, CoreStrg("-"), -1.0, 1.0, srcs_, name_));
}

CoreClnk::~CoreClnk() { busrel(); }

void CoreClnk::bindsrc(int16_t sync, const CoreStrg& a, const CoreStrg& b, bool mix, bool bypass, int32_t* target) {
  hasa_ = a != CoreStrg("0") ? 1 : 0;
  index_ = sync;
  enabled_ = bus_.valid() ? 1 : 0;
  if (hasa_) {
    var_->setsr(a, -1.0, 1.0);
  } else {
    slot_ = srcs_->find_(b, name_);
  }
  mode_ = mix ? kMix : (bypass ? kBypass : kPlain);
  target_ = target;
  if (hasa_ && mode_ == kPlain && enabled_) {
    // The slot this link writes gets its buffer now, off the audio path.
    try {
      bus_->reserve(index_, 1, 1);
    } catch (...) {
      logerr(CoreStrg("control link ") + name_ + CoreStrg(": no memory for its bus slot; the link writes nothing"), 1);
    }
  }
  if (hasa_ && mode_ == kMix && (ctls_ == nullptr || index_ < 1 || index_ > ctls_->count())) {
    logerr(CoreStrg("control link ") + name_ + CoreStrg(": control number ") + CoreStrg(static_cast<int>(index_)) +
               CoreStrg(" is outside the control table; the link does nothing"),
           1);
  }
}

void CoreClnk::busrel() noexcept {
  if (enabled_) bus_->clear(index_);
  enabled_ = 0;
}

void CoreClnk::ctllnkup() {
  if (!enabled_) return;
  if (!hasa_) {
    // Bus to slot: a slot outside the table, or one not written, reads 0.
    // One try at the slot's lock: held by another thread, the source
    // keeps the value it was last given.
    double v = 0.0;
    if (bus_->has(index_)) {
      CoreBusx::Slot& s = bus_->slot(index_);
      if (!s.lock.tryac()) return;
      CoreLock guard(&s.lock, 0, CoreLock::adopted);
      if (s.written && s.buf.valid() && s.buf->samples() > 0) {
        const double* first = s.buf->chanl(0);
        if (first != nullptr) v = first[0];
      }
    }
    if (slot_.valid()) slot_->value.store(flushd(v), std::memory_order_relaxed);
    return;
  }
  if (mode_ == kMix || mode_ == kBypass) {
    const double x = flushd((var_->value() + 1.0) * 0.5);
    if (mode_ == kMix) {
      // A control held by another thread (a host's parameter write) takes
      // the link's value at the next step.
      if (ctls_ != nullptr && index_ >= 1 && index_ <= ctls_->count()) (void)ctls_->trynm(index_ - 1, x, true);
    } else if (target_ != nullptr) {
      *target_ = static_cast<int32_t>(tabnear(steps_, x));
    }
    return;
  }
  // Slot to bus: the variable's value becomes the slot's single sample. One
  // try at the slot's lock: held by another thread, the slot keeps its last
  // value until the next step. The buffer was made when the link was bound.
  const double v = var_->value();
  if (!bus_->has(index_)) return;
  CoreBusx::Slot& s = bus_->slot(index_);
  if (!s.lock.tryac()) return;
  CoreLock guard(&s.lock, 0, CoreLock::adopted);
  if (!s.buf.valid() || s.buf->samples() < 1 || s.buf->channels() < 1) return;
  s.woff = 0;
  s.written = 1;
  s.buf->chanl(0)[0] = v;
}
