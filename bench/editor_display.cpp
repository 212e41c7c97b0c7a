// The editor's display panel, side by side with cairo: one refresh of a
// default-size display (58 x 14 main and 49 x 3 additional characters) in
// which every character changes (`showf` reading the values through the
// display export, then the display area drawn on a headless frame),
// against cairo painting the same glyph rectangles from the same strip
// surface onto an image of the frame's size.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/editor/CoreBitm.h"
#include "engine/editor/CoreDisp.h"
#include "engine/editor/CoreFrme.h"
#include "engine/panel/DsifBase.h"
#include "engine/plugin/CorePmsg.h"
#include "engine/skin/CoreSkin.h"

namespace {

// strip: a glyph strip of `frames` flat frames of w x h, written as a PNG.
void strip(const std::string& path, int frames, int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h * frames);
  cairo_t* c = cairo_create(s);
  for (int f = 0; f < frames; ++f) {
    cairo_set_source_rgb(c, (f % 7) / 7.0, (f % 5) / 5.0, (f % 3) / 3.0);
    cairo_rectangle(c, 0, f * h, w, h);
    cairo_fill(c);
  }
  cairo_destroy(c);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
}

// Export: the effect's answer to message 100104: the display export.
struct Export : CorePpwr {
  const DsifBase* display = nullptr;
  CoreDgrd grid;
  int32_t getms(int32_t id, int32_t, int32_t, void* out, int32_t* size) override {
    if (id != CorePmsg::kMeters || out == nullptr || size == nullptr) return kRefused;
    display->mtrdt(grid);
    const auto n = static_cast<int32_t>(grid.values.size() * sizeof(double));
    if (n > *size) return kRefused;
    std::memcpy(out, grid.values.data(), static_cast<std::size_t>(n));
    return kDone;
  }
};

void BM_DisplayRefresh(benchmark::State& state) {
  char templ[] = "/tmp/tvbenchdisp.XXXXXX";
  const char* made = mkdtemp(templ);
  if (made == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string folder = made;
  {
    CoreHndl<CoreScrn> screen(new CoreScrn(CoreHndl<CoreBlnk>(), 58, 14, 49, 3));
    DsifBase display(CoreHndl<CoreEnln>(), screen, nullptr);
    std::ofstream(folder + "/ROM.XML")
        << "<SKIN><FONTS><ELEMENT><FONT1>font1.png</FONT1><FONTNEG>font1.png</FONTNEG><FONT2>font2.png</FONT2>"
           "</ELEMENT></FONTS></SKIN>";
    strip(folder + "/font1.png", screen->txta(0).highest() + 1, 6, 12);
    strip(folder + "/font2.png", screen->txta(2).highest() + 1, 12, 24);
    SkinArgs a;
    a.path = CoreStrg(folder.c_str());
    CoreSkin skin(std::move(a));
    CoreBitm::usedecoder();
    CoreHndl<CoreBitm> pool(new CoreBitm(true));
    CoreList<CoreBmce> editor;
    Export fx;
    fx.display = &display;
    display.mkgrd(fx.grid);
    CoreHndl<CoreFrme> frame(new CoreFrme(tvgui::Rect(0, 0, 900, 260), nullptr, nullptr, false));
    pool->lockp();
    CoreHndl<CoreDisp> panel = dspnl(&display, pool, editor, skin.fsys(), skin, &fx);
    pool->unlkp();
    int32_t tag = 1000;
    dsgrd(*panel, nullptr, tag, frame, 0);

    // Two pages of area-0 text differing in every character.
    const std::string pages[2] = {std::string(58, 'A'), std::string(58, 'b')};
    auto page = [&](int p) {
      for (int16_t y = 0; y < 17; ++y) screen->prtat(CoreStrg(pages[p].c_str()), 0, y, 0, 0, false);
    };
    // The reference's rectangles: every shown cell of a page with the
    // strip offset of its frame.
    struct Paint {
      cairo_surface_t* from;
      double x, y, w, h, sy;
    };
    std::vector<Paint> paints[2];
    for (int p = 0; p < 2; ++p) {
      page(p);
      panel->showf(0);
      for (const auto& s : panel->glyphs[0])
        for (std::size_t i = 0; i < s.cells.size(); ++i)
          if (s.shown[i]) {
            const tvgui::Rect& r = s.cells[i]->getViewSize();
            const int f = CoreFont::glyph(s.cells[i]->getValue(), s.frames);
            paints[p].push_back({s.strip->platform(), r.left, r.top, r.getWidth(), r.getHeight(), r.top - f * s.gh});
          }
      for (CoreFont* c : panel->edges[0].cells) {
        const tvgui::Rect& r = c->getViewSize();
        paints[p].push_back({panel->glyphs[0][0].strip->platform(), r.left, r.top, r.getWidth(), r.getHeight(), r.top});
      }
    }
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 900, 260);
    const tvgui::Rect area(panel->x - panel->left, 0, 900, 260);
    int p = 0, q = 0;
    SideBySide::run(
        state, "cairo",
        [&] {
          p ^= 1;
          page(p);
          panel->showf(0);
          frame->invalidRect(area);
          frame->render();
        },
        [&] {
          q ^= 1;
          cairo_t* c = cairo_create(target);
          for (const Paint& g : paints[q]) {
            cairo_set_source_surface(c, g.from, g.x, g.sy);
            cairo_rectangle(c, g.x, g.y, g.w, g.h);
            cairo_fill(c);
          }
          cairo_destroy(c);
          cairo_surface_flush(target);
        });
    state.counters["cells"] = static_cast<double>(paints[0].size());
    cairo_surface_destroy(target);
    panel->dropc();
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_DisplayRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace
