#pragma once
// CoreKbhk: the keyboard hook of one editor. While it is on, every key event
// of that editor's window is taken from the frame; a press that translates
// (`kbhook`) is sent to the editor's own effect as a key panel event
// (message 100100). Each editor has its own hook and target: one editor's
// hook never sends to another's effect, and removing it leaves the others
// as they are. It is made when the window is opened (from the editor's
// keyboard-hook context: the opening thread and the frame's platform frame)
// and filters that window until it is destroyed; `kbhkon` and `kbhkoff`
// (any thread) switch it.
#include <atomic>
#include <cstdint>
#include <optional>

#include "engine/editor/gui/PlatformFrame.h"

class CorePpwr;

// kbhook: the code a key event sends: End, Home, Left, Right, Insert and
// Delete (by their keys) give 35, 36, 37, 39, 45 and 46; any other key the
// first byte of its text; a release or a key without text gives nothing.
std::optional<uint8_t> kbhook(const tvgui::PlatformKey& key);

class CoreKbhk : public tvgui::KeyFilter {
 public:
  // CoreKbhk: the hook of the window of platform frame `window` (none: no
  // window to filter), opened on thread `thread`, sending to `target`; off.
  CoreKbhk(CorePpwr* target, uint32_t thread, tvgui::PlatformFrame* window);
  ~CoreKbhk() override;
  CoreKbhk(const CoreKbhk&) = delete;
  CoreKbhk& operator=(const CoreKbhk&) = delete;

  // kbhkon: switches the hook on (logs "dohok <thread id>"); nothing when on.
  void kbhkon();
  // kbhkoff: switches it off (logs "unhok"); nothing when off.
  void kbhkoff();
  bool installed() const { return on_.load(); }

  bool takeKey(const tvgui::PlatformKey& key) override;

 private:
  CorePpwr* target_;
  uint32_t thread_;
  tvgui::PlatformFrame* platform_;
  std::atomic<bool> on_{false};
};
