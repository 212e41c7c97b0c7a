/*
 * Lets a display's number be typed: opnte shows the field and focuses it, setVisible fills in the
 * source's value, and looseFocus parses the text, sends it as an event and hides the field. The
 * width measure is one atomic function shared by all entries and read when an entry is
 * constructed.
 */
#include "engine/editor/CoreTcte.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "engine/editor/gui/Frame.h"
#include "engine/plugin/CorePmsg.h"
#include "engine/runtime/NumParse.h"

namespace {

double toyWidth(const CoreTcte& entry, const char* text) { return entry.textWidth(text); }

std::atomic<CoreTcte::Widthfn> entryWidth{&toyWidth};

}  // namespace

void CoreTcte::setwf(Widthfn fn) { entryWidth.store(fn != nullptr ? fn : &toyWidth); }

CoreTcte::CoreTcte(const tvgui::Rect& size, tvgui::ControlListener* listener, int32_t tag, int32_t characters,
                   CorePpwr* plugin, int32_t index)
    : TextField(size, listener, tag), plugin_(plugin), index_(index) {
  const double zero = entryWidth.load()(*this, "0");
  // A size 7.6 wide with a "0" of 8.2 gives max(7, 9) = 9 per character, so three characters take
  // 27.
  const double w = std::max(std::trunc(size.getWidth()), std::ceil(zero));
  const double h = std::max(std::trunc(size.getHeight()), kMinHeight);
  const double l = std::trunc(size.left), t = std::trunc(size.top);
  setViewSize(tvgui::Rect(l, t, l + std::max(characters, 0) * w, t + h), false);
}

void CoreTcte::setVisible(bool on) {
  if (on && source_.valid()) {
    char text[64];
    std::snprintf(text, sizeof text, "%G", source_->value());
    setText(text);
  }
  TextField::setVisible(on);
}

bool CoreTcte::opnte() {
  tvgui::Frame* f = getFrame();
  if (f == nullptr) return false;
  // Shown first, so the text already holds the source's value when the focus arrives.
  setVisible(true);
  f->setFocusView(this);
  return true;
}

void CoreTcte::looseFocus() {
  TextField::looseFocus();
  if (plugin_ != nullptr) {
    const std::string& text = getText();
    int flag = 0;
    const double v = parsenum(text.data(), static_cast<int32_t>(text.size()), flag);
    // A number too long for a double reads as infinite: nothing is sent.
    if (std::isfinite(v)) {
      const EvtqRec rec = CoreEvrc::text(index_, flag == 1, v);
      CorePmsg::send(plugin_, CorePmsg::kEvent, &rec, CorePmsg::kEventSize);
    }
  }
  // Hiding does not refill the text, and it happens even when nothing was sent.
  setVisible(false);
}
