#pragma once
// XQuery: windows as an X server has them, on a connection of its own (Xlib
// stays out of the test sources, which compile together with JUCE's). It
// makes the names a desktop's window manager would have made, and keeps
// them while it is connected (the server resets with its last client).
// While it lives, the program ignores X errors about windows already gone
// (see XQuery.cpp); one object at a time.
#include <string>

class XQuery {
 public:
  // Geometry: a window's place within its parent.
  struct Geometry {
    int x = -1, y = -1;
    unsigned w = 0, h = 0;
    unsigned long parent = 0;
    bool operator==(const Geometry&) const = default;
  };

  explicit XQuery(const std::string& display);
  ~XQuery();
  XQuery(const XQuery&) = delete;
  XQuery& operator=(const XQuery&) = delete;

  bool open() const { return display_ != nullptr; }
  // geometry: the window's place; parent 0 when there is no such window.
  Geometry geometry(unsigned long window) const;

 private:
  void* display_ = nullptr;
};
