#include "engine/editor/gui/XlibPlatform.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "engine/editor/gui/Frame.h"
#include "engine/editor/gui/PopupMenu.h"

namespace tvgui {
namespace {

// modifiers: the frame's button and modifier bits of an X state mask.
int32_t modifiers(unsigned int state) {
  int32_t b = 0;
  if (state & Button1Mask) b |= kLButton;
  if (state & Button2Mask) b |= kMButton;
  if (state & Button3Mask) b |= kRButton;
  if (state & Button4Mask) b |= kButton4;
  if (state & Button5Mask) b |= kButton5;
  if (state & ShiftMask) b |= kShift;
  if (state & ControlMask) b |= kControl;
  if (state & Mod1Mask) b |= kAlt;
  return b;
}

// XTrap: the error handling of one section of requests on an editor's own
// connection. The first section open anywhere puts its handler in, the last
// one to end puts back the handler that was there before (the host's, or
// Xlib's default, which ends the process): the host's handler is never
// replaced for good. An error of a connection inside a section is counted
// for it and ends nothing (a window the host destroyed under the editor, a
// parent that is not a window); an error of any other connection goes to
// the handler from before. Each section ends with a round trip, so the
// errors of its requests arrive while it is open.
class XTrap {
 public:
  explicit XTrap(Display* dpy) : dpy_(dpy) {
    std::lock_guard<std::mutex> g(lock());
    State& s = state();
    if (s.open.empty()) {
      s.before = XSetErrorHandler(handle);
      // Put back by a host that saved it during an earlier section: passing
      // errors on to it would call this handler again.
      if (s.before == handle) s.before = nullptr;
    }
    s.open.push_back(this);
  }
  ~XTrap() {
    XSync(dpy_, False);
    std::lock_guard<std::mutex> g(lock());
    State& s = state();
    s.open.erase(std::find(s.open.begin(), s.open.end(), this));
    if (s.open.empty()) {
      XSetErrorHandler(s.before);
      s.before = nullptr;
    }
  }
  XTrap(const XTrap&) = delete;
  XTrap& operator=(const XTrap&) = delete;

  // errors: the errors of this section's connection so far (after a round
  // trip, so every request made until now has been answered).
  int errors() {
    XSync(dpy_, False);
    std::lock_guard<std::mutex> g(lock());
    return errors_;
  }

 private:
  struct State {
    std::vector<XTrap*> open;
    XErrorHandler before = nullptr;
  };
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static State& state() {
    static State s;
    return s;
  }
  static int handle(Display* dpy, XErrorEvent* e) {
    XErrorHandler before = nullptr;
    {
      std::lock_guard<std::mutex> g(lock());
      for (XTrap* t : state().open)
        if (t->dpy_ == dpy) {
          ++t->errors_;
          return 0;
        }
      before = state().before;
    }
    return before != nullptr ? before(dpy, e) : 0;
  }

  Display* dpy_;
  int errors_ = 0;
};

// The X button numbers of the side buttons (back and forward; X names only
// the first five, 4 and 5 being the wheel's).
constexpr unsigned int kXButtonBack = 8;
constexpr unsigned int kXButtonForward = 9;

// button: the frame's bit of an X button number (0 for the wheel's).
int32_t button(unsigned int n) {
  switch (n) {
    case Button1: return kLButton;
    case Button2: return kMButton;
    case Button3: return kRButton;
    case kXButtonBack: return kButton4;
    case kXButtonForward: return kButton5;
    default: return 0;
  }
}

}  // namespace

XlibPlatform::XlibPlatform(Frame& frame, unsigned long parent, const char* display) : frame_(frame) {
  dpy_ = XOpenDisplay(display);
  if (dpy_ == nullptr || parent == 0) return;
  const Rect& r = frame.getViewSize();
  const unsigned w = static_cast<unsigned>(std::max(1.0, r.getWidth())), h = static_cast<unsigned>(std::max(1.0, r.getHeight()));
  // A parent the server refuses leaves no window instead of ending the host.
  XTrap trap(dpy_);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(dpy_, parent, &attributes) != 0 && trap.errors() == 0) {
    window_ = XCreateSimpleWindow(dpy_, parent, 0, 0, w, h, 0, 0, 0);
    XSelectInput(dpy_, window_,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                     KeyReleaseMask | StructureNotifyMask);
    gc_ = XCreateGC(dpy_, window_, 0, nullptr);
    XMapWindow(dpy_, window_);
  }
  if (trap.errors() != 0 && window_ != 0) {
    if (gc_ != nullptr) XFreeGC(dpy_, gc_);
    XDestroyWindow(dpy_, window_);
    gc_ = nullptr;
    window_ = 0;
  }
}

XlibPlatform::~XlibPlatform() {
  if (dpy_ == nullptr) return;
  {
    // The host may have destroyed its window, and this one with it, first.
    XTrap trap(dpy_);
    if (gc_ != nullptr) XFreeGC(dpy_, gc_);
    if (window_ != 0) XDestroyWindow(dpy_, window_);
  }
  XCloseDisplay(dpy_);
}

