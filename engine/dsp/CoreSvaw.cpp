#include "engine/dsp/CoreSvaw.h"

void CoreSvaw::work() {
  CoreSvca* root = nullptr;
  try {
    root = ksetbld1(pool_, fsys_, rate_, klen_, holder_, list_, key_, prefix_, bpsuf_, fsuf_, pathpfx_, 0, lock_);
  } catch (...) {
    // A worker thread has no caller to take an exception: no tree.
    root = nullptr;
  }
  if (result_ != nullptr) *result_ = root;
}
