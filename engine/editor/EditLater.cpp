#include "engine/editor/EditLater.h"

#include <exception>
#include <utility>

#include "engine/editor/CoreEdit.h"
#include "engine/editor/gui/StripKnob.h"
#include "engine/runtime/Logger.h"

EditLater::EditLater(CoreHndl<CorePctx> ctx, CtrlFace* effect) : ctx_(std::move(ctx)), effect_(effect) {}

// The editor goes before the context it was made over.
EditLater::~EditLater() {
  edit_.store(nullptr, std::memory_order_release);
  held_.reset();
}

CoreHndl<EditFace> EditLater::make(const CoreHndl<CorePctx>& ctx, CtrlFace* effect) {
  return CoreHndl<EditFace>(new EditLater(ctx, effect));
}

CoreEdit* EditLater::editor() {
  if (CoreEdit* e = made()) return e;
  std::lock_guard<std::mutex> g(making_);
  if (CoreEdit* e = made()) return e;
  if (failed_) return nullptr;
  try {
    held_ = CoreEdit::make(ctx_, effect_);
  } catch (const std::exception& x) {
    logerr(CoreStrg("the editor could not be made: ") + CoreStrg(x.what()), 1);
  } catch (...) {
    logerr(CoreStrg("the editor could not be made"), 1);
  }
  auto* e = dynamic_cast<CoreEdit*>(held_.get());
  if (e == nullptr) {
    failed_ = true;
    held_.reset();
    return nullptr;
  }
  e->setfeeds(feeds());
  if (knob_ >= 0) tvgui::StripKnob::setKnobMode(knob_);
  edit_.store(e, std::memory_order_release);
  return e;
}

bool EditLater::getRect(ERect** rect) {
  CoreEdit* e = editor();
  return e != nullptr && e->getRect(rect);
}

bool EditLater::open(void* window) {
  CoreEdit* e = editor();
  return e != nullptr && e->open(window);
}

void EditLater::close() {
  if (CoreEdit* e = made()) e->close();
}

void EditLater::idle() {
  if (CoreEdit* e = made()) e->idle();
}

bool EditLater::onKeyDown(int32_t character, int32_t virtualKey, int32_t modifiers) {
  CoreEdit* e = made();
  return e != nullptr && e->onKeyDown(character, virtualKey, modifiers);
}

bool EditLater::onKeyUp(int32_t character, int32_t virtualKey, int32_t modifiers) {
  CoreEdit* e = made();
  return e != nullptr && e->onKeyUp(character, virtualKey, modifiers);
}

// The knob mode is the GUI layer's process-wide value: it is set without
// making the editor, and set again after the editor is made, whose
// construction applies the configured mode first (the host's call wins, as
// it did over an editor made with the effect).
bool EditLater::setKnobMode(int32_t mode) {
  std::lock_guard<std::mutex> g(making_);
  knob_ = mode;
  return tvgui::StripKnob::setKnobMode(mode);
}

bool EditLater::isOpen() const {
  const CoreEdit* e = made();
  return e != nullptr && e->isOpen();
}

void EditLater::setfeeds(CoreHndl<feedtab> t) {
  std::lock_guard<std::mutex> g(making_);
  EditFace::setfeeds(t);
  if (CoreEdit* e = made()) e->setfeeds(std::move(t));
}
