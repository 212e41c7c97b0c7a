#include "tests/juce/DeskPeek.h"

#include <X11/Xlib.h>

#include <iterator>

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
