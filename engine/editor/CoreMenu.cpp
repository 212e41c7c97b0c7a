#include "engine/editor/CoreMenu.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "engine/editor/ViewHold.h"
#include "engine/plugin/CorePmsg.h"
#include "engine/runtime/CoreLock.h"

using tvgui::PopupMenu;
using tvgui::Rect;

namespace {

// cell16: a skin value as the frame's 16-bit zone value (saturated).
int16_t cell16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

std::string textof(const CoreMitm& r) { return std::string(r.text); }

}  // namespace

CoreMenu::CoreMenu(CorePpwr* plugin, int32_t x, int32_t y, int32_t w, int32_t h, bool disableLast, int32_t set,
                   CoreHndl<CoreMids> ids)
    : x_(x), y_(y), w_(w), h_(h), set_(set), nolast_(disableLast ? 1 : 0), plugin_(plugin),
      lock_(new CoreSema()), ids_(std::move(ids)) {
  // Without the editor's list the menu keeps ids of its own.
  if (!ids_.valid()) ids_ = CoreHndl<CoreMids>(new CoreMids());
}

CoreMenu::~CoreMenu() { detch(); }

void CoreMenu::attch(CoreHndl<CoreFrme> container, tvgui::ControlListener* listener, int32_t idBase) {
  {
    CoreLock g(*lock_);
    if (attached_) return;
    attached_ = 1;
    base_ = idBase;
    percol_ = kPerColumn;
    frame_ = std::move(container);
    mainid_ = ids_->newid(base_);
    main_ = new PopupMenu(Rect(), listener, mainid_, nullptr, style_);
    ids_->setmn(mainid_, main_, set_);
    counter_ = base_;
    main_->setNbItemsPerColumn(percol_);
    // The frame holds a reference of its own beside ours.
    viewhold::place(frame_.get(), main_);
  }
  // Hidden until the effect reports the menu shown.
  updte(CoreMhed());
}

void CoreMenu::unbind() {
  if (frame_.valid()) frame_->setzn(set_, nullptr, 0, 0, 0, 0, true);
}

void CoreMenu::detch() {
  CoreLock g(*lock_);
  if (!attached_) return;
  attached_ = 0;
  unbind();
  // The ids leave the list with their menus, so no routing finds a menu
  // that is gone.
  ids_->relid(main_);
  ids_->drop(mainid_);
  mainid_ = -1;
  folder_ = nullptr;
  viewhold::unplace(frame_.get(), main_);
  main_->forget();
  main_ = nullptr;
  frame_.reset();
}

void CoreMenu::updte(const CoreMhed& head) {
  CoreLock g(*lock_);
  shown_ = head.shown != 0 ? 1 : 0;
  if (!attached_) return;
  if (!shown_) {
    unbind();
    return;
  }
  // 1. The records, bounded.
  const int32_t count = std::clamp<int32_t>(head.count, 0, kMaxRecords);
  records_.assign(static_cast<std::size_t>(count), CoreMitm());
  if (count > 0 && plugin_ != nullptr)
    CorePmsg::get(plugin_, CorePmsg::kMenuItems + set_, records_.data(), count * CorePmsg::kItemSize);
  for (CoreMitm& r : records_) r.text[sizeof r.text - 1] = '\0';
  // 2. Items per column; below 1 all items stand in one column.
  percol_ = head.percol >= 1 ? head.percol : -1;
  // 3. The last record is the selection.
  const CoreStrg selection = count >= 1 ? CoreStrg(records_.back().text) : CoreStrg("");
  // 4. The rebuild waits for an open popup (the frame's menu lock) and
  // changes the option menus only while the frame does not draw.
  CoreSema* menus = frame_.valid() ? &frame_->menulock() : nullptr;
  CoreLock m(menus);
  {
    CoreLock d(frame_.valid() ? frame_->drawuse : nullptr);
    main_->setNbItemsPerColumn(percol_);
    Found found;
    build(count - 1, selection, found);
    if (found.tag >= 0 && found.index >= 0) {
      PopupMenu* at = ids_->find_(found.tag);
      if (at != nullptr && at != folder_) fillc(at, found.index);
    }
  }
  // 5. Placement, still under the menu lock (a popup reads where the menu
  // sits); the frame moves the menu under its draw lock.
  if (!frame_.valid()) return;
  if (x_ < 0)
    frame_->setzn(set_, main_, head.x, head.y, head.w, head.h, true);
  else
    frame_->setzn(set_, main_, cell16(x_), cell16(y_), cell16(w_), cell16(h_), false);
}

PopupMenu* CoreMenu::submn() {
  const int32_t id = ids_->newid(counter_);
  auto* m = new PopupMenu(Rect(), nullptr, id, nullptr, style_);
  ids_->setmn(id, m, set_);
  // The next search starts past the id taken, so ids held by other menus
  // are stepped over once, not once per submenu.
  counter_ = id < std::numeric_limits<int32_t>::max() ? id + 1 : id;
  m->setNbItemsPerColumn(percol_);
  return m;
}

