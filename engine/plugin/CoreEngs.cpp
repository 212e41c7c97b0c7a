#include "engine/plugin/CoreEngs.h"

bool CoreEngs::getbb(int32_t code, CoreCidx* ix, int16_t sel) {
  RdSlot slot(lock_);
  return CoreEngb::getbb(code, ix, sel);
}

void CoreEngs::setbb(int32_t code, bool value, CoreCidx* ix, int16_t sel) {
  RdSlot slot(lock_);
  CoreEngb::setbb(code, value, ix, sel);
}

int32_t CoreEngs::getbl(int32_t code, CoreCidx* ix, int16_t sel) {
  RdSlot slot(lock_);
  return CoreEngb::getbl(code, ix, sel);
}

CoreStrg CoreEngs::getbs(int32_t code, CoreCidx* ix, int16_t sel) {
  RdSlot slot(lock_);
  return CoreEngb::getbs(code, ix, sel);
}

void CoreEngs::setbs(int32_t code, const CoreStrg& text, CoreCidx* ix, int16_t sel) {
  RdSlot slot(lock_);
  CoreEngb::setbs(code, text, ix, sel);
}

void CoreEngs::setbv(int32_t code, CoreCidx* ix, int16_t sel) {
  if (code == 327) bcast([](InstanceApi& in) { in.setbb(258, true, nullptr); });
  RdSlot slot(lock_);
  CoreEngb::setbv(code, ix, sel);
}

void CoreEngs::rblst() {
  if (getbb(440, nullptr, -1)) {
    const CoreStrg text = getbs(440, nullptr, -1);
    if (text != CoreStrg("NULL")) {
      setbs(440, text, nullptr, -1);
      WrSide writer(lock_);
      rbmap();
    }
  }
  setbb(440, false, nullptr, -1);
}
