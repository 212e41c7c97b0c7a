/*
 * Routes presses and queued keys to a list of edit fields and keeps the capture flag in step with
 * whether one is being edited. touch starts an edit and turns capture on; pumpk, run repeatedly,
 * feeds the keys, redraws, and turns capture off once no edit is left.
 */
#include "engine/panel/CoreFlst.h"

#include "engine/runtime/CoreLock.h"

void CoreFlst::build(int16_t n) {
  clear();
  count_ = n;
  CoreLock g(lock_);
  for (int16_t i = 0; i < n; ++i) fields_.emplace_back(new CoreEfld(screen_));
}

CoreHndl<CoreEfld> CoreFlst::field(int16_t index) {
  CoreLock g(lock_);
  if (index < 0 || static_cast<std::size_t>(index) >= fields_.size()) return CoreHndl<CoreEfld>();
  return fields_[static_cast<std::size_t>(index)];
}

std::vector<CoreHndl<CoreEfld>> CoreFlst::snapshot() {
  CoreLock g(lock_);
  return fields_;
}

void CoreFlst::clear() {
  // Declared before the lock, so it is destroyed after the lock is released and the old handles
  // are dropped outside it.
  std::vector<CoreHndl<CoreEfld>> gone;
  CoreLock g(lock_);
  gone.swap(fields_);
}

void CoreFlst::sendc(uint8_t b) {
  if (effect_ == nullptr) return;
  msg_ = b;
  effect_->setmv(kCapture, 0, 0, &msg_, 1);
  effect_->notfy(kCapture);
}

void CoreFlst::touch(int16_t x, int16_t y, bool pressed) {
  if ((x == 0 && y == 0) || !pressed) return;
  bool hit = false;
  const std::vector<CoreHndl<CoreEfld>> fields = snapshot();
  // The loop goes on after a hit because the later fields still need their edits ended.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    CoreEfld& f = *fields[i];
    if (!f.hits(x, y)) {
      f.edits(false);
      continue;
    }
    f.press(x);
    current_ = static_cast<int16_t>(i);
    sendc(1);
    hit = true;
  }
  if (hit) {
    capture_ = 1;
  } else {
    sendc(0);
    capture_ = 0;
  }
}

void CoreFlst::pumpk() {
  std::string keys;
  if (capture_ != 0 && queue_.valid()) {
    EvtqRec r;
    // Zero key characters are skipped because one would cut the text short at c_str below.
    while (queue_->take(kKeyEvent, r, false, -1))
      if (r.keych() != 0) keys.push_back(static_cast<char>(r.keych()));
  }
  const CoreStrg k(keys.c_str());
  bool editing = false;
  for (const CoreHndl<CoreEfld>& h : snapshot()) {
    CoreEfld& f = *h;
    if (f.editing()) f.keyin(k);
    // Asked again because keyin may just have ended the edit.
    if (f.editing()) editing = true;
    f.drawf();
  }
  if (!editing && capture_ != 0) {
    capture_ = 0;
    sendc(0);
  }
}
