#pragma once
// DispRig: a display panel over a screen model of the test's size, built
// from a skin the rig writes (ROM.XML of the given sections, and glyph
// strips whose frames are flat colours distinct across kinds), drawn on an
// editor frame of the headless platform. The effect fake answers message
// 100104 with the display export of the screen.
#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/editor/CoreBitm.h"
#include "engine/editor/CoreDisp.h"
#include "engine/editor/CoreFrme.h"
#include "engine/panel/DsifBase.h"
#include "engine/plugin/CorePmsg.h"
#include "engine/skin/CoreSkin.h"
#include "tests/support/TempDir.h"

namespace disprig {

// colour: the ARGB word of frame f of kind k's strip.
inline uint32_t colour(int kind, int f) {
  const int n = kind * 128 + f;
  return 0xFF000000u | static_cast<uint32_t>(n & 255) << 16 | static_cast<uint32_t>(40 + (n >> 8) * 60) << 8 | 200u;
}

// strip: a PNG of `frames` frames of w x h in kind k's colours.
inline bool strip(const std::string& path, int frames, int w, int h, int kind) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h * frames);
  cairo_t* c = cairo_create(s);
  for (int f = 0; f < frames; ++f) {
    const uint32_t v = colour(kind, f);
    cairo_set_source_rgb(c, ((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0);
    cairo_rectangle(c, 0, f * h, w, h);
    cairo_fill(c);
  }
  cairo_destroy(c);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

inline std::string kv(const std::string& k, const std::string& v) { return "<" + k + ">" + v + "</" + k + ">"; }
inline std::string kv(const std::string& k, int v) { return kv(k, v == 0 ? std::string("0.0") : std::to_string(v)); }

// font: a font element of the three strips with a glyph size (none given
// for a size below -1).
inline std::string font(int w, int h) {
  std::string e = kv("FONTNAME", "Rig") + kv("FONT1", "font1.png") + kv("FONTNEG", "fontneg.png") + kv("FONT2", "font2.png");
  if (w >= -1) e += kv("FONTWIDTH", w);
  if (h >= -1) e += kv("FONTHEIGHT", h);
  return kv("ELEMENT", e);
}

}  // namespace disprig

// DispFx: the effect fake: message 100104 is the display export of its
// display's screen into a grid of its own.
struct DispFx : CorePpwr {
  const DsifBase* display = nullptr;
  CoreDgrd grid;
  int32_t asked = 0;
  int32_t getms(int32_t id, int32_t, int32_t, void* out, int32_t* size) override {
    if (id != CorePmsg::kMeters || display == nullptr || out == nullptr || size == nullptr) return kRefused;
    ++asked;
    if (grid.areas == 0) display->mkgrd(grid);
    display->mtrdt(grid);
    const auto n = static_cast<int32_t>(grid.values.size() * sizeof(double));
    if (n > *size) return kRefused;
    std::memcpy(out, grid.values.data(), static_cast<std::size_t>(n));
    *size = n;
    return kDone;
  }
};

struct DispRig {
  // DispRig: a screen of cols x rows with `lower` lower rows `lowerw` wide,
  // and a skin of `fonts` (font elements) and `sections`.
  DispRig(const std::string& fonts, const std::string& sections, int16_t cols = 20, int16_t rows = 6,
          int16_t lowerw = 20, int16_t lower = 2)
      : screen(new CoreScrn(CoreHndl<CoreBlnk>(), cols, rows, lowerw, lower)),
        display(CoreHndl<CoreEnln>(), screen, nullptr),
        frame(new CoreFrme(tvgui::Rect(0, 0, 700, 400), nullptr, nullptr, false)) {
    dir.put("skin/ROM.XML", "<SKIN>" + disprig::kv("FONTS", fonts) + sections + "</SKIN>");
    disprig::strip(dir / "skin/font1.png", screen->txta(0).highest() + 1, 6, 12, 0);
    disprig::strip(dir / "skin/fontneg.png", screen->txta(1).highest() + 1, 6, 12, 1);
    disprig::strip(dir / "skin/font2.png", screen->txta(2).highest() + 1, 12, 24, 2);
    SkinArgs a;
    a.path = CoreStrg((dir / "skin").c_str());
    skin = CoreHndl<CoreSkin>(new CoreSkin(std::move(a)));
    CoreBitm::usedecoder();
    fx.display = &display;
    frame->open(nullptr, &platform);
    pool->lockp();
    panel = dspnl(&display, pool, editor, skin->fsys(), *skin, &fx);
    pool->unlkp();
  }
  // open: the cells, font `initial` added at once; margin tags from 1000.
  void open(int16_t initial = 0) {
    int32_t tag = 1000;
    dsgrd(*panel, nullptr, tag, frame, initial);
    tags = tag;
  }
  // draw: the whole frame redrawn.
  void draw() {
    frame->invalidRect(frame->getViewSize());
    frame->idle();
  }
  uint32_t px(int x, int y) const { return frame->pixel(x, y); }

  TempDir dir;
  CoreHndl<CoreBitm> pool{new CoreBitm(true)};
  CoreList<CoreBmce> editor;
  CoreHndl<CoreSkin> skin;
  CoreHndl<CoreScrn> screen;
  DsifBase display;
  DispFx fx;
  tvgui::HeadlessPlatform platform;
  CoreHndl<CoreFrme> frame;
  CoreHndl<CoreDisp> panel;
  int32_t tags = 0;
};