bool XlibPlatform::getCurrentMousePosition(Point& where) {
  if (!valid()) return false;
  XTrap trap(dpy_);
  Window root, child;
  int rx, ry, wx, wy;
  unsigned int mask;
  if (!XQueryPointer(dpy_, window_, &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
  where = Point(wx, wy);
  return true;
}

int32_t XlibPlatform::getCurrentMouseButtons() {
  if (!valid()) return 0;
  XTrap trap(dpy_);
  Window root, child;
  int rx, ry, wx, wy;
  unsigned int mask = 0;
  XQueryPointer(dpy_, window_, &root, &child, &rx, &ry, &wx, &wy, &mask);
  return modifiers(mask);
}

void XlibPlatform::present(cairo_surface_t* image, const Rect& area) {
  if (!valid()) return;
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  const int x0 = std::max(0, static_cast<int>(std::floor(area.left))), y0 = std::max(0, static_cast<int>(std::floor(area.top)));
  const int x1 = std::min(w, static_cast<int>(std::ceil(area.right))), y1 = std::min(h, static_cast<int>(std::ceil(area.bottom)));
  if (x1 <= x0 || y1 <= y0) return;
  XTrap trap(dpy_);
  const int screen = DefaultScreen(dpy_);
  Visual* visual = DefaultVisual(dpy_, screen);
  // The image's own pixels, 32 bits each: the layout of a 24-bit true-colour
  // window on a little-endian server.
  XImage* xi = XCreateImage(dpy_, visual, static_cast<unsigned>(DefaultDepth(dpy_, screen)), ZPixmap, 0,
                            reinterpret_cast<char*>(cairo_image_surface_get_data(image)), static_cast<unsigned>(w),
                            static_cast<unsigned>(h), 32, cairo_image_surface_get_stride(image));
  if (xi == nullptr) return;
  XPutImage(dpy_, window_, gc_, xi, x0, y0, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0));
  xi->data = nullptr;  // the surface's, not the image's
  XDestroyImage(xi);
}

void XlibPlatform::events() {
  if (!valid()) return;
  XTrap trap(dpy_);
  while (XPending(dpy_) > 0) {
    XEvent e;
    XNextEvent(dpy_, &e);
    handle(e);
  }
}

void XlibPlatform::handle(XEvent& e) {
  switch (e.type) {
    case Expose:
      frame_.invalidRect(Rect(e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height));
      break;
    case ButtonPress: {
      Point p(e.xbutton.x, e.xbutton.y);
      const unsigned n = e.xbutton.button;
      if (n >= 4 && n <= 7) {
        // Wheel steps: 4 up, 5 down, 6 left, 7 right.
        const float d = (n == 4 || n == 7) ? 1.0f : -1.0f;
        frame_.onWheel(p, n <= 5 ? kMouseWheelAxisY : kMouseWheelAxisX, d, modifiers(e.xbutton.state));
        break;
      }
      int32_t b = (modifiers(e.xbutton.state) & ~kAnyMouseButton) | button(n);
      const int64_t t = static_cast<int64_t>(e.xbutton.time);
      if (t - lastPress_ < kDoubleClickMs && e.xbutton.x == lastx_ && e.xbutton.y == lasty_) {
        b |= kDoubleClick;
        lastPress_ = -1000000;
      } else {
        lastPress_ = t;
      }
      lastx_ = e.xbutton.x, lasty_ = e.xbutton.y;
      // A click gives the window the keyboard focus (it is mapped: it got
      // the click).
      XSetInputFocus(dpy_, window_, RevertToParent, e.xbutton.time);
      frame_.onMouseDown(p, b);
      break;
    }
    case ButtonRelease: {
      if (e.xbutton.button >= 4 && e.xbutton.button <= 7) break;
      Point p(e.xbutton.x, e.xbutton.y);
      // The state before the release: the released button is no longer held.
      const int32_t b = modifiers(e.xbutton.state) & ~button(e.xbutton.button);
      frame_.onMouseUp(p, b);
      break;
    }
    case MotionNotify: {
      Point p(e.xmotion.x, e.xmotion.y);
      frame_.onMouseMoved(p, modifiers(e.xmotion.state));
      break;
    }
    case KeyPress:
    case KeyRelease: {
      char text[8] = {};
      KeySym sym = 0;
      const int n = XLookupString(&e.xkey, text, sizeof text - 1, &sym, nullptr);
      PlatformKey raw;
      raw.symbol = static_cast<uint32_t>(sym);
      raw.length = std::clamp(n, 0, static_cast<int>(sizeof raw.text) - 1);
      std::copy(text, text + raw.length, raw.text);
      raw.press = e.type == KeyPress;
      if (filterKey(raw) || !raw.press) break;
      VstKeyCode k;
      k.modifier = modifiers(e.xkey.state);
      switch (sym) {
        case XK_BackSpace: k.virt = VKEY_BACK; break;
        case XK_Delete: k.virt = VKEY_DELETE; break;
        case XK_Left: k.virt = VKEY_LEFT; break;
        case XK_Right: k.virt = VKEY_RIGHT; break;
        case XK_Up: k.virt = VKEY_UP; break;
        case XK_Down: k.virt = VKEY_DOWN; break;
        case XK_Home: k.virt = VKEY_HOME; break;
        case XK_End: k.virt = VKEY_END; break;
        case XK_Return:
        case XK_KP_Enter: k.virt = VKEY_RETURN; break;
        case XK_Escape: k.virt = VKEY_ESCAPE; break;
        case XK_Tab: k.virt = VKEY_TAB; break;
        default:
          if (n != 1) return;
          k.character = static_cast<unsigned char>(text[0]);
      }
      frame_.onKeyDown(k);
      break;
    }
    default: break;
  }
}

PopupChoice XlibPlatform::popup(PopupMenu& menu, const Point& where) {
  if (!valid()) return {};
  XTrap trap(dpy_);
  int rx = 0, ry = 0;
  Window child;
  XTranslateCoordinates(dpy_, window_, DefaultRootWindow(dpy_), static_cast<int>(where.x), static_cast<int>(where.y), &rx,
                        &ry, &child);
  return show(menu, rx, ry);
}

PopupChoice XlibPlatform::show(PopupMenu& menu, int rootx, int rooty) {
  const int n = menu.getNbEntries();
  if (n <= 0) return {};
  const int per = menu.getNbItemsPerColumn() > 0 ? menu.getNbItemsPerColumn() : n;
  const int cols = (n + per - 1) / per, rows = std::min(n, per);
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = WhitePixel(dpy_, DefaultScreen(dpy_));
  a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask;
  const Window w = XCreateWindow(dpy_, DefaultRootWindow(dpy_), rootx, rooty, static_cast<unsigned>(cols * kColumnWidth),
                                 static_cast<unsigned>(rows * kRowHeight), 1, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
  XMapRaised(dpy_, w);
  const bool grabbed = XGrabPointer(dpy_, w, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync,
                                    None, None, CurrentTime) == GrabSuccess;
  XGrabKeyboard(dpy_, w, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  GC gc = XCreateGC(dpy_, w, 0, nullptr);
  PopupChoice choice;
  bool open = grabbed;
  while (open) {
    XEvent e;
    XNextEvent(dpy_, &e);
    if (e.type == Expose && e.xexpose.window == w) {
      XSetForeground(dpy_, gc, BlackPixel(dpy_, DefaultScreen(dpy_)));
      for (int i = 0; i < n; ++i) {
        const PopupMenu::Entry* en = menu.getEntry(i);
        const int x = (i / per) * kColumnWidth, y = (i % per) * kRowHeight;
        if (en->separator()) {
          XDrawLine(dpy_, w, gc, x + 2, y + kRowHeight / 2, x + kColumnWidth - 2, y + kRowHeight / 2);
          continue;
        }
        std::string t = (en->checked ? "* " : "  ") + en->title + (en->submenu != nullptr ? " >" : "");
        XDrawString(dpy_, w, gc, x + 4, y + kRowHeight - 5, t.c_str(), static_cast<int>(t.size()));
      }
    } else if (e.type == KeyPress) {
      if (XLookupKeysym(&e.xkey, 0) == XK_Escape) open = false;
    } else if (e.type == ButtonRelease && e.xbutton.window == w) {
      const int col = e.xbutton.x / kColumnWidth, row = e.xbutton.y / kRowHeight;
      const int i = col * per + row;
      open = false;
      if (e.xbutton.x < 0 || e.xbutton.y < 0 || row >= rows || i >= n) break;
      const PopupMenu::Entry* en = menu.getEntry(i);
      if (en->separator()) {
        open = true;  // a separator is no choice: the menu stays
      } else if (en->submenu != nullptr) {
        choice = show(*en->submenu, e.xbutton.x_root, e.xbutton.y_root);
      } else {
        choice = {&menu, i};
      }
    } else if (e.type == ButtonPress && e.xbutton.window == w &&
               (e.xbutton.x < 0 || e.xbutton.y < 0 || e.xbutton.x >= cols * kColumnWidth ||
                e.xbutton.y >= rows * kRowHeight)) {
      open = false;  // a press outside closes it without a choice
    } else if (e.xany.window != w) {
      handle(e);  // the frame's own events (exposures, keys) go on
    }
  }
  XUngrabKeyboard(dpy_, CurrentTime);
  if (grabbed) XUngrabPointer(dpy_, CurrentTime);
  XFreeGC(dpy_, gc);
  XDestroyWindow(dpy_, w);
  XFlush(dpy_);
  return choice;
}

}  // namespace tvgui
