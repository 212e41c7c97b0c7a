#pragma once
// HostWindow: the test host's own window for an effect's editor: a top-level
// X11 window on a display connection of its own (the effect opens its
// editor as a child of it), its event pump, and screenshots of what it shows
// (the editor's child windows included) as RGB pixels or a PNG file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace vsthost {

// Geometry: a window's place in its parent and its size.
struct Geometry {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// childrenOf, geometryOf, captureOf: what HostWindow's children, geometry
// and capture tell of its own window, for any window of a display (one that
// is gone gives nothing, without an X error's consequences).
std::vector<unsigned long> childrenOf(Display* dpy, unsigned long window);
bool geometryOf(Display* dpy, unsigned long window, Geometry& out);
std::vector<uint32_t> captureOf(Display* dpy, unsigned long window, int32_t width, int32_t height);

class HostWindow {
 public:
  // open: a mapped window of width x height on `display` (empty: the
  // DISPLAY of the environment). Null with `error` set when there is no
  // display or the size is not positive.
  static std::unique_ptr<HostWindow> open(int32_t width, int32_t height, const std::string& display, std::string& error);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // id: the window's X11 id, what the editor-open call takes.
  unsigned long id() const noexcept { return window_; }
  Display* display() const noexcept { return dpy_; }
  // pump: handles the window's pending events and waits until the server
  // has processed every request so far.
  void pump();
  // children: the windows the editor made inside this one.
  std::vector<unsigned long> children();
  // geometry: a window's place and size; false when it does not exist.
  bool geometry(unsigned long window, Geometry& out);
  // capture: the pixels shown in this window (children included) as
  // 0xRRGGBB words, row by row; empty when they cannot be read.
  std::vector<uint32_t> capture(int32_t& width, int32_t& height);
  // writePng: a screenshot into a PNG file; false when it could not be made.
  bool writePng(const std::string& path);

 private:
  HostWindow() = default;

  Display* dpy_ = nullptr;
  unsigned long window_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace vsthost
