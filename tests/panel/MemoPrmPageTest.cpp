// The memory page, the about and test pages and the user-parameter pages
// on a scripted engine: their drawings, the texts and locations they write,
// the actions they post, and that entering them writes nothing (over the
// real engine: LivePagesThreadedTest.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreShlb.h"
#include "engine/panel/CoreDsif.h"
#include "engine/plugin/CorePctx.h"
#include "tests/panel/EditRig.h"
#include "tests/panel/KeptMsgs.h"
#include "tests/panel/PageRig.h"
#include "tests/panel/PanelRig.h"
#include "tests/panel/ScreenDump.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/Golden.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"
#include "tests/support/Until.h"
#include "tools/demo/DemoLibrary.h"

namespace {

using MmAttrs = std::vector<std::string>;
using MmRig = PageRig;

// ---------------------------------------------------------------- memory page

constexpr int32_t kMmCurrent = 312;

// mmMemo: the loaded program 312 with its texts; location 1234 holds
// "Plate", the others nothing; the next used location after 312 is 320.
void mmMemo(FakeEngine& f, bool versions) {
  // Without an index an answer stands for the loaded program. The indexed texts further down
  // belong to a location, or to one of the three categories of code 176.
  f.answer(FakeOp::getbi, 67, {kMmCurrent});
  f.text(56, "Hall one");
  f.text(64, "a long description of the program, longer than the line shows");
  f.text(176, "ab", 0);
  f.text(176, "Cd", 1);
  f.text(176, "EF", 2);
  f.text(76, "Hall one v2");
  f.answer(FakeOp::getbb, 58, {versions ? 1.0 : 0.0});
  // The text "0" without an index is the reply for locations that have none of their own, and the
  // page shows it as "<empty>". Location 7 in the tests gets its name this way.
  f.text(167, "0");
  f.text(167, "Plate", 1234);
  f.text(167, "Hall one", kMmCurrent);
  // The search for the next used location starts one past the loaded program, at 313, with sub
  // index 1. Deleting program 312 therefore finds 320 as its replacement.
  f.answer(FakeOp::getbi, 168, {320}, kMmCurrent + 1, 1);
}

// mmLocation: bank and memory chosen through the page's two views.
void mmLocation(MmRig& r, int32_t bank, int32_t memory) {
  // The position is a fraction of a view with 100 steps, and the added half aims at the middle of
  // a step so that rounding cannot pick a neighbour. Bank 12 gives 0.125 and memory 34 gives
  // 0.345, together location 1234. A tick follows each edit so that the page takes it over before
  // the next one.
  r.edit(1, 2, (bank + 0.5) / 100);
  r.tick();
  r.edit(0, 2, (memory + 0.5) / 100);
  r.tick();
}

TEST(DsifMemoPage, Drawing) {
  MmRig r;
  mmMemo(r.f, true);
  r.show(CoreDsif::dsMEMO);
  r.tick();
  golden(TALVON_PANEL_GOLDEN_DIR, "memo.txt", screendump(*r.d->screen()));
}

TEST(DsifMemoPage, LocationLineAndName) {
  // The status line combines the chosen location's number with the name and description of the
  // loaded program, so "HALL ONE" stands there even for the empty location 7. The double-size line
  // shows the name of the chosen location instead.
  struct Case {
    const char* label;
    int32_t bank, memory;
    std::string status;  // the status line's start (row R - 2)
    std::string name;    // the double-size name line (every second cell)
  } cases[] = {
      {"bank 12, memory 34", 12, 34, "  1234 HALL ONE    a long", "Plate           "},
      {"a location holding nothing", 0, 7, "  7 HALL ONE    a long", "<empty>         "},
      {"the loaded program", 3, 12, "  312 HALL ONE    a long", "Hall one        "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MmRig r;
    mmMemo(r.f, true);
    r.show(CoreDsif::dsMEMO);
    mmLocation(r, c.bank, c.memory);
    EXPECT_EQ(r.row(0, 12, static_cast<int>(c.status.size())), c.status);
    std::string name;
    // A double-size character spans two columns, so the 16 characters are read at columns 14, 16,
    // up to 44. Reading adjacent cells would mix in the covered ones.
    for (int i = 0; i < 16; ++i) name += r.row(14 + 2 * i, 2, 1);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(r.d->screen()->cell(14, 2).area, CoreTxta::kDouble);
    // The cell diagonal to the first character lies under its double-size glyph and has to be
    // marked blank, or it would be drawn over the glyph.
    EXPECT_EQ(r.d->screen()->cell(15, 3).area, CoreTxta::kBlank);
    EXPECT_EQ(r.d->bank() * 100 + r.d->number(), c.bank * 100 + c.memory);
  }
}

TEST(DsifMemoPage, EditedTextsReachTheProgramAndItsLocation) {
  // Each edit goes out twice: once to the loaded program, with index -1 or the category number,
  // and once to its stored location 312. Category 1 is thus written as "1,-1" with code 176 and as
  // "312,1" with code 170.
  struct Case {
    const char* label;
    int32_t col, row;
    std::string keys;
    std::vector<std::pair<int32_t, std::vector<std::string>>> writes;  // code, "index,sub=text"
    std::string shown;                                                 // the field afterwards
  } cases[] = {
      {"name", 8, 5, "Plate two\r", {{56, {"-1,-1=Plate two"}}, {167, {"312,-1=Plate two"}}}, "Plate two"},
      {"a lower-case category is stored upper-case", 14, 6, "rv\r", {{176, {"1,-1=RV"}}, {170, {"312,1=RV"}}}, "RV "},
      {"description", 8, 7, "Bright\r", {{64, {"-1,-1=Bright"}}, {177, {"312,-1=Bright"}}}, "Bright"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MmRig r;
    mmMemo(r.f, true);
    r.show(CoreDsif::dsMEMO);
    r.mark();
    // Deletes first clear a text field that keeps its text while edited.
    r.type(c.col, c.row, std::string(40, static_cast<char>(CoreEfld::kDelete)) + c.keys);
    for (const auto& [code, want] : c.writes) EXPECT_EQ(r.sets(FakeOp::setbs, code), want) << code;
    EXPECT_EQ(r.row(c.col, c.row, static_cast<int>(c.shown.size())), c.shown);
    // Written once: the next ticks report nothing new.
    r.mark();
    r.tick();
    // All six text codes are checked here, not just the pair the case wrote, so a page that kept
    // finding a difference between its field and the engine would show up.
    for (int32_t code : {56, 64, 167, 170, 176, 177}) EXPECT_TRUE(r.sets(FakeOp::setbs, code).empty()) << code;
  }
}

TEST(DsifMemoPage, ButtonsPostTheirSequences) {
  // NEWPROGRAM is bank times 100 plus memory: 12 * 100 + 34 = 1234. OLDPROGRAM is the loaded
  // program, not the chosen location.
  const MmAttrs overwrite = {"OLDPROGRAM=312", "NEWPROGRAM=1234", "MOVED=MOVED:", "ACTION=MEMO",
                             "NEXTSTEP=OVERWRITEMEMORYLOC"};
  // Deleting the loaded program needs a successor, so NEWPROGRAM is the engine's answer 320 to the
  // search from 313. Deleting another location loads nothing, and its sequence names just the one
  // program.
  const MmAttrs replace = {"OLDPROGRAM=312", "DELETED=DELETED:", "LOADED=LOADED:",           "LOADING=LOADING:",
                           "NEWPROGRAM=320", "ACTION=MEMO",      "NEXTSTEP=REPLACEMEMORYLOC"};
  const MmAttrs remove = {"PROG=1234", "DELETED=DELETED:", "ACTION=MEMO", "NEXTSTEP=DELETEMEMORYLOC"};
  const MmAttrs saveas = {"SAVING=SAVING...", "VERSIONINGNAME=Hall one v2", "ACTION=PROG", "NEXTSTEP=VERSIONING"};
  // An empty attrs list means that the click must leave no trace: no post, no change of page, no
  // new loaded program. Location 0 and program 0 are refused this way, as is overwriting a program
  // with itself.
  struct Case {
    const char* label;
    int32_t current, bank, memory;
    bool versions;
    int32_t row;  // of the soft key
    MmAttrs attrs;
    int32_t shown;  // the program the display's list moves to (-1: none)
  } cases[] = {
      {"overwrite another location", kMmCurrent, 12, 34, true, 2, overwrite, 1234},
      {"overwrite the loaded program: nothing", kMmCurrent, 3, 12, true, 2, {}, -1},
      {"overwrite location 0: nothing", kMmCurrent, 0, 0, true, 2, {}, -1},
      {"overwrite from program 0: nothing", 0, 12, 34, true, 2, {}, -1},
      {"delete the loaded program: the next used takes its place", kMmCurrent, 3, 12, true, 3, replace, 320},
      {"delete another location", kMmCurrent, 12, 34, true, 3, remove, -1},
      {"delete location 0: nothing", kMmCurrent, 0, 0, true, 3, {}, -1},
      {"save as a new version", kMmCurrent, 3, 12, true, 9, saveas, -1},
      {"no versions: no SAVEAS", kMmCurrent, 3, 12, false, 9, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MmRig r;
    mmMemo(r.f, c.versions);
    // This replaces the loaded program set by mmMemo and has to come before the page is shown. The
    // case with program 0 depends on it.
    r.f.answer(FakeOp::getbi, 67, {double(c.current)});
    r.show(CoreDsif::dsMEMO);
    mmLocation(r, c.bank, c.memory);
    r.mark();
    r.click(51, c.row);
    EXPECT_EQ(r.posted(), c.attrs);
    // One setbv with code 225 accompanies a posted sequence, so its count is 1 for a click that
    // acts and 0 for one that is refused.
    EXPECT_EQ(r.count(FakeOp::setbv, 225), c.attrs.empty() ? 0 : 1);
    // A click that posts also leaves the page, through the transition the display has for "BTCH"
    // from the memory page. A refused click keeps the page pending.
    EXPECT_EQ(r.d->pending(), c.attrs.empty() ? CoreDsif::dsMEMO : r.d->trans(CoreDsif::dsMEMO, CoreStrg("BTCH")));
    // Overwriting is the one case here in which the page itself sets the loaded program, to 1234.
    // In the replacing delete it passes 320 on in the sequence and sends no setbi.
    const bool moved = c.attrs == overwrite;
    EXPECT_EQ(r.calls(FakeOp::setbi, 67).size(), moved ? 1u : 0u);
    if (moved) {
      EXPECT_EQ(r.calls(FakeOp::setbi, 67)[0].value, 1234);
    }
    // The next used location is asked for just when the loaded program is being deleted, since no
    // other sequence needs it.
    EXPECT_EQ(r.count(FakeOp::getbi, 168), c.attrs == replace ? 1 : 0);
    // A case with shown -1 expects the list start and the selected program to stay at their
    // initial 0, hence the max.
    EXPECT_EQ(r.d->liststart(), std::max(c.shown, 0));
    EXPECT_EQ(r.d->selprog(), std::max(c.shown, 0));
  }
}

TEST(DsifMemoPage, WithoutVersionsTheNameFieldIsHiddenAndTakesNoKeys) {
  MmRig r;
  mmMemo(r.f, false);
  r.show(CoreDsif::dsMEMO);
  r.tick();
  EXPECT_EQ(r.row(0, 9, 12), std::string(12, ' ')) << "no NEW: and no name";
  EXPECT_EQ(r.row(50, 9, 8), std::string(8, ' ')) << "no SAVEAS";
  // These keys go to the hidden field and must be dropped. If the page kept them, "Other" would
  // appear as the name, and in VERSIONINGNAME, once versions are switched on below.
  r.type(8, 9, "Other\r");
  // Once the engine offers versions, the name is still the one it gave.
  r.f.answer(FakeOp::getbb, 58, {1});
  r.tick();
  r.tick();
  EXPECT_EQ(r.row(0, 9, 4), "NEW:");
  EXPECT_EQ(r.row(8, 9, 11), "Hall one v2");
  r.mark();
  r.click(51, 9);
  EXPECT_EQ(r.posted(),
            (MmAttrs{"SAVING=SAVING...", "VERSIONINGNAME=Hall one v2", "ACTION=PROG", "NEXTSTEP=VERSIONING"}));
}

// ----------------------------------------------------------- about and test

TEST(DsifAboutPage, TitleAndLinesEveryTickExitToTheMasterPage) {
  MmRig r;
  r.show(CoreDsif::dsABOUT);
  golden(TALVON_PANEL_GOLDEN_DIR, "about.txt", screendump(*r.d->screen()));
  // The first line is kept as reference and then overprinted, together with the start of the
  // title. Both must be back after one tick, which shows that the page draws them on every tick
  // and not just on entry.
  const std::string first = r.row(0, 1, 30);
  r.d->screen()->prtat(CoreStrg("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"), 0, 1, CoreTxta::kBody, 0, false);
  r.d->screen()->prtat(CoreStrg("xxxxxxxxxx"), 0, 0, CoreTxta::kBody, 0, false);
  r.tick();
  EXPECT_EQ(r.row(0, 1, 30), first);
  EXPECT_EQ(r.row(0, 0, 12), "  AboutPage ");
  EXPECT_EQ(r.d->pending(), CoreDsif::dsABOUT);
  r.click(51, 0);
  EXPECT_EQ(r.d->pending(), CoreDsif::dsMAST);
}

// mmTest: the loaded program `current` named `name`; 168 answers n + 100
// for a search from n.
void mmTest(FakeEngine& f, int32_t current, const std::string& name) {
  f.answer(FakeOp::getbi, 67, {double(current)});
  f.text(56, name);
  // The script answers code 168 alone and returns false for everything else, which leaves the
  // loaded program and its name to the answers set above. Adding 100 makes the start of the search
  // readable from the result: a search from 13 loads 113.
  f.script([](const FakeCall& c, double& v, std::string&) {
    if (c.op != FakeOp::getbi || c.code != 168) return false;
    v = c.index + 100;
    return true;
  });
}

// ticksToLoad: ticks of the test page until it posts a load (at most 50).
int ticksToLoad(MmRig& r) {
  // The posts are counted since the rig's last mark, so a caller has to mark first. A load left
  // over from before would otherwise end the loop at its first tick. The -1 after 50 ticks keeps a
  // page that never loads from hanging the test.
  for (int n = 1; n <= 50; ++n) {
    r.tick();
    if (r.count(FakeOp::setbv, 225) > 0) return n;
  }
  return -1;
}

TEST(DsifTestPage, Drawing) {
  MmRig r;
  mmTest(r.f, 12, "Hall one");
  r.show(CoreDsif::dsTEST);
  golden(TALVON_PANEL_GOLDEN_DIR, "test.txt", screendump(*r.d->screen()));
}

TEST(DsifTestPage, LoadsEveryPeriodAndComesBackToCountAgain) {
  MmRig r;
  mmTest(r.f, 12, "Hall one");
  r.show(CoreDsif::dsTEST);
  r.mark();
  // The recorded host calls are shared state outside the rig, so calls from showing the page, or
  // from an earlier test, have to be dropped before the exact comparison below.
  pagecalls().clear();
  // The entry tick counted one already.
  EXPECT_EQ(ticksToLoad(r), 9);
  EXPECT_EQ(pagecalls(), std::vector<int32_t>{CoreDsif::kCbLoad}) << "the host is told of the load";
  EXPECT_EQ(r.posted(),
            (MmAttrs{"LOADED=LOADED:", "LOADING=LOADING:", "NEWPROGRAM=113", "ACTION=TEST", "NEXTSTEP=READPROGRAM"}));
  EXPECT_EQ(r.d->pending(), r.d->trans(CoreDsif::dsTEST, CoreStrg("BTCH")));
  // The batch brings the page back: ten ticks to the next load.
  r.d->setpend(CoreDsif::dsTEST);
  r.mark();
  EXPECT_EQ(ticksToLoad(r), 10);
}

TEST(DsifTestPage, CycleChoosesWhereTheNextLoadSearchesFrom) {
  // The search starts one after the loaded program unless that passes the cycle of 5. Program 3
  // gives 4, while program 5 would give 6 and so starts again at 1. Program 0 also gives 1.
  struct Case {
    const char* label;
    int32_t current;
    int32_t from;  // the index 168 is asked at
  } cases[] = {{"past the cycle: from 1", 5, 1}, {"within it: the next", 3, 4}, {"program 0: from 1", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MmRig r;
    mmTest(r.f, c.current, "P");
    r.show(CoreDsif::dsTEST);
    // The view runs from 1 to 400, so the fraction 4/399 stands for 1 + 399 * 4/399 = 5.
    r.edit(1, 2, 4.0 / 399);  // cycle 5
    r.tick();
    EXPECT_NEAR(r.d->views()->view(1)->getvl(), 5.0, 1e-9);
    r.mark();
    ASSERT_GT(ticksToLoad(r), 0);
    const auto asked = r.calls(FakeOp::getbi, 168);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].index, c.from);
    EXPECT_EQ(asked[0].sub, 1);
    // The third attribute is the program to load. With the scripted answer it is the search start
    // plus 100, so 101, 104 and 101 for the three cases.
    EXPECT_EQ(r.posted().at(2), "NEWPROGRAM=" + std::to_string(c.from + 100));
  }
}

TEST(DsifTestPage, ProgramLineAndTheCycleViewOutsideItsRange) {
  MmRig r;
  mmTest(r.f, 12, "A program name far longer than the line can hold");
  r.show(CoreDsif::dsTEST);
  r.tick();
  // The number, the slash and the name share the 32 characters: "12/" takes three, which leaves 29
  // for the name. The two blanks after them show that nothing runs on.
  EXPECT_EQ(r.row(12, 1, 34), "12/A program name far longer tha  ") << "32 characters in all";
  // The cycle keeps 2000 until its view is moved.
  for (int i = 0; i < 3; ++i) r.tick();
  // The value 2000 lies above the view's upper end of 400. Ticks alone must not clamp it, but once
  // the view is moved its own range applies, and the full position gives 400.
  EXPECT_EQ(r.d->views()->view(1)->getvl(), 2000.0);
  EXPECT_EQ(r.row(12, 3, 4), "2000");
  r.edit(1, 2, 1.0);
  r.tick();
  EXPECT_EQ(r.d->views()->view(1)->getvl(), 400.0);
  r.click(51, 0);
  EXPECT_EQ(r.d->pending(), CoreDsif::dsMAST);
}

TEST(DsifMemoTestPages, EnteringWritesNothing) {
  for (int16_t state : {CoreDsif::dsMEMO, CoreDsif::dsABOUT, CoreDsif::dsTEST}) {
    SCOPED_TRACE(state);
    MmRig r;
    mmMemo(r.f, true);
    r.show(state);
    r.tick();
    // Setting redraw makes the next tick draw the whole page again, which must be as free of
    // writes as the first entry.
    r.d->redraw = true;
    r.tick();
    // From the entry tick on.
    for (int32_t code : {56, 64, 167, 170, 176, 177}) EXPECT_EQ(r.f.count(FakeOp::setbs, code), 0) << code;
    EXPECT_EQ(r.f.count(FakeOp::setbi, 67), 0);
    EXPECT_EQ(r.f.count(FakeOp::setbv, 225), 0);
  }
}

// ------------------------------------------------------ user parameters

// MmPrms: sixteen user parameters whose visibility the page reads and sets
// (bool 196), labels and operators of the test's own.
struct MmPrms {
  // The flags are shared with the script below, which the engine keeps. They have to outlive this
  // object, because mmEditor creates it as a local and goes on using the engine after it is gone.
  std::shared_ptr<std::array<bool, 16>> shown = std::make_shared<std::array<bool, 16>>();

  MmPrms(FakeEngine& f, std::initializer_list<int> visible) {
    for (int p : visible) (*shown)[static_cast<std::size_t>(p)] = true;
    auto vis = shown;
    // A set is recorded but reported as unanswered, while a get is answered from the flags. The
    // page therefore sees its own changes at the next read: a parameter it hides moves to the
    // invisible column and can be shown again. The index check comes first because it guards the
    // array access.
    f.script([vis](const FakeCall& c, double& v, std::string&) {
      if (c.code != 196 || c.index < 0 || c.index > 15) return false;
      if (c.op == FakeOp::setbb) (*vis)[static_cast<std::size_t>(c.index)] = c.value != 0;
      if (c.op != FakeOp::getbb) return false;
      v = (*vis)[static_cast<std::size_t>(c.index)] ? 1 : 0;
      return true;
    });
    // The text "0" is the default for parameters without a label. The page then shows the operator
    // in angle brackets, "<ADD>" by default. The empty label of parameter index 4 has the same
    // effect and gives "<PROD..>".
    f.text(198, "0");
    f.text(204, "ADD");
    f.text(198, "Gain", 0);
    f.text(198, "Resonance", 1);
    f.text(198, "Feedback", 2);
    f.text(198, "Width", 3);
    f.text(198, "", 4);
    f.text(204, "PRODUCT", 4);
    f.text(198, "Depth", 7);
  }
};

// mmSelect: the list page with parameter row `row` of the visible column
// clicked (selecting it).
void mmSelect(MmRig& r, int32_t row) {
  // The list starts at screen row 2, so with {0, 3, 7} visible, row 3 selects index 3. The closing
  // mark keeps the calls made while selecting out of what a test counts afterwards.
  r.show(CoreDsif::dsPRMS);
  r.click(10, row);
  r.tick();
  r.mark();
}

// mmMoves: the moves (command 205) since the mark as "to,selected".
std::vector<std::string> mmMoves(MmRig& r) {
  std::vector<std::string> out;
  for (const FakeCall& m : r.calls(FakeOp::setbv, 205))
    out.push_back(std::to_string(m.index) + "," + std::to_string(m.sub));
  return out;
}

TEST(DsifPrmsPage, Drawing) {
  MmRig r;
  MmPrms prms(r.f, {0, 3, 7});
  r.show(CoreDsif::dsPRMS);
  r.tick();
  golden(TALVON_PANEL_GOLDEN_DIR, "prms.txt", screendump(*r.d->screen()));
}

TEST(DsifPrmsPage, ColumnsAndNames) {
  MmRig r;
  MmPrms prms(r.f, {0, 3, 7});
  r.show(CoreDsif::dsPRMS);
  // Filling the list area with x first shows that the page blanks the rows it has no parameter
  // for, and not merely that they were empty before.
  for (int16_t y = 2; y <= 12; ++y)
    r.d->screen()->prtat(CoreStrg(std::string(58, 'x').c_str()), 0, y, CoreTxta::kBody, 0, false);
  r.tick();
  EXPECT_EQ(r.row(0, 2, 2), "1:");
  EXPECT_EQ(r.row(0, 3, 2), "4:");
  EXPECT_EQ(r.row(0, 4, 2), "8:");
  for (int y = 5; y <= 12; ++y) EXPECT_EQ(r.row(0, y, 34), std::string(34, ' ')) << "row " << y;
  // The invisible column: 13 parameters, the first 11 shown.
  EXPECT_EQ(r.row(34, 2, 13), "2:   Resona..");
  EXPECT_EQ(r.row(34, 3, 13), "3:   Feedback");
  EXPECT_EQ(r.row(34, 4, 13), "5:   <PROD..>");
  EXPECT_EQ(r.row(34, 5, 13), "6:      <ADD>");
  // With 0, 3 and 7 visible, the invisible indices are 1, 2, 4, 5, 6 and 8 to 15. The eleventh of
  // them is 13, which is labelled 14 because labels count from one.
  EXPECT_EQ(r.row(34, 12, 13), "14:     <ADD>");
  // Names are cut to eight characters including the two dots. For an operator the brackets count
  // as well, so PRODUCT keeps four letters. Indices outside 0 to 15 give "UNDEFINED" instead of
  // reaching the engine's texts.
  struct Case {
    int16_t index;
    const char* name;
  } names[] = {{1, "Resona.."}, {2, "Feedback"}, {4, "<PROD..>"}, {5, "<ADD>"}, {16, "UNDEFINED"}, {-1, "UNDEFINED"}};
  for (const Case& c : names) EXPECT_EQ(std::string(r.d->prmnm(c.index).text()), c.name) << c.index;
  // The position counts from zero within one column: the third visible parameter is 7, and a
  // fourth does not exist, which gives -1.
  EXPECT_EQ(r.d->nthpr(2, true), 7);
  EXPECT_EQ(r.d->nthpr(3, true), -1);
  EXPECT_EQ(r.d->nthpr(0, false), 1);
}

TEST(DsifPrmsPage, ButtonsMoveAndShowParameters) {
  // Up and down exchange places within the selected parameter's own column and wrap at its ends,
  // so up from index 1 among the invisible ones goes to 15. The selection follows a move. Hiding
  // or showing leaves the selection on the same parameter, although it changes column.
  struct Case {
    const char* label;
    std::initializer_list<int> visible;
    int32_t col, row;                // the click that selects
    int32_t button;                  // row of the button at column 50
    std::vector<std::string> moved;  // command 205 as "to,selected"
    std::vector<std::string> shown;  // bool 196 sets
    int16_t selected;                // afterwards
  } cases[] = {
      {"up from the first visible wraps to the last", {0, 3, 7}, 10, 2, 1, {"7,0"}, {}, 7},
      {"down from the last visible wraps to the first", {0, 3, 7}, 10, 4, 2, {"0,7"}, {}, 0},
      {"up from the middle", {0, 3, 7}, 10, 3, 1, {"0,3"}, {}, 0},
      {"a parameter alone in its column stays", {5}, 10, 2, 1, {}, {}, 5},
      {"among the invisible ones", {0, 3, 7}, 40, 2, 1, {"15,1"}, {}, 15},
      {"INVIS hides the selected", {0, 3, 7}, 10, 3, 3, {}, {"3,-1=0.000000"}, 3},
      {"VISIB shows the selected", {0, 3, 7}, 40, 3, 3, {}, {"2,-1=1.000000"}, 2},
      {"EDIT opens the editor", {0, 3, 7}, 10, 3, 4, {}, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MmRig r;
    MmPrms prms(r.f, c.visible);
    r.show(CoreDsif::dsPRMS);
    r.click(c.col, c.row);
    r.tick();
    r.mark();
    r.click(51, c.button);
    EXPECT_EQ(mmMoves(r), c.moved);
    EXPECT_EQ(r.sets(FakeOp::setbb, 196), c.shown);
    EXPECT_EQ(r.d->prmrow(), c.selected);
    EXPECT_EQ(r.d->pending(), c.button == 4 ? CoreDsif::dsPARM : CoreDsif::dsPRMS);
  }
}

TEST(DsifPrmsPage, DraggingARowStepsItAndMovesItAcross) {
  MmRig r;
  MmPrms prms(r.f, {0, 3, 7});
  r.show(CoreDsif::dsPRMS);
  // The pointer is placed before the click because the click takes its position as the origin of
  // the drag. The steps below are measured from there.
  pointer(r.msgs, 200, 100, true);
  r.click(10, 3);  // parameter 4 (index 3), the drag starting at 200, 100
  ASSERT_EQ(r.d->prmrow(), 3);
  // Distances count from the last point that caused an action, not from the start. After the move
  // at y 93, 88 is 5 up and does nothing, while 86 is 7 up and moves again. The engine does not
  // carry out the moves, so the visible indices stay 0, 3 and 7 and the selection goes 3, 0, 7, 0.
  struct Step {
    int32_t x, y;
    bool held;
    std::vector<std::string> moved, shown;
  } steps[] = {
      {200, 95, true, {}, {}},       // less than 6 up
      {200, 93, true, {"0,3"}, {}},  // more: one place up, from 93 on
      {200, 88, true, {}, {}},
      {200, 86, true, {"7,0"}, {}},            // up again, wrapping
      {200, 93, true, {"0,7"}, {}},            // more than 6 down
      {216, 93, true, {}, {"0,-1=0.000000"}},  // more than 15 right: invisible
      {200, 93, true, {}, {"0,-1=1.000000"}},  // more than 15 left: visible again
      {200, 93, false, {}, {}},                // released
      {200, 40, false, {}, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.x << "," << s.y << (s.held ? " held" : ""));
    pointer(r.msgs, s.x, s.y, s.held);
    // The mark comes right before the tick, so each step is compared with the calls of its own
    // tick alone.
    r.mark();
    r.tick();
    EXPECT_EQ(mmMoves(r), s.moved);
    EXPECT_EQ(r.sets(FakeOp::setbb, 196), s.shown);
  }
}

TEST(DsifPrmsPage, TheKernelPageLeavesNoParameterSelected) {
  MmRig r;
  MmPrms prms(r.f, {0, 3, 7});
  r.show(CoreDsif::dsPRMS);
  r.tick();
  EXPECT_EQ(r.row(50, 4, 8), "  EDIT  ");
  r.d->setpend(CoreDsif::dsKERN);
  r.tick();
  // Passing through the kernel page clears the selection to -1, and it stays cleared on return.
  // Without a selection the buttons have nothing to act on, so they are not drawn and the two move
  // clicks send no command.
  EXPECT_EQ(r.d->prmrow(), -1);
  r.d->setpend(CoreDsif::dsPRMS);
  r.tick();
  EXPECT_EQ(r.row(50, 3, 8), std::string(8, ' ')) << "no visibility button";
  EXPECT_EQ(r.row(50, 4, 8), std::string(8, ' ')) << "no EDIT";
  r.mark();
  r.click(51, 1);
  r.click(51, 2);
  EXPECT_EQ(r.count(FakeOp::setbv, 205), 0);
  EXPECT_EQ(r.d->pending(), CoreDsif::dsPRMS);
}

// MmOps: the operators' shown and stored names and the sources' names as
// the display lists them.
struct MmOps {
  std::vector<std::string> shortnames, names, sources;
  MmOps() {
    CoreShlb lib;
    // The vectors are sized from the library's count before names fills them. Both lists are read
    // by the same index later: the editor chooses by position in the short names and writes the
    // full name at that position.
    CoreVect<CoreStrg> l1(lib.count(1)), k1(lib.count(1)), dn, nm;
    lib.names(1, l1, k1);
    for (int32_t i = 0; i < static_cast<int32_t>(l1.count()); ++i) shortnames.push_back(l1.at(i)->text());
    for (int32_t i = 0; i < static_cast<int32_t>(k1.count()); ++i) names.push_back(k1.at(i)->text());
    CoreMsrc().names(dn, nm);
    for (int32_t i = 0; i < static_cast<int32_t>(nm.count()); ++i) sources.push_back(nm.at(i)->text());
  }
};

// mmEditor: the editor of parameter 3 (selected on the list page, opened
// with EDIT) over its values: MIX2, a constant A (208; 213 answers another
// number the page must not show), a source B, labels and numbers.
void mmEditor(MmRig& r, const MmOps& ops) {
  // This also sets the default label and operator texts. The calls after it give parameter index 3
  // its own operator and values on top of those defaults.
  MmPrms prms(r.f, {0, 3, 7});
  r.f.text(197, "2", 3);
  r.f.text(203, "dB", 3);
  r.f.text(201, "", 3);
  r.f.text(202, "+", 3);
  r.f.text(204, ops.names.at(1), 3);
  // Code 206 answering 1 makes operand A a constant, and code 207 answering 0 makes operand B a
  // source. That is why A shows the number from 208 and B the source name from 211.
  r.f.answer(FakeOp::getbb, 206, {1}, 3);
  r.f.answer(FakeOp::getbd, 208, {0.25}, 3);
  r.f.answer(FakeOp::getbd, 213, {0.75}, 3);
  r.f.answer(FakeOp::getbb, 207, {0}, 3);
  r.f.answer(FakeOp::getbd, 214, {-3}, 3);
  r.f.answer(FakeOp::getbd, 215, {12}, 3);
  r.f.answer(FakeOp::getbd, 216, {0}, 3);
  r.f.answer(FakeOp::getbd, 217, {1.5}, 3);
  r.f.text(211, ops.sources.at(2), 3);
  mmSelect(r, 3);
  // The click on EDIT only requests the editor, and the tick after it enters the page. The mark
  // follows, so that a test sees just the writes of its own action.
  r.click(51, 4);
  r.tick();
  r.mark();
}

TEST(DsifParmPage, Drawing) {
  MmOps ops;
  MmRig r;
  mmEditor(r, ops);
  r.tick();
  golden(TALVON_PANEL_GOLDEN_DIR, "parm.txt", screendump(*r.d->screen()));
  EXPECT_EQ(r.d->views()->view(2)->getvl(), 0.25) << "operand A's constant is read with 208";
  EXPECT_EQ(r.row(0, 0, 19), "  EditMode: PARM 4 ");
}

TEST(DsifParmPage, WritesWhatChanged) {
  MmOps ops;
  const char del = static_cast<char>(CoreEfld::kDelete);
  const std::string clear(16, del);
  // This must match the number of steps in the operator view, at most 63, because the case below
  // aims at entry 3 with the position 3.5 / nops. The assertion after it makes sure that entry 3
  // exists.
  const int32_t nops = static_cast<int32_t>(std::min({ops.shortnames.size(), ops.names.size(), std::size_t{63}}));
  ASSERT_GT(nops, 3);
  using Writes = std::vector<std::pair<int32_t, std::vector<std::string>>>;
  // Positions on the mix view are ninths: 3.5/9 falls on entry 3 and 0.5/9 on entry 0, "No", which
  // is stored as an empty text. The numbers are written as a group of four even if one was edited,
  // a comma is taken as the decimal point ("12,5" gives 12.5), and a lone "-" counts as 0.
  struct Case {
    const char* label;
    std::function<void(MmRig&)> act;
    Writes writes;      // code, its sets
    std::string field;  // the pre-label field afterwards
  } cases[] = {
      {"MIX3 writes 3", [](MmRig& r) { r.edit(0, 4, 3.5 / 9); }, {{197, {"3,-1=3"}}}, "No "},
      {"No writes the empty text", [](MmRig& r) { r.edit(0, 4, 0.5 / 9); }, {{197, {"3,-1="}}}, "No "},
      {"the operator writes both operands and its full name",
       [&](MmRig& r) { r.edit(1, 4, 3.5 / nops); },
       {{210, {"3,-1=0.25"}}, {211, {"3,-1=" + ops.sources.at(2)}}, {204, {"3,-1=" + ops.names.at(3)}}},
       "No "},
      {"label, trimmed", [&](MmRig& r) { r.type(10, 2, clear + "Wide\r"); }, {{198, {"3,-1=Wide"}}}, "No "},
      {"unit", [&](MmRig& r) { r.type(40, 2, clear + "Hz\r"); }, {{203, {"3,-1=Hz"}}}, "No "},
      {"a cleared pre-label writes the empty text and shows No",
       [&](MmRig& r) { r.type(10, 7, std::string("x") + static_cast<char>(CoreEfld::kBack) + "\r"); },
       {{201, {"3,-1="}}},
       "No "},
      {"a post-label", [&](MmRig& r) { r.type(40, 7, "ms\r"); }, {{202, {"3,-1=ms"}}}, "No "},
      {"a maximum writes the four numbers",
       [&](MmRig& r) { r.type(40, 8, clear + "12,5\r"); },
       {{214, {"3,-1=-3.000000"}}, {215, {"3,-1=12.500000"}}, {216, {"3,-1=0.000000"}}, {217, {"3,-1=1.500000"}}},
       "No "},
      {"a minimum that is no number writes 0",
       [&](MmRig& r) { r.type(10, 8, clear + "-\r"); },
       {{214, {"3,-1=0.000000"}}, {215, {"3,-1=12.000000"}}, {216, {"3,-1=0.000000"}}, {217, {"3,-1=1.500000"}}},
       "No "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MmRig r;
    mmEditor(r, ops);
    c.act(r);
    r.tick();
    // All twelve codes are checked in every case. A code the case does not list keeps an empty
    // expectation, so a write beyond the intended ones fails too. Codes from 214 on carry numbers
    // and the lower ones texts, hence the two operations.
    for (int32_t code : {197, 198, 201, 202, 203, 204, 210, 211, 214, 215, 216, 217}) {
      const FakeOp op = code >= 214 ? FakeOp::setbd : FakeOp::setbs;
      std::vector<std::string> want;
      for (const auto& [k, sets] : c.writes)
        if (k == code) want = sets;
      EXPECT_EQ(r.sets(op, code), want) << code;
    }
    EXPECT_EQ(r.row(10, 7, 3), c.field);
  }
}

TEST(DsifPrmsParmPages, EnteringWritesNothing) {
  MmOps ops;
  for (int16_t state : {CoreDsif::dsPRMS, CoreDsif::dsPARM}) {
    SCOPED_TRACE(state);
    MmRig r;
    mmEditor(r, ops);
    // The counts below start at the mark mmEditor set after opening the editor, so they cover the
    // ticks from this page request on, including the forced redraw.
    r.d->setpend(state);
    r.tick();
    r.tick();
    r.d->redraw = true;
    r.tick();
    r.tick();
    for (int32_t code : {197, 198, 201, 202, 203, 204, 210, 211}) EXPECT_EQ(r.count(FakeOp::setbs, code), 0) << code;
    for (int32_t code : {214, 215, 216, 217}) EXPECT_EQ(r.count(FakeOp::setbd, code), 0) << code;
    EXPECT_EQ(r.count(FakeOp::setbb, 196), 0);
    EXPECT_EQ(r.count(FakeOp::setbv, 205), 0);
  }
}

}  // namespace
