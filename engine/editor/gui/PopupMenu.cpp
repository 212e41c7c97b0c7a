/*
 * Keeps a list of titles, separators and submenus and turns a left click into a modal choice from
 * it. The popup is deferred through the frame, or run at once when there is no frame or it
 * declines. A choice becomes current in the menu it came from, while the edit is announced by the
 * menu that was popped up. Listed submenus stay referenced until the list is emptied, which
 * destruction also does.
 */
#include "engine/editor/gui/PopupMenu.h"

#include "engine/editor/gui/DrawContext.h"
#include "engine/editor/gui/Frame.h"

namespace tvgui {

PopupMenu::PopupMenu(const Rect& size, ControlListener* listener, int32_t tag, Bitmap* background, int32_t style)
    : Control(size, listener, tag, background), style_(style) {}

PopupMenu::~PopupMenu() { removeAllEntry(); }

int32_t PopupMenu::addEntry(const std::string& title) {
  entries_.push_back({title, nullptr, false});
  return getNbEntries() - 1;
}

int32_t PopupMenu::addEntry(PopupMenu* submenu, const std::string& title) {
  if (submenu != nullptr) submenu->remember();
  entries_.push_back({title, submenu, false});
  return getNbEntries() - 1;
}

void PopupMenu::removeAllEntry() {
  for (Entry& e : entries_)
    if (e.submenu != nullptr) e.submenu->forget();
  entries_.clear();
  current_ = 0;
}

const PopupMenu::Entry* PopupMenu::getEntry(int32_t i) const {
  return i >= 0 && i < getNbEntries() ? &entries_[static_cast<std::size_t>(i)] : nullptr;
}

bool PopupMenu::setCurrent(int32_t index) {
  if (index < 0 || index >= getNbEntries()) return false;
  if ((style_ & kMultipleCheckStyle) != 0) {
    Entry& e = entries_[static_cast<std::size_t>(index)];
    e.checked = !e.checked;
  } else {
    current_ = index;
  }
  // The value follows the index in both styles: index 2 of 5 entries gives 2 / 4 = 0.5. A lone
  // entry gives 0, which avoids dividing by zero.
  setValue(getNbEntries() > 1 ? static_cast<double>(index) / (getNbEntries() - 1) : 0.0);
  setDirty(true);
  return true;
}

bool PopupMenu::isChecked(int32_t index) const {
  const Entry* e = getEntry(index);
  return e != nullptr && e->checked;
}

void PopupMenu::draw(DrawContext& context) {
  View::draw(context);
  const Entry* e = getEntry(current_);
  if (e != nullptr && (style_ & kMultipleCheckStyle) == 0 && !e->separator())
    context.drawString(e->title, Point(size_.left + 2, size_.bottom - 3));
  setDirty(false);
}

MouseResult PopupMenu::onMouseDown(Point&, const int32_t& buttons) {
  if ((buttons & kLButton) == 0) return kMouseEventNotHandled;
  if (frame_ == nullptr || !frame_->defer(this, Frame::Deferred::kPopup)) popup();
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool PopupMenu::popup() {
  lastResult_ = -1;
  lastIndex_ = -1;
  lastMenu_ = nullptr;
  PlatformFrame* p = frame_ != nullptr ? frame_->getPlatformFrame() : nullptr;
  if (p == nullptr) return false;
  remember();  // the listener may remove this menu while it is told
  const PopupChoice c = p->popup(*this, size_.getTopLeft());
  bool chosen = false;
  const Entry* e = c.menu != nullptr ? c.menu->getEntry(c.index) : nullptr;
  // A separator, an entry that opens a submenu, or an index outside the list counts as no choice,
  // so the last results keep their reset values.
  if (e != nullptr && !e->separator() && e->submenu == nullptr) {
    // Stored before the edit below, so that a listener told of it can already read which menu and
    // index were chosen.
    lastResult_ = c.index;
    lastIndex_ = c.index;
    lastMenu_ = c.menu;
    c.menu->setCurrent(c.index);
    beginEdit();
    valueChanged();
    endEdit();
    chosen = true;
  }
  forget();
  return chosen;
}

}  // namespace tvgui
