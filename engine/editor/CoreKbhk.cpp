/*
 * Turns key presses in one window into panel events for one effect. The constructor registers the
 * hook as the window's key filter, and it stays registered while switched off. The atomic flag
 * alone decides whether takeKey consumes a key, so switching never touches the window.
 */
#include "engine/editor/CoreKbhk.h"

#include <X11/keysym.h>

#include <cstdio>

#include "engine/plugin/CorePmsg.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/Logger.h"

namespace {

// Log level of the hook's lines.
constexpr int16_t kLogLevel = 7;

// Navigation keys sent by their own codes, whatever text they type.
struct NavKey {
  uint32_t symbol;
  uint8_t code;
};
constexpr NavKey kNavKeys[] = {
    {XK_End, 35},    {XK_KP_End, 35},    {XK_Home, 36},   {XK_KP_Home, 36},     {XK_Left, 37},      {XK_KP_Left, 37},
    {XK_Right, 39},  {XK_KP_Right, 39},  {XK_Insert, 45}, {XK_KP_Insert, 45},   {XK_Delete, 46},    {XK_KP_Delete, 46},
};

}  // namespace

std::optional<uint8_t> kbhook(const tvgui::PlatformKey& key) {
  if (!key.press) return std::nullopt;
  for (const NavKey& n : kNavKeys)
    if (n.symbol == key.symbol) return n.code;
  if (key.length <= 0) return std::nullopt;
  return static_cast<uint8_t>(key.text[0]);
}

CoreKbhk::CoreKbhk(CorePpwr* target, uint32_t thread, tvgui::PlatformFrame* window)
    : target_(target), thread_(thread), platform_(window) {
  if (platform_ != nullptr) platform_->setKeyFilter(this);
}

CoreKbhk::~CoreKbhk() {
  kbhkoff();
  // Clears the filter only if it is still this hook, so a later one stays in place. The platform
  // frame must outlive the hook.
  if (platform_ != nullptr && platform_->keyFilter() == this) platform_->setKeyFilter(nullptr);
}

void CoreKbhk::kbhkon() {
  // Exchange tests and sets in one step, so concurrent calls log a single line.
  if (on_.exchange(true)) return;
  char line[32];
  std::snprintf(line, sizeof line, "dohok %lu", static_cast<unsigned long>(thread_));
  logmsg(CoreStrg(line), 0, kLogLevel);
}

void CoreKbhk::kbhkoff() {
  if (!on_.exchange(false)) return;
  logmsg(CoreStrg("unhok"), 0, kLogLevel);
}

bool CoreKbhk::takeKey(const tvgui::PlatformKey& key) {
  if (!on_.load()) return false;
  if (const std::optional<uint8_t> code = kbhook(key)) {
    const EvtqRec ev = CoreEvrc::key(*code);
    CorePmsg::send(target_, CorePmsg::kEvent, &ev, CorePmsg::kEventSize);
  }
  // A release or a key without a code sends nothing but is still consumed.
  return true;
}
