#pragma once
// PopupMenu: a control that pops up a menu of entries when clicked: titles,
// "-" separators (never chosen) and submenus. The popup is modal: it runs
// from the click (after the frame's guarded section) and returns when the
// menu closes. The last result is the chosen entry's index, or -1 when the
// menu closed without a choice; the last item menu is the (sub)menu it was
// chosen in. With kMultipleCheckStyle, setCurrent toggles an entry's check
// mark instead of moving the current entry.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/editor/gui/Control.h"

namespace tvgui {

class PopupMenu : public Control {
 public:
  static constexpr int32_t kMultipleCheckStyle = 1024;

  struct Entry {
    std::string title;
    PopupMenu* submenu = nullptr;  // remembered while listed
    bool checked = false;
    bool separator() const { return title == "-"; }
  };

  PopupMenu(const Rect& size, ControlListener* listener, int32_t tag, Bitmap* background = nullptr,
              int32_t style = 0);
  ~PopupMenu() override;

  // addEntry: a title ("-" for a separator); its index.
  int32_t addEntry(const std::string& title);
  // addEntry: a submenu under a title (remembered); its index.
  int32_t addEntry(PopupMenu* submenu, const std::string& title);
  void removeAllEntry();
  int32_t getNbEntries() const { return static_cast<int32_t>(entries_.size()); }
  const Entry* getEntry(int32_t i) const;
  int32_t getStyle() const { return style_; }
  void setNbItemsPerColumn(int32_t n) { perColumn_ = n; }
  int32_t getNbItemsPerColumn() const { return perColumn_; }
  // setCurrent: makes entry i current (value i / (entries - 1)); with the
  // multiple-check style, toggles its check mark. False outside the entries.
  bool setCurrent(int32_t index);
  int32_t getCurrentIndex() const { return current_; }
  bool isChecked(int32_t index) const;
  int32_t getLastResult() const { return lastResult_; }
  PopupMenu* getLastItemMenu(int32_t& index) const {
    index = lastIndex_;
    return lastMenu_;
  }

  void draw(DrawContext& context) override;
  // onMouseDown: a left click pops the menu up.
  MouseResult onMouseDown(Point& where, const int32_t& buttons) override;
  // popup: shows the menu through the frame's platform and takes the
  // choice; true when an entry was chosen.
  bool popup();

 private:
  std::vector<Entry> entries_;
  int32_t style_;
  int32_t perColumn_ = -1;
  int32_t current_ = 0;
  int32_t lastResult_ = -1;
  int32_t lastIndex_ = -1;
  PopupMenu* lastMenu_ = nullptr;
};

}  // namespace tvgui
