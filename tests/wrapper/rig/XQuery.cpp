#include "tests/wrapper/XQuery.h"

#include <X11/Xlib.h>

namespace {

// A window gone between two requests is an answer, not a fault.
int ignore(Display*, XErrorEvent*) { return 0; }

// The program's handler while a query object lives, as a host's: a window
// that another client destroyed while requests about it were still on their
// way (JUCE's VST 2 host moves the effect's window on its own connection,
// the effect destroys it on its own) is normal X life; every other error
// goes to the handler before (Xlib's own reports it and ends the program).
XErrorHandler before = nullptr;
int hostHandler(Display* d, XErrorEvent* e) {
  if (e->error_code == BadWindow) return 0;
  return before != nullptr ? before(d, e) : 0;
}

// The window-manager names a desktop's window manager has made on its
// server. A bare virtual server has none of them, and JUCE sets some
// window properties by them without checking that they exist.
const char* const kDesktopAtoms[] = {
    "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
    "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MINIMIZE",
    "_NET_WM_ACTION_CLOSE"};

}  // namespace

XQuery::XQuery(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  auto* d = static_cast<Display*>(display_);
  if (d == nullptr) return;
  before = XSetErrorHandler(hostHandler);
  for (const char* name : kDesktopAtoms) XInternAtom(d, name, False);
  XSync(d, False);
}

XQuery::~XQuery() {
  if (display_ == nullptr) return;
  XCloseDisplay(static_cast<Display*>(display_));
  XSetErrorHandler(before);
  before = nullptr;
}

XQuery::Geometry XQuery::geometry(unsigned long window) const {
  Geometry g;
  auto* d = static_cast<Display*>(display_);
  if (d == nullptr || window == 0) return g;
  auto* old = XSetErrorHandler(ignore);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0, border = 0, depth = 0;
  if (XQueryTree(d, window, &root, &parent, &children, &count) != 0) {
    if (children != nullptr) XFree(children);
    if (XGetGeometry(d, window, &root, &g.x, &g.y, &g.w, &g.h, &border, &depth) != 0) g.parent = parent;
  }
  XSync(d, False);
  XSetErrorHandler(old);
  return g;
}
