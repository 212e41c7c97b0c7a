// The screen model: writes, scrolls and blocks, the glyph tables, level
// bars, the glyph grid's numbering and the export of the screen into it,
// and a whole page as a reviewed dump.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/panel/CoreLbar.h"
#include "engine/panel/DsifBase.h"
#include "tests/panel/PanelRig.h"
#include "tests/panel/ScreenDump.h"
#include "tests/support/Golden.h"
#include "tests/support/TreePath.h"

namespace {

// Draws on small screen models and compares the result as single cells, cursor positions or text
// dumps, then follows the same cells into the numeric grid. Text becomes cells carrying an area, a
// character and an attribute; an area's glyph table turns the character into a number, and the
// export writes that number's centre into the cell's slot. A grid has to be laid out by mkgrd
// before mtrdt can fill it. The blink tests move time by hand through the shared clock. This
// constant is an untouched cell, which belongs to area 3.
constexpr CoreCell kBlank{3, ' ', 0};

CoreCell cellOf(int16_t area, char c, uint8_t attr = 0) { return CoreCell{area, static_cast<uint8_t>(c), attr}; }

TEST(CoreScrn, WritesScrollsAndBlocks) {
  TestClock clock;
  struct Case {
    const char* label;
    void (*draw)(CoreScrn&);
    std::vector<std::pair<std::pair<int, int>, CoreCell>> cells;  // (x, y) -> cell
    // The cursor may end beyond the screen: six characters from column 55 leave it at 61, and
    // 70000 characters stop it at 32767, the largest int16_t.
    int curx, cury;
  };
  // Positions are given in screen cells even for double-size text. Its glyphs take two cells each
  // way, so 3,1 moves up to the even position 4,2; B follows at 6,2 and the cursor ends at 8,2.
  const std::vector<Case> cases = {
      {"double-size text lands on its glyph boxes' top-left cells",
       [](CoreScrn& s) { s.prtat("AB", 3, 1, 2, 0, false); },
       {{{4, 2}, cellOf(2, 'A')}, {{6, 2}, cellOf(2, 'B')}, {{5, 2}, kBlank}, {{4, 3}, kBlank}, {{5, 3}, kBlank},
        {{3, 1}, kBlank}},
       8, 2},
      {"puttx on the last main row scrolls the main rows only",
       [](CoreScrn& s) {
         s.prtat("top", 0, 0, 0, 0, false);
         s.prtat("second", 0, 1, 0, 0, false);
         s.prtat("lower", 0, 14, 0, 0, false);
         // An empty text draws nothing but places the cursor, here on row 13, the last of the 14
         // main rows.
         s.prtat("", 0, 13, 0, 0, false);
         // Z goes on row 13 and the line end then scrolls: Z lands on row 12, "second" on row 0,
         // and row 13 is blank. Row 14 is a lower row and stays.
         s.puttx("Z");
       },
       {{{0, 0}, cellOf(0, 's')}, {{0, 12}, cellOf(0, 'Z')}, {{0, 13}, kBlank}, {{0, 14}, cellOf(0, 'l')}},
       0, 13},
      {"a write without wrap keeps what fits",
       [](CoreScrn& s) { s.prtat("ABCDEF", 55, 0, 0, 0, false); },
       {{{55, 0}, cellOf(0, 'A')}, {{57, 0}, cellOf(0, 'C')}, {{0, 1}, kBlank}, {{1, 1}, kBlank}},
       61, 0},
      {"a text longer than the cursor's range stays off the screen",
       [](CoreScrn& s) { s.prtat(std::string(70000, 'x').c_str(), 50, 0, 0, 0, false); },
       {{{57, 0}, cellOf(0, 'x')}, {{0, 0}, kBlank}, {{49, 0}, kBlank}},
       32767, 0},
      {"a write with wrap goes on at the next row",
       [](CoreScrn& s) { s.prtat("ABCD", 56, 0, 0, 1, true); },
       {{{57, 0}, cellOf(0, 'B', 1)}, {{0, 1}, cellOf(0, 'C', 1)}, {{1, 1}, cellOf(0, 'D', 1)}},
       2, 1},
      {"a cleared block belongs to its area",
       [](CoreScrn& s) { s.clrbk(1, 0, 0, 3, 2); },
       {{{0, 0}, cellOf(1, ' ')}, {{2, 0}, cellOf(1, ' ')}, {{0, 1}, cellOf(1, ' ')}, {{2, 1}, cellOf(1, ' ')},
        {{3, 0}, kBlank}, {{0, 2}, kBlank}},
       3, 1},
      {"an empty block clears nothing",
       [](CoreScrn& s) {
         // The Q is there to show a stray clear; it also puts the cursor at 1,0, where the
         // zero-width block must leave it.
         s.prtat("Q", 0, 0, 0, 0, false);
         s.clrbk(1, 0, 0, 0, 3);
       },
       {{{0, 0}, cellOf(0, 'Q')}},
       1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto s = screen(clock, 58, 14, 3);
    c.draw(*s);
    for (const auto& [at, want] : c.cells) {
      SCOPED_TRACE(testing::Message() << "cell " << at.first << "," << at.second);
      EXPECT_EQ(s->cell(at.first, at.second), want);
    }
    EXPECT_EQ(s->curx(), c.curx);
    EXPECT_EQ(s->cury(), c.cury);
  }
}

TEST(CoreScrn, ABlockIsABlankPrintedAtEachGlyphPosition) {
  // clrbk writes its cells directly; each block must leave the screen and
  // the cursor as a one-blank prtat at each of its positions, row by row,
  // leaves them (over a screen of written cells, so a missed or an extra
  // cell shows).
  TestClock clock;
  struct Case {
    const char* label;
    int16_t area, x, y, width, height;
  };
  // The cases aim at the edges: odd and negative starts for double-size boxes, blocks crossing
  // from main to lower rows, empty sizes that make the reference loops run zero times, and an area
  // number that does not exist.
  const Case cases[] = {
      {"body block inside the main rows", 0, 3, 2, 10, 4},
      {"title block reaching into the lower rows", 1, 40, 12, 20, 4},
      {"double-size block from an odd column", 2, 5, 1, 7, 3},
      {"double-size block from a negative column", 2, -3, 0, 6, 2},
      {"block starting left of and above the screen", 0, -4, -2, 8, 4},
      {"block past the right edge and the last row", 3, 50, 15, 20, 5},
      {"block wholly off the screen", 1, 70, 30, 3, 2},
      {"body block whose columns run past the largest one", 0, 32760, 3, 20, 1},
      {"double-size block whose columns run past the largest one", 2, 32760, 3, 20, 1},
      {"one cell", 0, 57, 16, 1, 1},
      {"no width", 0, 4, 4, 0, 3},
      {"negative height", 1, 4, 4, 3, -1},
      {"no such area", 4, 0, 0, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto fast = screen(clock, 58, 14, 3);
    auto ref = screen(clock, 58, 14, 3);
    for (auto* s : {fast.get(), ref.get()}) {
      // All 17 rows, 14 main and 3 lower, get a letter of their own and attribute 1, so the dump
      // shows a wrong row as well as an attribute left behind.
      for (int16_t y = 0; y < 17; ++y) s->prtat(std::string(58, static_cast<char>('a' + y)).c_str(), 0, y, 0, 1, false);
      // Gives both screens the same known cursor, 10,9, which an empty block must not move.
      s->prtat("Z", 9, 9, 0, 0, false);
    }
    fast->clrbk(c.area, c.x, c.y, c.width, c.height);
    // The sum is an int cut back to int16_t, so from column 32760 the ninth blank is meant for
    // 32768 and wraps to -32768. clrbk has to end with the same cells and cursor.
    for (int r = 0; r < c.height; ++r)
      for (int k = 0; k < c.width; ++k)
        ref->prtat(" ", static_cast<int16_t>(c.x + k), static_cast<int16_t>(c.y + r), c.area, 0, false);
    EXPECT_EQ(screendump(*fast), screendump(*ref));
    EXPECT_EQ(fast->curx(), ref->curx());
    EXPECT_EQ(fast->cury(), ref->cury());
  }
}

TEST(CoreScrn, CellaFindsOnlyCellsOfTheAreaOnTheScreen) {
  TestClock clock;
  auto s = screen(clock);
  // All cells of a new screen belong to area 3, so the other three areas find nothing.
  for (int16_t a = 0; a < 3; ++a) EXPECT_FALSE(s->cella(a, 0, 0).has_value()) << a;
  EXPECT_EQ(s->cella(3, 57, 13), kBlank);
  s->prtat("AB", 3, 1, 2, 0, false);
  // cella counts in the area's own glyphs: the A stored at cell 4,2 is double-size column 2, row
  // 1.
  EXPECT_EQ(s->cella(2, 2, 1), cellOf(2, 'A'));
  EXPECT_FALSE(s->cella(0, 4, 2).has_value()) << "a cell of another area";
  EXPECT_FALSE(s->cella(3, 58, 0).has_value());
  EXPECT_FALSE(s->cella(3, 0, 14).has_value());
  EXPECT_FALSE(s->cella(3, -1, 0).has_value());
  // Double-size columns run from 0 to 28, so 29 is the first one outside.
  EXPECT_FALSE(s->cella(2, 29, 0).has_value());
  EXPECT_FALSE(s->cella(4, 0, 0).has_value()) << "no fifth area";
  EXPECT_EQ(s->acols(2), 29);
  EXPECT_EQ(s->arows(2), 7);
}

TEST(CoreTxta, GlyphTables) {
  struct Case {
    int code;
    // Expected glyph numbers, where 0 is the blank used for codes without a glyph. Codes 6 and 19
    // have one in area 0 but not in area 1.
    int area0, area1;
  };
  const std::vector<Case> cases = {
      {'A', 1, 1},  {'z', 52, 52}, {'0', 62, 62}, {'1', 53, 53}, {'|', 71, 71}, {167, 74, 74}, {'%', 87, 87},
      {'@', 86, 86}, {25, 88, 88}, {20, 93, 93},  {6, 94, 0},    {19, 107, 0},  {'=', 0, 0},   {200, 0, 0},
      {' ', 0, 0},
  };
  const CoreTxta a0(0), a1(1), a2(2), a3(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(a0.glyph(static_cast<uint8_t>(c.code)), c.area0);
    // Area 2 shares area 0's numbering; it differs in glyph size, not in glyphs.
    EXPECT_EQ(a2.glyph(static_cast<uint8_t>(c.code)), c.area0);
    EXPECT_EQ(a1.glyph(static_cast<uint8_t>(c.code)), c.area1);
    EXPECT_EQ(a3.glyph(static_cast<uint8_t>(c.code)), 0);
  }
  // The step is one over the number of glyphs, blank included: numbers 0 to 107 in area 0, 0 to 93
  // in area 1, and just the blank in area 3.
  EXPECT_DOUBLE_EQ(a0.step(), 1.0 / 108);
  EXPECT_DOUBLE_EQ(a1.step(), 1.0 / 94);
  EXPECT_DOUBLE_EQ(a3.step(), 1.0);
  EXPECT_EQ(a2.w(), 2);
  EXPECT_EQ(a2.h(), 2);
}

TEST(CoreLbar, BarTexts) {
  const CoreLbar bar{6, 6, 20, 36};
  const std::string full3(3, '\x14');
  // The bar has 36 steps, six to a cell, and a part step is cut off: 0.6 * 36 = 21.6 counts as 21,
  // three full cells and a 3/6 cell. Values above 1 give a full bar; zero, negative values and NaN
  // give an empty text.
  const std::vector<std::pair<double, std::string>> cases = {
      {0.5, full3},        {0.53, full3 + '\x19'}, {0.6, full3 + '\x17'}, {1.0, std::string(6, '\x14')},
      {1.5, std::string(6, '\x14')}, {0.0, ""}, {-0.2, ""}, {std::nan(""), ""},
  };
  for (const auto& [x, want] : cases) EXPECT_EQ(std::string(bar.text_(x).text()), want) << x;
}

TEST(DsifBase, GridNumbersTheSlotsAreaAfterArea) {
  TestClock clock;
  struct Case {
    int16_t rows, lower;
    int32_t slots;
    std::array<int32_t, 4> arearows;
  };
  // 14 rows give 3 * 58 * 14 + 29 * 7 = 2639 slots. With 13 + 3 rows the double-size area has 7
  // rows, not 16 / 2 = 8, which matches halving the two parts separately, 6 + 1.
  for (const Case& c : std::vector<Case>{{14, 0, 2639, {14, 14, 7, 14}},
                                         {14, 3, 3190, {17, 17, 8, 17}},
                                         {13, 3, 58 * 16 * 3 + 29 * 7, {16, 16, 7, 16}}}) {
    SCOPED_TRACE(testing::Message() << c.rows << "+" << c.lower);
    DsifBase d(CoreHndl<CoreEnln>(), screen(clock, 58, c.rows, c.lower), nullptr);
    CoreDgrd g;
    d.mkgrd(g);
    EXPECT_EQ(g.slots, c.slots);
    EXPECT_EQ(g.areas, 4);
    EXPECT_EQ(g.rows, c.arearows);
    EXPECT_EQ(g.cols, (std::array<int32_t, 4>{58, 58, 29, 58}));
    EXPECT_EQ(g.values.size(), static_cast<std::size_t>(c.slots));
    EXPECT_EQ(g.first[1][0], g.rows[0] * g.cols[0]);
    EXPECT_EQ(g.slot(3, g.rows[3] - 1, 57), c.slots - 1) << "no gaps up to the last slot";
  }
}

TEST(DsifBase, ExportGivesGlyphCentresAndFollowsTheBlinkClock) {
  TestClock clock;
  auto s = screen(clock);
  DsifBase d(CoreHndl<CoreEnln>(), s, nullptr);
  CoreDgrd g;
  d.mkgrd(g);
  s->clrbk(0, 0, 0, 58, 14);
  d.mtrdt(g);
  for (int32_t i = 0; i < g.slots; ++i) {
    // A blank is glyph 0, whose centre is 0.5 / 108 = 1/216. Slots of the other areas hold -1,
    // since area 0 now owns all the cells.
    const double want = i < g.first[1][0] ? 1.0 / 216 : -1.0;
    ASSERT_DOUBLE_EQ(g.values[static_cast<std::size_t>(i)], want) << i;
  }
  s->prtat("A", 2, 3, 0, 1, false);
  s->prtat("\xC8", 3, 3, 0, 0, false);   // code 200: no glyph
  s->prtat("\xA7", 4, 3, 0, 0, false);   // code 167
  const auto at = [&](int c) { return g.values[static_cast<std::size_t>(g.slot(0, 3, c))]; };
  *clock.ms = 500;
  d.mtrdt(g);
  // The centre is (glyph + 0.5) / 108: A is glyph 1, giving 1.5 / 108 = 1/72, and code 167 is
  // glyph 74. Code 200 has no glyph and shows as a blank.
  EXPECT_DOUBLE_EQ(at(2), 1.0 / 72);
  EXPECT_DOUBLE_EQ(at(3), 1.0 / 216);
  EXPECT_DOUBLE_EQ(at(4), 74.5 / 108);
  *clock.ms = 1500;
  d.mtrdt(g);
  // In its off phase a blinking cell exports the blank's centre, not -1, because the cell still
  // belongs to area 0.
  EXPECT_DOUBLE_EQ(at(2), 1.0 / 216) << "blinked off";
  *clock.ms = 2500;
  d.mtrdt(g);
  EXPECT_DOUBLE_EQ(at(2), 1.0 / 72);
}

TEST(DsifBase, ExportOfAGridOfAnotherScreenStaysInsideIt) {
  TestClock clock;
  DsifBase big(CoreHndl<CoreEnln>(), screen(clock, 58, 14, 3), nullptr);
  DsifBase small(CoreHndl<CoreEnln>(), screen(clock, 20, 4, 0), nullptr);
  CoreDgrd g;
  small.mkgrd(g);
  big.mtrdt(g);  // rows and columns are the grid's: every slot filled, none past it
  CoreDgrd h;
  big.mkgrd(h);
  // The grid still describes 3190 slots but has room for 100, so of area 0 just the first row of
  // 58 fits whole.
  h.values.resize(100);
  big.mtrdt(h);  // rows past the values are skipped
  EXPECT_EQ(h.values.size(), 100u);
}

TEST(CoreScrn, APageAsADump) {
  TestClock clock;
  auto s = screen(clock, 24, 11, 3);
  DsifBase d(CoreHndl<CoreEnln>(), s, nullptr);
  s->clrbk(0, 0, 0, 24, 11);
  s->prtat("PROGRAM 12", 0, 0, 1, 0, false);
  s->prtat("Big", 1, 1, 2, 0, false);
  // Three full cells and a 3/6 cell, which the dump shows as "===]".
  s->prtat(CoreLbar{6, 6, 20, 36}.text_(0.6), 2, 5, 0, 0, false);
  s->prtat("Wait", 10, 5, 0, 1, false);
  d.buttn(18, 12, " OK ", 19, 12);
  d.toggl(0, 12, "BYPASS", "PROCSS", true, 0, 0);
  // The literal is split so that the 5 is not read as part of the hex escape.
  s->prtat("price: \xA7" "5 = $5", 0, 7, 0, 0, false);
  s->prtat("end", 0, 10, 0, 0, false);
  // Goes on after "end" in the last main row and then scrolls the main rows up by one, so the
  // title from row 0 is not in the dump; the button and toggle in the lower rows keep their place.
  s->puttx("scrolled");
  golden(TALVON_PANEL_GOLDEN_DIR, "page.txt", screendump(*s));
}

}  // namespace
