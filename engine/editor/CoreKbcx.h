#pragma once
// CoreKbcx: the keyboard-hook context of one editor: the id of the thread
// that opened the editor's window, and that window's frame once it is set.
#include <cstdint>

namespace tvgui {
class CFrame;
}

class CoreKbcx {
 public:
  // setfr: stores the frame and marks it set.
  void setfr(tvgui::CFrame* frame) {
    frame_ = frame;
    frameSet_ = true;
  }
  tvgui::CFrame* frame() const { return frame_; }
  bool frameSet() const { return frameSet_; }

  uint32_t thread = 0;  // the thread that opened the editor

 private:
  bool frameSet_ = false;
  tvgui::CFrame* frame_ = nullptr;
};
