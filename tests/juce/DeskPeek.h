#pragma once
// DeskPeek: the test's desktop on a virtual X server, from a connection of
// the test's own held for the object's life. It leaves on the server what a
// desktop session has there before any application starts: the window
// manager's atoms (JUCE looks WM_PROTOCOLS and WM_STATE up only if they
// exist and then uses them in requests, which a server where no window
// manager ever ran refuses; JUCE outside a JUCE application installs no
// error handler, so Xlib's default one would end the process). Held open,
// the connection keeps the server from resetting, which forgets atoms. It
// also looks at the windows as a screenshot tool does: a window's children,
// place and size, and the pixels it shows. Its source is compiled apart
// from JUCE's headers, whose names the X11 headers' macros would take.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/vsthost/HostWindow.h"

class DeskPeek {
 public:
  // Geometry: a window's place in its parent and its size.
  using Geometry = vsthost::Geometry;

  // DeskPeek: opens `display` and interns the window manager's atoms there.
  explicit DeskPeek(const std::string& display);
  ~DeskPeek();
  DeskPeek(const DeskPeek&) = delete;
  DeskPeek& operator=(const DeskPeek&) = delete;

  bool valid() const { return dpy_ != nullptr; }
  // children, geometry, capture: the test host's looks at a window
  // (tools/vsthost), from this connection.
  std::vector<unsigned long> children(unsigned long window) { return vsthost::childrenOf(dpy_, window); }
  bool geometry(unsigned long window, vsthost::Geometry& out) { return vsthost::geometryOf(dpy_, window, out); }
  std::vector<uint32_t> capture(unsigned long window, int32_t width, int32_t height) {
    return vsthost::captureOf(dpy_, window, width, height);
  }

 private:
  Display* dpy_ = nullptr;
};
