#pragma once
// XlibPlatform: the frame's platform on X11: a child window of the host's
// parent window on a display connection of its own. Its events are read and
// handed to the frame from the frame's idle (the host's UI thread); the
// frame's image is copied to the window area by area, so the window shows
// the same pixels as the headless image. The pointer and its buttons are
// queried from the server; an option menu pops up as an override-redirect
// window with a nested event loop of its own.
#include <cstdint>

#include "engine/editor/gui/PlatformFrame.h"

typedef struct _XDisplay Display;
typedef struct _XGC* GC;
union _XEvent;

namespace tvgui {

class Frame;

class XlibPlatform : public PlatformFrame {
 public:
  // Pixels of one popup menu row.
  static constexpr int kRowHeight = 18;
  static constexpr int kColumnWidth = 160;
  // Two presses closer than this (ms) at one place make a double click.
  static constexpr int64_t kDoubleClickMs = 400;

  // XlibPlatform: opens the display (null: the default one) and makes the
  // child window of `parent`, mapped, the size of the frame. valid() tells
  // whether that worked.
  XlibPlatform(Frame& frame, unsigned long parent, const char* display = nullptr);
  ~XlibPlatform() override;
  XlibPlatform(const XlibPlatform&) = delete;
  XlibPlatform& operator=(const XlibPlatform&) = delete;

  bool valid() const { return window_ != 0; }
  unsigned long window() const { return window_; }
  Display* display() const { return dpy_; }

  bool getCurrentMousePosition(Point& where) override;
  int32_t getCurrentMouseButtons() override;
  void present(cairo_surface_t* image, const Rect& area) override;
  PopupChoice popup(PopupMenu& menu, const Point& where) override;
  void events() override;

 private:
  void handle(_XEvent& e);
  // A nested popup at root coordinates; the menu and index chosen.
  PopupChoice show(PopupMenu& menu, int rootx, int rooty);

  Frame& frame_;
  Display* dpy_ = nullptr;
  unsigned long window_ = 0;
  GC gc_ = nullptr;
  int64_t lastPress_ = -1000000;
  int lastx_ = -1, lasty_ = -1;
};

}  // namespace tvgui