void CoreMenu::build(int32_t records, const CoreStrg& selection, Found& found) {
  // 1. The old tree's ids and entries go (the entries drop the submenus).
  ids_->relid(main_);
  main_->removeAllEntry();
  folder_ = nullptr;
  title_ = CoreStrg("");
  if (records < 0) return;  // no records: an empty menu

  // 2. The tree: each record hangs from the nearest node on the path whose
  // record is its parent, or from the path's last node. The path holds the
  // root and at most kMaxDepth levels; deeper records hang from its end.
  // Nodes are records by index (the root is -1), children kept in order.
  tree_.assign(static_cast<std::size_t>(std::max(records, 1)), {});
  std::vector<int32_t>& roots = tree_[0];  // record 0 is the title: its slot holds the root's children
  struct Step {
    int32_t index;
    std::vector<int32_t>* kids;
  };
  std::vector<Step> path;
  path.reserve(kMaxDepth + 1);
  path.push_back({-1, &roots});
  for (int32_t a = 1; a < records; ++a) {
    const int32_t parent = records_[static_cast<std::size_t>(a)].value;
    for (std::size_t j = path.size(); j-- > 0;) {
      if (path[j].index == parent) {
        path.resize(j + 1);
        break;
      }
    }
    path.back().kids->push_back(a);
    if (static_cast<int32_t>(path.size()) <= kMaxDepth) path.push_back({a, &tree_[static_cast<std::size_t>(a)]});
  }

  // 3.-5. The current-folder submenu first, then the tree.
  counter_ = base_;
  if (!nolast_) {
    title_ = CoreStrg(records_[0].text);
    folder_ = submn();
    main_->addEntry(folder_, textof(records_[0]));
    folder_->forget();  // the entry holds it
  }
  addtr(main_, 0, selection, found);
  tree_.clear();
}

void CoreMenu::addtr(PopupMenu* m, int32_t node, const CoreStrg& selection, Found& found) {
  const int32_t base = m->getNbEntries();
  const std::vector<int32_t>& kids = tree_[static_cast<std::size_t>(node)];
  for (int32_t i = 0; i < static_cast<int32_t>(kids.size()); ++i) {
    const int32_t child = kids[static_cast<std::size_t>(i)];
    const std::string text = textof(records_[static_cast<std::size_t>(child)]);
    if (!tree_[static_cast<std::size_t>(child)].empty()) {
      PopupMenu* sub = submn();
      m->addEntry(sub, text);
      sub->forget();
      addtr(sub, child, selection, found);
    } else {
      m->addEntry(text);
      if (text == selection.text()) {
        found.tag = m->getTag();
        found.index = base + i;
        m->setCurrent(base + i);
      }
    }
  }
}

void CoreMenu::fillc(PopupMenu* m, int32_t index) {
  if (nolast_ || folder_ == nullptr) return;
  folder_->removeAllEntry();
  for (int32_t e = 0; e < m->getNbEntries(); ++e) {
    const PopupMenu::Entry* entry = m->getEntry(e);
    if (entry == nullptr || (!entry->title.empty() && entry->title[0] == '-') || entry->title == title_.text())
      continue;
    // The repeat of the selection is the current one, wherever separators
    // and the title's own entry left gaps before it.
    const int32_t at = folder_->addEntry(entry->title);
    if (e == index) folder_->setCurrent(at);
  }
}

bool CoreMenu::intree(const PopupMenu* m) const {
  std::vector<const PopupMenu*> todo{main_};
  while (!todo.empty()) {
    const PopupMenu* at = todo.back();
    todo.pop_back();
    if (at == m) return true;
    for (int32_t e = 0; e < at->getNbEntries(); ++e)
      if (const PopupMenu::Entry* entry = at->getEntry(e); entry->submenu != nullptr) todo.push_back(entry->submenu);
  }
  return false;
}

void CoreMenu::selct() {
  if (!lock_->tryac()) return;  // a rebuild runs: the choice is dropped
  CoreLock g(lock_.get(), 0, CoreLock::adopted);
  if (!attached_) return;
  int32_t index = -1;
  PopupMenu* last = main_->getLastItemMenu(index);
  // The menu the popup chose in must still be one of this tree's.
  if (last == nullptr || index < 0 || !intree(last)) return;
  PopupMenu* m = ids_->find_(last->getTag());
  if (m == nullptr) return;
  const PopupMenu::Entry* entry = m->getEntry(index);
  if (entry == nullptr) return;
  // The chosen entry ends checked whether or not the popup checked it.
  if (!m->isChecked(index)) m->setCurrent(index);
  if (entry->title == "0") return;
  CoreMitm rec = records_.empty() ? CoreMitm() : records_.front();
  std::memset(rec.text, 0, sizeof rec.text);
  std::memcpy(rec.text, entry->title.data(), std::min(entry->title.size(), sizeof rec.text - 1));
  CorePmsg::send(plugin_, CorePmsg::kMenuText + set_, &rec, CorePmsg::kItemSize);
}
