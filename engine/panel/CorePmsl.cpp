/*
 * Stores the state of popup menus in slots and turns it into fixed-size headers for the message
 * object. set writes a slot and then sends through showp, which rebuilds a shown menu's table
 * first; resend repeats this for the slots marked shown. Two locks are in play: send_ is taken
 * first and keeps a store and its header together, while lock_ guards the slots and is held only
 * briefly.
 */
#include "engine/panel/CorePmsl.h"

#include <cstring>

#include "engine/runtime/CoreLock.h"

void CorePmsl::build(int16_t n) {
  CoreLock g(lock_);
  slots_.clear();
  slots_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  if (n >= 1) {
    CoreHndl<CorePopm> m(new CorePopm());
    m->bind(link_, 0);
    slots_[0].menu = m;
  }
}

void CorePmsl::bind(int16_t index, CoreHndl<CorePopm> menu) {
  CoreLock g(lock_);
  if (index >= 0 && static_cast<std::size_t>(index) < slots_.size())
    slots_[static_cast<std::size_t>(index)].menu = std::move(menu);
}

CoreHndl<CorePopm> CorePmsl::item(int16_t index) {
  CoreLock g(lock_);
  if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) return CoreHndl<CorePopm>();
  return slots_[static_cast<std::size_t>(index)].menu;
}

void CorePmsl::set(bool shown, int16_t index, int16_t value, const CoreStrg& title, const CoreStrg& status) {
  CoreLock s(send_);
  {
    // The block ends before showp, which takes lock_ itself through item.
    CoreLock g(lock_);
    if (index < 0 || static_cast<std::size_t>(index) >= slots_.size()) return;
    Slot& x = slots_[static_cast<std::size_t>(index)];
    x.value = value;
    x.title = title;
    x.status = status;
    x.shown = shown ? 1 : 0;
  }
  showp(shown, index, value, title, status);
}

void CorePmsl::settx(int16_t index, const CoreStrg& text) {
  CoreLock s(send_);
  CoreLock g(lock_);
  if (index >= 0 && static_cast<std::size_t>(index) < slots_.size())
    slots_[static_cast<std::size_t>(index)].status = text;
}

void CorePmsl::showp(bool shown, int16_t index, int16_t value, const CoreStrg& title, const CoreStrg& status) {
  if (messages_ == nullptr) return;
  uint8_t head[kHeadSize] = {};
  head[0] = shown ? 1 : 0;
  const CoreHndl<CorePopm> menu = item(index);
  // A hidden slot, or one without a menu, sends zeros after byte 0.
  if (shown && menu.valid()) {
    const int32_t rows = menu->table(title, status);
    menu->built = 1;
    // The row count fills bytes 4 to 7, the placement 8 to 15 and the value 16 and 17.
    std::memcpy(head + 4, &rows, sizeof rows);
    std::memcpy(head + 8, menu->anchor().data(), 4 * sizeof(int16_t));
    std::memcpy(head + 16, &value, sizeof value);
  }
  messages_->setmv(kHead + index, 0, 0, head, kHeadSize);
  messages_->notfy(kHead + index);
}

void CorePmsl::resend() {
  CoreLock s(send_);
  const int16_t n = static_cast<int16_t>(count());
  for (int16_t i = 0; i < n; ++i) {
    Slot copy;
    {
      CoreLock g(lock_);
      // clear and build do not take send_, so the list may have shrunk since it was counted.
      if (static_cast<std::size_t>(i) >= slots_.size()) break;
      const Slot& x = slots_[static_cast<std::size_t>(i)];
      if (x.shown == 0) continue;
      // Copied out so that lock_ is free again while showp runs.
      copy.value = x.value;
      copy.title = x.title;
      copy.status = x.status;
    }
    showp(true, i, static_cast<int16_t>(copy.value), copy.title, copy.status);
  }
}

void CorePmsl::clear() {
  CoreLock g(lock_);
  slots_.clear();
}

int32_t CorePmsl::count() {
  CoreLock g(lock_);
  return static_cast<int32_t>(slots_.size());
}

bool CorePmsl::shown(int16_t index) {
  CoreLock g(lock_);
  return index >= 0 && static_cast<std::size_t>(index) < slots_.size() &&
         slots_[static_cast<std::size_t>(index)].shown != 0;
}
