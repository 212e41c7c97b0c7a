#pragma once
// GuiRig: a headless frame for the GUI layer's tests: its platform (pointer,
// buttons, popup choice), a listener that logs its calls, an injected clock,
// a temporary folder, and strips of flat frames whose colours tell which
// frame a pixel shows.
#include <cairo.h>

#include <cstdint>
#include <string>

#include "engine/editor/gui/CAnimKnob.h"
#include "engine/editor/gui/CControl.h"
#include "engine/editor/gui/CFrame.h"
#include "tests/support/TempDir.h"

namespace guirig {

// colour: the ARGB word of frame k of a strip.
inline uint32_t colour(int k) {
  return 0xFF000000u | static_cast<uint32_t>((k * 37 + 20) & 255) << 16 | static_cast<uint32_t>((k * 91 + 7) & 255) << 8 |
         static_cast<uint32_t>((255 - k * 29) & 255);
}

// strip: `frames` frames of w x h stacked vertically, frame k in colour(k).
inline cairo_surface_t* strip(int frames, int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h * frames);
  cairo_t* c = cairo_create(s);
  for (int k = 0; k < frames; ++k) {
    const uint32_t v = colour(k);
    cairo_set_source_rgb(c, ((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0);
    cairo_rectangle(c, 0, k * h, w, h);
    cairo_fill(c);
  }
  cairo_destroy(c);
  return s;
}

// Globals: the GUI layer's process-wide knob mode and modifiers, put back
// as they were when it goes (a test that sets them leaves no trace).
struct Globals {
  Globals()
      : mode(tvgui::CAnimKnob::getKnobMode()),
        defmod(tvgui::CControl::getDefaultValueModifier()),
        finemod(tvgui::CControl::getZoomModifier()) {}
  ~Globals() {
    tvgui::CAnimKnob::setKnobMode(mode);
    tvgui::CControl::setDefaultValueModifier(defmod);
    tvgui::CControl::setZoomModifier(finemod);
  }
  Globals(const Globals&) = delete;
  Globals& operator=(const Globals&) = delete;
  int32_t mode, defmod, finemod;
};

}  // namespace guirig

struct GuiRig {
  // Listener: logs "B<tag> " (begin), "V<tag>=<value> " and "E<tag> ".
  struct Listener : tvgui::IControlListener {
    std::string log;
    int begins = 0, ends = 0, changes = 0;
    void valueChanged(tvgui::CControl* c) override {
      ++changes;
      char v[32];
      std::snprintf(v, sizeof v, "%g", c->getValue());
      log += "V" + std::to_string(c->getTag()) + "=" + v + " ";
    }
    void controlBeginEdit(tvgui::CControl* c) override {
      ++begins;
      log += "B" + std::to_string(c->getTag()) + " ";
    }
    void controlEndEdit(tvgui::CControl* c) override {
      ++ends;
      log += "E" + std::to_string(c->getTag()) + " ";
    }
  };
  // Hook: takes every key.
  struct Hook : tvgui::IKeyboardHook {
    int keys = 0;
    int32_t onKeyDown(const tvgui::VstKeyCode&, tvgui::CFrame*) override {
      ++keys;
      return 1;
    }
  };
  // Ticks: counts timer messages.
  struct Ticks : tvgui::CBaseObject {
    int ticks = 0;
    tvgui::CMessageResult notify(tvgui::CBaseObject*, const char* message) override {
      if (std::string(message) == tvgui::kMsgTimer) ++ticks;
      return tvgui::kMessageNotified;
    }
  };

  GuiRig(int w, int h) : frame(tvgui::CRect(0, 0, w, h)) {
    frame.setClock([this] { return clock; });
    frame.open(nullptr, &platform);
  }
  ~GuiRig() { frame.removeAll(); }

  // drag: left press at `from`, move to `to`, release, with modifiers.
  void drag(tvgui::CPoint from, tvgui::CPoint to, int32_t mods) {
    frame.onMouseDown(from, tvgui::kLButton | mods);
    frame.onMouseMoved(to, tvgui::kLButton | mods);
    frame.onMouseUp(to, mods);
  }

  TempDir dir;
  tvgui::CHeadlessPlatform platform;
  Listener listener;
  int64_t clock = 0;
  tvgui::CFrame frame;
};
