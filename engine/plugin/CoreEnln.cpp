#include "engine/plugin/CoreEnln.h"

// Each call goes to the engine with the link's selector; a link without an
// engine answers the neutral value.

bool CoreEnln::getbb(int32_t code, CoreCidx* ix) { return engine_.valid() && engine_->getbb(code, ix, sel()); }

void CoreEnln::setbb(int32_t code, bool value, CoreCidx* ix) {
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

int16_t CoreEnln::getbh(int32_t code, CoreCidx* ix) { return engine_.valid() ? engine_->getbh(code, ix, sel()) : 0; }

void CoreEnln::setbh(int32_t code, int16_t value, CoreCidx* ix) {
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
  // The commands that add an instance move the link onto it.
  if (code == 315 || code == 352) setsel(engine_->lastsel());
}
