#include "tests/juce/DeskPeek.h"

#include <iterator>
#include <memory>

#include "engine/editor/CoreEdit.h"
#include "engine/editor/gui/CFrame.h"
#include "tests/editor/EditCtx.h"
#include "tests/support/FakeEngine.h"

// After the engine's headers: the X11 headers' macros take names they use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Errors of the test's own requests about windows that may be gone are
// answers, not faults.
int ignoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

DeskPeek::DeskPeek(const std::string& display) {
  dpy_ = XOpenDisplay(display.c_str());
  if (dpy_ == nullptr) return;
  // The atoms every window manager interns (it reads these properties of
  // each client window).
  const char* names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE"};
  Atom atoms[std::size(names)];
  XInternAtoms(dpy_, const_cast<char**>(names), static_cast<int>(std::size(names)), False, atoms);
  XSync(dpy_, False);
}

DeskPeek::~DeskPeek() {
  if (dpy_ != nullptr) XCloseDisplay(dpy_);
}

std::vector<unsigned long> DeskPeek::children(unsigned long window) {
  std::vector<unsigned long> out;
  if (dpy_ == nullptr) return out;
  XErrorHandler before = XSetErrorHandler(ignoreError);
  XSync(dpy_, False);
  Window root = 0, parent = 0;
  Window* kids = nullptr;
  unsigned n = 0;
  if (XQueryTree(dpy_, window, &root, &parent, &kids, &n) != 0)
    for (unsigned i = 0; i < n; ++i) out.push_back(kids[i]);
  if (kids != nullptr) XFree(kids);
  XSync(dpy_, False);
  XSetErrorHandler(before);
  return out;
}

bool DeskPeek::geometry(unsigned long window, Geometry& out) {
  if (dpy_ == nullptr) return false;
  XErrorHandler before = XSetErrorHandler(ignoreError);
  XWindowAttributes a{};
  const bool ok = XGetWindowAttributes(dpy_, window, &a) != 0;
  XSync(dpy_, False);
  XSetErrorHandler(before);
  if (ok) out = {a.x, a.y, a.width, a.height};
  return ok;
}

std::vector<uint32_t> DeskPeek::capture(unsigned long window, int32_t width, int32_t height) {
  std::vector<uint32_t> px;
  if (dpy_ == nullptr || width <= 0 || height <= 0) return px;
  XErrorHandler before = XSetErrorHandler(ignoreError);
  XImage* xi = XGetImage(dpy_, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                         ZPixmap);
  XSync(dpy_, False);
  XSetErrorHandler(before);
  if (xi == nullptr) return px;
  px.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) px.push_back(static_cast<uint32_t>(XGetPixel(xi, x, y)) & 0xFFFFFFu);
  XDestroyImage(xi);
  return px;
}

std::vector<uint32_t> headlessRender(const std::string& skinFolder, int32_t& width, int32_t& height) {
  std::vector<uint32_t> px;
  FakeEngine f{1};
  CoreEdit::Opts o;
  o.platform = [](tvgui::CFrame&, void*) { return std::unique_ptr<tvgui::IPlatformFrame>(new tvgui::CHeadlessPlatform()); };
  CoreEdit ed(editctx(f.engine, skinFolder), nullptr, o);
  if (!ed.open(nullptr)) return px;
  ed.idle();
  const tvgui::CFrame* frame = ed.frame();
  if (frame != nullptr) {
    width = static_cast<int32_t>(frame->getViewSize().getWidth());
    height = static_cast<int32_t>(frame->getViewSize().getHeight());
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) px.push_back(frame->pixel(x, y) & 0xFFFFFFu);
  }
  ed.close();
  return px;
}
