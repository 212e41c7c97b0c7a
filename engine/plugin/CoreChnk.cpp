#include "engine/plugin/CoreChnk.h"

CoreChnk::CoreChnk(CoreHndl<CoreEngn> engine, int32_t mode) : engine_(std::move(engine)), mode_(mode == 0 ? 1 : mode) {
  if (engine_.valid()) base_ = engine_->getbs(497, nullptr, -1);
}

int32_t CoreChnk::getck(void** out) {
  if (out != nullptr) *out = nullptr;
  if (!engine_.valid()) return 0;
  const uint8_t* bytes = nullptr;
  const int32_t n = engine_->getck(&bytes, false);
  if (out != nullptr) *out = const_cast<uint8_t*>(bytes);
  return bytes == nullptr ? 0 : n;
}

void CoreChnk::setck(const void* data, int32_t size) {
  if (!engine_.valid()) return;
  engine_->setck(static_cast<const uint8_t*>(data), size, false);
}
