#pragma once
// PlatformFrame: what the frame needs of the window system: the pointer
// and its buttons, showing drawn areas, and the modal popup of an option
// menu. HeadlessPlatform serves tests: the pointer, buttons and the popup's
// choice are set by the test, shown areas are counted. A key filter set on a
// platform frame sees every key event of that frame's window before the frame.
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/editor/gui/GuiTypes.h"

typedef struct _cairo_surface cairo_surface_t;

namespace tvgui {

class PopupMenu;

// PopupChoice: the menu an entry was chosen in and its index; index -1
// when the popup closed without a choice.
struct PopupChoice {
  PopupMenu* menu = nullptr;
  int32_t index = -1;
};

// PlatformKey: one key event of a window as the window system gives it: the
// key symbol (X11 keysym numbers), the text the key types (may be empty) and
// whether it is a press or a release.
struct PlatformKey {
  uint32_t symbol = 0;
  char text[8] = {};
  int32_t length = 0;
  bool press = true;
};

// KeyFilter: sees the key events of one window before its frame does.
class KeyFilter {
 public:
  virtual ~KeyFilter() = default;
  // takeKey: true when the filter took the event (the frame never sees it).
  virtual bool takeKey(const PlatformKey& key) = 0;
};

class PlatformFrame {
 public:
  virtual ~PlatformFrame() = default;
  // setKeyFilter: the filter of this window's key events (null: none). The
  // filter must outlive its setting.
  void setKeyFilter(KeyFilter* filter) { keyFilter_.store(filter); }
  KeyFilter* keyFilter() const { return keyFilter_.load(); }
  // filterKey: whether the window's filter took `key`.
  bool filterKey(const PlatformKey& key) {
    KeyFilter* f = keyFilter_.load();
    return f != nullptr && f->takeKey(key);
  }
  // getCurrentMousePosition: the pointer in frame coordinates; false when it
  // cannot be read.
  virtual bool getCurrentMousePosition(Point& where) = 0;
  // getCurrentMouseButtons: the mouse buttons and modifiers held.
  virtual int32_t getCurrentMouseButtons() = 0;
  // present: the frame's image has been redrawn within `area`.
  virtual void present(cairo_surface_t* image, const Rect& area) = 0;
  // popup: shows the menu at `where` (frame coordinates) and returns when it
  // closes.
  virtual PopupChoice popup(PopupMenu& menu, const Point& where) = 0;
  // events: reads and hands the window system's pending events to the frame
  // (nothing for a platform without events).
  virtual void events() {}

 private:
  std::atomic<KeyFilter*> keyFilter_{nullptr};
};

class HeadlessPlatform : public PlatformFrame {
 public:
  bool getCurrentMousePosition(Point& where) override {
    if (!pointerKnown) return false;
    where = pointer;
    return true;
  }
  int32_t getCurrentMouseButtons() override { return buttons; }
  void present(cairo_surface_t*, const Rect& area) override { shown.push_back(area); }
  PopupChoice popup(PopupMenu& menu, const Point& where) override {
    ++popups;
    popupAt = where;
    PopupChoice c = choice;
    if (c.menu == nullptr && c.index >= 0) c.menu = &menu;
    return c;
  }

  Point pointer;
  bool pointerKnown = true;
  int32_t buttons = 0;
  // choice: what the next popups answer (a null menu means the one shown).
  PopupChoice choice;
  int32_t popups = 0;
  Point popupAt;
  std::vector<Rect> shown;
};

}  // namespace tvgui
