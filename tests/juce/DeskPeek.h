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
// place and size, and the pixels it shows. Kept apart from JUCE's headers,
// whose names the X11 headers' macros would take.
#include <cstdint>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

class DeskPeek {
 public:
  // Geometry: a window's place in its parent and its size.
  struct Geometry {
    int32_t x = 0, y = 0, width = 0, height = 0;
  };

  // DeskPeek: opens `display` and interns the window manager's atoms there.
  explicit DeskPeek(const std::string& display);
  ~DeskPeek();
  DeskPeek(const DeskPeek&) = delete;
  DeskPeek& operator=(const DeskPeek&) = delete;

  bool valid() const { return dpy_ != nullptr; }
  // children: the child windows of `window`, bottom first, after every
  // request the server had so far.
  std::vector<unsigned long> children(unsigned long window);
  // geometry: false when the window does not exist.
  bool geometry(unsigned long window, Geometry& out);
  // capture: the window's pixels as 0xRRGGBB words, row by row; empty when
  // they cannot be read.
  std::vector<uint32_t> capture(unsigned long window, int32_t width, int32_t height);

 private:
  Display* dpy_ = nullptr;
};

// headlessRender: what the skinned editor over the skin in `skinFolder`
// draws on the headless platform (no window, no effect), as 0xRRGGBB words;
// its size in width and height.
std::vector<uint32_t> headlessRender(const std::string& skinFolder, int32_t& width, int32_t& height);
