#include "engine/dsp/CoreModl.h"

const char* CoreModl::ename(int32_t i) noexcept {
  static const char* const kNames[] = {"cmpin", "cmpcl", "cmpst", "cmpgt", "cmppr"};
  return i >= 12 && i <= 16 ? kNames[i - 12] : nullptr;
}

void CoreModl::attach(CoreHndl<CoreDls_> lib) {
  close();
  lib_ = lib;
  if (!lib_.valid()) return;
  for (int32_t i = 0; i < kEntries; ++i) {
    const char* n = ename(i);
    entries_[i] = n != nullptr ? lib_->sym(n) : nullptr;
  }
}

void CoreModl::close() {
  for (void*& e : entries_) e = nullptr;
  lib_ = CoreHndl<CoreDls_>();
}
