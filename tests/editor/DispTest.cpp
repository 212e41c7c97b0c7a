// The display panel: geometry from the skin or its defaults, glyph sizes,
// the frame a value selects, where cells, margins and slider placements
// sit, showing and hiding fonts and empty cells, and a page of the screen
// model drawn through the display export and read back from the pixels.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/editor/DispRig.h"
#include "tests/editor/FrmeRig.h"
#include "tests/panel/ScreenDump.h"
#include "tests/support/Golden.h"
#include "tests/support/TreePath.h"

namespace {

using disprig::font;
using disprig::kv;

// dispRect: a cell's rectangle as "l,t,r,b".
std::string dispRect(const tvgui::View* v) {
  const tvgui::Rect& r = v->getViewSize();
  return std::to_string(static_cast<int>(r.left)) + "," + std::to_string(static_cast<int>(r.top)) + "," +
         std::to_string(static_cast<int>(r.right)) + "," + std::to_string(static_cast<int>(r.bottom));
}

TEST(CoreDisp, GeometryFromTheSkinOrItsDefaults) {
  struct Case {
    const char* label;
    std::string sections;
    uint8_t present;
    // x, y, right edge, bottom edge, additional x, y, additional right edge
    int32_t x, y, redge, bedge, ax, ay, aredge;
    // left, right, top, bottom; additional left, right, top
    int32_t l, r, t, b, al, ar, at;
  };
  const std::string all = kv("DISPLAYX", 10) + kv("DISPLAYY", 20) + kv("DISPLAYADDX", 30) + kv("DISPLAYADDY", 40) +
                          kv("DISPLAYTOP", 5) + kv("DISPLAYBOTTOM", 7) + kv("DISPLAYLEFT", 8) + kv("DISPLAYRIGHT", 9) +
                          kv("DISPLAYADDTOP", 4) + kv("DISPLAYADDLEFT", 11) + kv("DISPLAYADDRIGHT", 12) +
                          kv("DISPLAYADDBOTTOM", 99);
  // The screen: 6 main rows, 20 additional characters.
  const Case cases[] = {
      {"no GLOBAL section", "", 1, 194, 53, 542, 53 + 72, 595, 41, 595 + 120, 6, 6, 3, 1, 3, 3, 2},
      {"every key", kv("GLOBAL", all), 1, 10, 20, 358, 20 + 72, 30, 40, 30 + 120, 8, 9, 5, 7, 11, 12, 4},
      {"zeros are values", kv("GLOBAL", kv("DISPLAYX", 0) + kv("DISPLAYTOP", 0)), 1, 0, 53, 348, 125, 595, 41, 715,
       6, 6, 0, 1, 3, 3, 2},
      {"GLOBAL without DISPLAYX: no display", kv("GLOBAL", kv("DISPLAYY", 20)), 0, 194, 20, 542, 92, 595, 41, 715, 6,
       6, 3, 1, 3, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DispRig rig(font(6, 12), c.sections);
    const CoreDisp& d = *rig.panel;
    EXPECT_EQ(d.present, c.present);
    EXPECT_EQ((std::vector<int32_t>{d.x, d.y, d.redge, d.bedge, d.ax, d.ay, d.aredge}),
              (std::vector<int32_t>{c.x, c.y, c.redge, c.bedge, c.ax, c.ay, c.aredge}));
    EXPECT_EQ((std::vector<int32_t>{d.left, d.right, d.top, d.bottom, d.aleft, d.aright, d.atop}),
              (std::vector<int32_t>{c.l, c.r, c.t, c.b, c.al, c.ar, c.at}));
    EXPECT_EQ(d.margins, 2 * 6 + 2 * 20 + 2 * 2 + 20 + 6);
    // The frame learns the display area, the cell size and whether clicks count.
    rig.open();
    EXPECT_EQ(rig.frame->dleft, c.x);
    EXPECT_EQ(rig.frame->dright, c.redge);
    EXPECT_EQ(rig.frame->dbottom, c.bedge);
    EXPECT_EQ(rig.frame->dclicks, c.present);
  }
  {
    SCOPED_TRACE("a frame without a display reports no display click");
    DispRig rig(font(6, 12), kv("GLOBAL", kv("DISPLAYY", 20)));
    FrmeRig frig;
    int32_t tag = 0;
    dsgrd(*rig.panel, nullptr, tag, CoreHndl<CoreFrme>(), 0);
    frig.frame.dclicks = rig.panel->present;
    frig.frame.dleft = rig.panel->x, frig.frame.dtop = rig.panel->y;
    frig.frame.dright = rig.panel->redge, frig.frame.dbottom = rig.panel->bedge;
    frig.click(200, 30);
    EXPECT_EQ(frig.fx.text(), "");
    frig.frame.dclicks = 1;
    frig.click(200, 30);
    EXPECT_NE(frig.fx.text(), "") << "the same click with a display";
  }
}

TEST(CoreDisp, GlyphSizesPerKindWithDefaultsBelowOne) {
  struct Case {
    const char* label;
    int w, h;  // FONTWIDTH, FONTHEIGHT (below -1: absent)
    int gw, gh;
  };
  const Case cases[] = {
      {"8 by -1", 8, -1, 8, 12}, {"absent", -5, -5, 6, 12}, {"zero width", 0, 14, 6, 14}, {"7 by 9", 7, 9, 7, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DispRig rig(font(c.w, c.h), "");
    const auto& set = rig.panel->glyphs.at(0);
    for (int k = 0; k < 3; ++k) {
      const int scale = k == 2 ? 2 : 1;
      EXPECT_EQ(set[static_cast<std::size_t>(k)].gw, scale * c.gw) << k;
      EXPECT_EQ(set[static_cast<std::size_t>(k)].gh, scale * c.gh) << k;
      EXPECT_EQ(set[static_cast<std::size_t>(k)].kind, 200 + k);
    }
    EXPECT_EQ(rig.panel->redge, 194 + 348) << "whatever the glyph width";
    rig.open();
    EXPECT_EQ(rig.frame->cellw, c.gw);
    EXPECT_EQ(rig.frame->cellh, c.gh);
  }
}

TEST(CoreDisp, ValueSelectsFrame) {
  struct Case {
    double value;
    int32_t frames;
    int32_t frame;
  };
  std::vector<Case> cases{{1.0, 108, 107}, {0.0, 108, 0}, {1.0, 1, 0}, {0.5, 1, 0}, {-1.0, 4, 0}};
  for (int f = 0; f < 108; ++f) cases.push_back({(f + 0.5) / 108, 108, f});
  for (int f = 0; f < 3; ++f) cases.push_back({(f + 0.5) / 3, 3, f});
  for (const Case& c : cases) EXPECT_EQ(CoreFont::glyph(c.value, c.frames), c.frame) << c.value << " of " << c.frames;

  // Drawn: a cell's pixel shows the frame of its value, none while hidden.
  DispRig rig(font(6, 12), "");
  rig.open();
  CoreFont* cell = rig.panel->glyphs[0][0].cells[0];
  cell->setValue((41 + 0.5) / 108);
  rig.draw();
  EXPECT_EQ(rig.px(197, 59), 0xFF000000u) << "hidden";
  cell->showc();
  rig.draw();
  EXPECT_EQ(rig.px(197, 59), disprig::colour(0, 41));
  cell->setValue(1.0);
  rig.draw();
  EXPECT_EQ(rig.px(197, 59), disprig::colour(0, 107));
}

TEST(CoreDisp, CellsMarginsAndSliderPlacements) {
  const std::string sliders =
      kv("SLIDERS", kv("MIX1", kv("DISPLAYADDCHARS", 10) + kv("DISPLAYADDX", 100) + kv("DISPLAYADDY", 150)) +
                        kv("MIX4", kv("DISPLAYADDCHARS", 4) + kv("DISPLAYADDX", 300) + kv("DISPLAYADDY", 200)));
  DispRig rig(font(6, 12), kv("GLOBAL", kv("DISPLAYX", 10) + kv("DISPLAYY", 20)) + sliders);
  const CoreDplc& p = rig.panel->place[3];
  EXPECT_EQ((std::vector<int32_t>{p.present, p.first, p.end, p.x, p.y}), (std::vector<int32_t>{1, 10, 14, 300, 200}));
  rig.open(0);
  const CoreDisp& d = *rig.panel;
  const CoreDgls& k0 = d.glyphs[0][0];
  const CoreDgls& k2 = d.glyphs[0][2];
  struct Case {
    const char* label;
    const tvgui::View* cell;
    std::string rect;
    int32_t tag;
  };
  const Case cases[] = {
      {"first main cell", k0.cells[0], "10,20,16,32", 201},
      {"second", k0.cells[1], "16,20,22,32", 202},
      {"row 1 starts at x again", k0.cells[20], "10,32,16,44", 221},
      {"double-size cell (1, 1)", k2.cells[11], "22,44,34,68", 214},
      {"additional column 9 at the first slider's placement", k0.cells[120 + 9], "154,150,160,162", 201 + 129},
      {"additional column 10 at the slider", k0.cells[120 + 10], "300,200,306,212", 201 + 130},
      {"column 13, row 1", k0.cells[120 + 20 + 13], "318,212,324,224", 201 + 153},
      {"column 14 back in the additional part", k0.cells[120 + 14], "679,41,685,53", 201 + 134},
      {"double-size additional column 5 at the first slider", k2.cells[30 + 5], "160,150,172,174", 203 + 35},
      {"left margin of row 0", d.edges[0].cells[0], "4,20,10,32", 1000},
      {"right margin of row 0", d.edges[0].cells[1], "358,20,364,32", 1001},
      {"top margin of column 0", d.edges[0].cells[12], "10,17,16,20", 1012},
      {"bottom margin of column 0", d.edges[0].cells[13], "10,92,16,93", 1013},
      {"bottom-right corner", d.edges[0].cells[55], "358,92,364,93", 1055},
      {"additional top-right corner (claimed characters leave no additional margins)", d.edges[0].cells[81],
       "715,41,715,41", 1081},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_NE(c.cell, nullptr);
    EXPECT_EQ(dispRect(c.cell), c.rect);
    EXPECT_EQ(static_cast<const tvgui::Control*>(c.cell)->getTag(), c.tag);
  }
  EXPECT_EQ(rig.tags, 1000 + d.margins) << "one tag per margin cell";
  EXPECT_EQ(d.edges[0].cells.back(), d.edges[0].cells[81]);
}

TEST(CoreDisp, ShowingFontsAndEmptyCells) {
  DispRig rig(font(6, 12) + font(6, 12), "");
  rig.open(1);
  CoreDisp& d = *rig.panel;
  const int32_t views = rig.frame->getNbViews();
  EXPECT_EQ(views, d.glyphs[1][0].total + d.glyphs[1][1].total + d.glyphs[1][2].total + d.margins)
      << "only the initial font's cells are added at once";
  rig.screen->prtat("AB", 0, 0, 0, 0, false);
  d.showf(1);
  EXPECT_EQ(d.shown, 1);
  EXPECT_TRUE(d.glyphs[1][0].cells[0]->shownc());
  EXPECT_EQ(d.edges[1].shown[5], 1);
  EXPECT_FALSE(d.glyphs[1][0].cells[2]->shownc()) << "an unwritten cell is empty";
  EXPECT_EQ(rig.frame->getNbViews(), views);

  d.showf(0);
  for (int k = 0; k < 3; ++k)
    for (std::size_t i = 0; i < d.glyphs[1][static_cast<std::size_t>(k)].cells.size(); ++i)
      ASSERT_FALSE(d.glyphs[1][static_cast<std::size_t>(k)].cells[i]->shownc()) << k << " " << i;
  for (std::size_t i = 0; i < d.edges[1].cells.size(); ++i) ASSERT_FALSE(d.edges[1].cells[i]->shownc());
  EXPECT_TRUE(d.glyphs[0][0].cells[1]->shownc());
  EXPECT_TRUE(d.glyphs[0][0].cells[1]->addedc());
  EXPECT_FALSE(d.glyphs[0][0].cells[2]->addedc()) << "added at its first showing";
  rig.draw();
  EXPECT_EQ(rig.px(194 + 6 + 3, 53 + 6), disprig::colour(0, 2)) << "B is glyph 2";

  // An empty cell hides, then shows again with its strip.
  rig.screen->prtat(" ", 1, 0, 3, 0, false);
  d.showf(0);
  EXPECT_FALSE(d.glyphs[0][0].cells[1]->shownc());
  EXPECT_EQ(d.glyphs[0][0].cells[1]->getBackground(), nullptr);
  rig.draw();
  EXPECT_EQ(rig.px(194 + 6 + 3, 53 + 6), 0xFF000000u);
  rig.screen->prtat("C", 1, 0, 0, 0, false);
  d.showf(0);
  EXPECT_EQ(d.glyphs[0][0].cells[1]->getBackground(), d.glyphs[0][0].strip);
  rig.draw();
  EXPECT_EQ(rig.px(194 + 6 + 3, 53 + 6), disprig::colour(0, 3));

  // A font outside the fonts shows font 0; closing drops every cell.
  d.showf(7);
  EXPECT_EQ(d.shown, 0);
  d.dropc();
  EXPECT_EQ(rig.frame->getNbViews(), 0);
  EXPECT_EQ(d.glyphs[0][0].strip->getNbReference(), 0);
}

TEST(CoreDisp, WithoutAnEffectTheValuesStayAsTheyWere) {
  DispRig rig(font(6, 12), "");
  rig.panel->plugin = nullptr;
  rig.open();
  rig.screen->prtat("Z", 0, 0, 0, 0, false);
  rig.panel->showf(0);
  rig.draw();
  EXPECT_EQ(rig.px(197, 59), disprig::colour(2, 0)) << "zeros: every kind shows frame 0, the double size on top";
  EXPECT_EQ(rig.fx.asked, 0);
}

// dispReadback: the screen as drawn, in the dump's text and area layers:
// each cell's pixel tells the kind and frame shown there, the frame its
// character; a double-size glyph counts at its top-left cell only.
std::string dispReadback(const DispRig& rig) {
  const CoreScrn& s = *rig.screen;
  std::map<uint32_t, std::pair<int, int>> which;
  std::map<std::pair<int, int>, char> chars;
  for (int k = 0; k < 3; ++k) {
    for (int f = 0; f <= s.txta(static_cast<int16_t>(k)).highest(); ++f) which[disprig::colour(k, f)] = {k, f};
    for (int c = 255; c >= 0; --c) chars[{k, s.txta(static_cast<int16_t>(k)).glyph(static_cast<uint8_t>(c))}] = dumpch(static_cast<uint8_t>(c));
    chars[{k, 0}] = ' ';
  }
  const CoreDisp& d = *rig.panel;
  std::string text = "text:\n", areas = "areas:\n";
  for (int y = 0; y < s.rows() + s.lower(); ++y) {
    if (y == s.rows()) {
      text += std::string(static_cast<std::size_t>(s.cols()) + 2, '-') + "\n";
      areas += std::string(static_cast<std::size_t>(s.cols()) + 2, '-') + "\n";
    }
    text += '|';
    areas += '|';
    for (int x = 0; x < s.cols(); ++x) {
      const bool main = y < s.rows();
      const int px = (main ? d.x : d.ax) + x * 6 + 3;
      const int py = (main ? d.y + y * 12 : d.ay + (y - s.rows()) * 12) + 6;
      auto it = which.find(rig.px(px, py));
      const int local = main ? y : y - s.rows();
      if (it == which.end() || (it->second.first == 2 && (x % 2 != 0 || local % 2 != 0))) {
        text += ' ';
        areas += '3';
        continue;
      }
      text += chars[it->second];
      areas += static_cast<char>('0' + it->second.first);
    }
    text += "|\n";
    areas += "|\n";
  }
  return text + areas;
}

TEST(CoreDisp, APageOfTheScreenDrawnThroughTheExportReadsBackAsItsDump) {
  DispRig rig(font(6, 12), kv("GLOBAL", kv("DISPLAYX", 10) + kv("DISPLAYY", 20) + kv("DISPLAYADDX", 10) +
                                            kv("DISPLAYADDY", 110)));
  CoreScrn& s = *rig.screen;
  s.clrbk(0, 0, 0, 20, 2);
  s.prtat("PROGRAM 7", 0, 0, 1, 0, false);
  s.prtat("Hi", 1, 1, 2, 0, false);       // double size at cells (2, 2) and (4, 2)
  s.clrbk(0, 0, 4, 20, 2);
  s.prtat("level: -3.5 <ok>", 1, 4, 0, 0, false);
  s.prtat("ROOM", 14, 5, 1, 0, false);
  s.prtat("A1 b2 |x|", 0, 6, 0, 0, false);
  s.prtat("Zz", 12, 7, 1, 0, false);
  s.prtat("9", 16, 3, 2, 0, false);       // double size in the lower rows
  const std::string dump = screendump(s);
  golden(TALVON_EDITOR_GOLDEN_DIR, "display.txt", dump);
  rig.open();
  rig.panel->showf(0);
  rig.draw();
  EXPECT_EQ(dispReadback(rig), dump.substr(0, dump.find("attributes:")));
  EXPECT_EQ(rig.fx.asked, 1);
}

}  // namespace
