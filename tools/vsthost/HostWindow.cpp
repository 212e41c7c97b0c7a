/*
 * Shows an effect's editor in a plain X11 window and reads back what is on screen. HostWindow owns
 * one display connection and one window; its query methods hand both to free functions that work
 * for any window. Those functions swap in a quiet error handler for the length of the query. The
 * handler is one per process in Xlib, so a query also affects the X errors of other connections
 * while it runs. Pixels travel from the X server through captureOf to capture, and from there into
 * a cairo surface for writePng.
 */
#include "tools/vsthost/HostWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

namespace vsthost {

namespace {

// An X error of a geometry query (the window is gone) only fails the query.
int quietErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// The size is checked before the cast to unsigned, where a negative value would become a huge one.
std::unique_ptr<HostWindow> HostWindow::open(int32_t width, int32_t height, const std::string& display, std::string& error) {
  if (width <= 0 || height <= 0) {
    error = "the editor's size is not positive";
    return nullptr;
  }
  Display* dpy = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (dpy == nullptr) {
    error = "no X display";
    return nullptr;
  }
  std::unique_ptr<HostWindow> w(new HostWindow());
  w->dpy_ = dpy;
  w->width_ = width;
  w->height_ = height;
  w->window_ = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, 0, 0);
  XSelectInput(dpy, w->window_, StructureNotifyMask | SubstructureNotifyMask);
  XMapWindow(dpy, w->window_);
  // Waits until the server has made the window, because its id may next be used by the effect over
  // another connection, which has no ordering with this one.
  XSync(dpy, False);
  return w;
}

// The window goes first, since destroying it needs the connection.
HostWindow::~HostWindow() {
  if (dpy_ == nullptr) return;
  XDestroyWindow(dpy_, window_);
  XCloseDisplay(dpy_);
}

// Events are taken off the queue and dropped. XPending guards XNextEvent, which would block on an
// empty queue.
void HostWindow::pump() {
  XSync(dpy_, False);
  while (XPending(dpy_) > 0) {
    XEvent e;
    XNextEvent(dpy_, &e);
  }
}

std::vector<unsigned long> childrenOf(Display* dpy, unsigned long window) {
  std::vector<unsigned long> out;
  XErrorHandler before = XSetErrorHandler(&quietErrors);
  Window root = 0, parent = 0;
  Window* kids = nullptr;
  unsigned n = 0;
  if (XQueryTree(dpy, window, &root, &parent, &kids, &n) != 0)
    for (unsigned i = 0; i < n; ++i) out.push_back(kids[i]);
  if (kids != nullptr) XFree(kids);
  // X errors arrive later than the request that caused them. Syncing before the old handler
  // returns makes sure a late one still meets the quiet handler; Xlib's default handler would end
  // the process.
  XSync(dpy, False);
  XSetErrorHandler(before);
  return out;
}

// On failure `out` keeps its former content.
bool geometryOf(Display* dpy, unsigned long window, Geometry& out) {
  XErrorHandler before = XSetErrorHandler(&quietErrors);
  XWindowAttributes a{};
  const bool ok = XGetWindowAttributes(dpy, window, &a) != 0;
  XSync(dpy, False);
  XSetErrorHandler(before);
  if (!ok) return false;
  out = {a.x, a.y, a.width, a.height};
  return true;
}

std::vector<uint32_t> captureOf(Display* dpy, unsigned long window, int32_t width, int32_t height) {
  std::vector<uint32_t> px;
  if (width <= 0 || height <= 0) return px;
  XErrorHandler before = XSetErrorHandler(&quietErrors);
  XSync(dpy, False);
  // Gives null when the server refuses, for instance when the window is not viewable or the
  // rectangle reaches outside it.
  XImage* xi = XGetImage(dpy, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                         ZPixmap);
  XSync(dpy, False);
  XSetErrorHandler(before);
  if (xi == nullptr) return px;
  px.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  // XGetPixel hides the image's byte order and row padding; the mask drops anything above the 24
  // colour bits, so 0xFF102030 becomes 0x102030.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) px.push_back(static_cast<uint32_t>(XGetPixel(xi, x, y)) & 0xFFFFFFu);
  XDestroyImage(xi);
  return px;
}

std::vector<unsigned long> HostWindow::children() { return childrenOf(dpy_, window_); }

bool HostWindow::geometry(unsigned long window, Geometry& out) { return geometryOf(dpy_, window, out); }

// Both sizes are those given to open and are set even when the capture comes back empty.
std::vector<uint32_t> HostWindow::capture(int32_t& width, int32_t& height) {
  width = width_;
  height = height_;
  return captureOf(dpy_, window_, width_, height_);
}

bool HostWindow::writePng(const std::string& path) {
  int32_t w = 0, h = 0;
  const std::vector<uint32_t> px = capture(w, h);
  if (px.empty()) return false;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  // Cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int32_t y = 0; y < h; ++y) {
    // Rows are found by the stride, in bytes, which may exceed 4 x w. RGB24 keeps a pixel in the
    // low 24 bits of a 32-bit word, so captured words fit unchanged.
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int32_t x = 0; x < w; ++x) row[x] = px[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
  }
  cairo_surface_mark_dirty(s);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

}  // namespace vsthost
