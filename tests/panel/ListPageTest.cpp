// The program browser pages of the display over a scripted library: their
// drawings, clicks resolved against the cells of the previous tick, the
// category levels, paging, the load they post, counts from the engine
// bounded, and entering a page writing nothing back to the engine.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/panel/CoreDsif.h"
#include "engine/plugin/CorePctx.h"
#include "tests/panel/EditRig.h"
#include "tests/panel/KeptMsgs.h"
#include "tests/panel/PanelRig.h"
#include "tests/panel/ScreenDump.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/Golden.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"
#include "tests/support/Until.h"
#include "tools/demo/DemoLibrary.h"

namespace {

std::vector<std::pair<int64_t, int32_t>> gLsCalls;
bool lsRecord(int64_t ctx, int32_t code) {
  gLsCalls.emplace_back(ctx, code);
  return true;
}

// LsProg: one program of the scripted library.
struct LsProg {
  int32_t number;
  std::string name;
  std::string category;
};

// LsRig: a display over a one-instance engine scripted as a program
// library: programs by number with a category each, a category list, a
// filter (text 171, "0" for all) that the next-program walk (169) honours,
// and a deeper level's count answered by 174 {1}. The batch thread is not
// started.
struct LsRig {
  FakeEngine f{1};
  TempDir dir;
  KeptMsgs msgs;
  CapiCall cb = &lsRecord;
  TestClock clock;
  CoreHndl<CoreEvtq> queue{new CoreEvtq()};

  std::vector<LsProg> progs = {{1, "Small Hall", "HALL"},   {2, "Vocal Room", "ROOM"},  {4, "Big Hall", "HALL"},
                               {7, "Drum Room", "ROOM"},    {9, "Gold Plate", "PLATE"}, {12, "Long Hall", "HALL"},
                               {15, "Cathedral", "CHURCH"}, {20, "Tin Plate", "PLATE"}};
  std::vector<std::string> cats = {"HALL", "ROOM", "PLATE", "CHURCH"};
  int32_t count = INT_MIN;  // category count answered (INT_MIN: the list's size)
  int32_t deeper = 0;      // 174 {1}'s answer
  int32_t current = 4;     // int 67
  std::string filter = "0";

  LsRig() {
    f.script([this](const FakeCall& c, double& v, std::string& t) {
      if (c.op == FakeOp::setbs && c.code == 171) filter = c.text;
      if (c.op == FakeOp::getbi && (c.code == 172 || c.code == 173)) {
        v = count != INT_MIN ? count : static_cast<double>(cats.size());
        return true;
      }
      if (c.op == FakeOp::getbi && c.code == 174) {
        v = c.index == 1 ? deeper : 0;
        return true;
      }
      if (c.op == FakeOp::getbi && c.code == 67) {
        v = current;
        return true;
      }
      if (c.op == FakeOp::getbi && c.code == 169) {
        v = next(c.index, c.sub);
        return true;
      }
      if (c.op == FakeOp::getbs && c.code == 170) {
        if (c.index >= 0 && static_cast<std::size_t>(c.index) < cats.size()) t = cats[static_cast<std::size_t>(c.index)];
        return true;
      }
      if (c.op == FakeOp::getbs && c.code == 167) {
        for (const LsProg& p : progs)
          if (p.number == c.index) t = p.name;
        return true;
      }
      if (c.op == FakeOp::getbs && c.code == 176) {
        t = "user";
        return true;
      }
      if (c.op == FakeOp::getbs && c.code == 56) {
        t = "big hall";
        return true;
      }
      if (c.op == FakeOp::getbs && c.code == 64) {
        t = "A large hall with a long tail of reflections";
        return true;
      }
      if (c.op == FakeOp::getbl && c.code == 10) {
        v = 2667;
        return true;
      }
      return false;
    });
  }

  // next: the first program from n in direction s that passes the filter.
  int32_t next(int32_t n, int32_t s) const {
    if (s >= 0) {
      for (const LsProg& p : progs)
        if (p.number >= n && (filter == "0" || p.category == filter)) return p.number;
    } else {
      for (auto it = progs.rbegin(); it != progs.rend(); ++it)
        if (it->number <= n && (filter == "0" || it->category == filter)) return it->number;
    }
    return 0;
  }

  // show: a display moved to `state` and ticked once (its entry).
  std::unique_ptr<CoreDsif> show(int16_t state) {
    auto d = paneldsif(f.engine, panelskin(dir.path(), "<SKIN><GLOBAL></GLOBAL></SKIN>"),
                       {.clock = &clock, .messages = &msgs, .queue = queue, .callback = &cb, .context = 7});
    d->setpend(state);
    d->update(false, false);
    f.clear();
    gLsCalls.clear();
    return d;
  }
  // tick: one tick with a click at (col, row) (none for (0, 0)).
  void tick(CoreDsif& d, int32_t col = 0, int32_t row = 0) {
    if (col != 0 || row != 0) queue->push(panelclick(col, row));
    d.update(false, false);
  }
  std::vector<std::string> posted() {
    std::vector<std::string> out;
    std::string key;
    for (const FakeCall& c : f.log()) {
      if (c.op != FakeOp::setbs) continue;
      if (c.code == 223) key = c.text;
      if (c.code == 224) out.push_back(key + "=" + c.text);
    }
    return out;
  }
  // filters: the filter texts sent, as "depth:text".
  std::vector<std::string> filters() {
    std::vector<std::string> out;
    for (const FakeCall& c : f.calls(FakeOp::setbs, 171)) out.push_back(std::to_string(c.index) + ":" + c.text);
    return out;
  }
};

std::vector<std::string> lsLoad(int32_t n) {
  return {"LOADED=LOADED:", "LOADING=LOADING:", "NEWPROGRAM=" + std::to_string(n), "ACTION=LIST",
          "NEXTSTEP=READPROGRAM"};
}

// The cell of a program: its column and row on the screen.
constexpr int32_t kCol0 = 3, kCol1 = 23, kCol2 = 43;

TEST(DsifListPage, Drawings) {
  {
    LsRig r;
    auto d = r.show(CoreDsif::dsLIST);
    r.tick(*d, 49, 2);  // the second category: ROOM
    r.tick(*d);
    EXPECT_EQ(r.filters(), (std::vector<std::string>{"0:ROOM", "0:ROOM"}));
    golden(TALVON_PANEL_GOLDEN_DIR, "list_categ.txt", screendump(*d->screen()));
    r.tick(*d, 51, 0);  // the toggle
    ASSERT_TRUE(d->listall());
    r.tick(*d);  // shown from the selected program on, the toggle on
    golden(TALVON_PANEL_GOLDEN_DIR, "list_all.txt", screendump(*d->screen()));
  }
  {
    LsRig r;
    auto d = r.show(CoreDsif::dsLIST2);
    r.tick(*d, 49, 3);  // PLATE
    golden(TALVON_PANEL_GOLDEN_DIR, "list_simple.txt", screendump(*d->screen()));
  }
}

TEST(DsifListPage, ClicksOnCells) {
  // With ALL the page lists 1, 2, 4, 7, 9, 12, 15, 20 down the first
  // column; without, the category's programs from the selected program.
  struct Case {
    const char* label;
    int16_t state;
    bool all;         // ALL toggled on first
    int32_t col, row;
    int32_t loaded;   // -1: nothing posted
  } cases[] = {
      {"first cell of all programs", CoreDsif::dsLIST, true, kCol0, 1, 1},
      {"fourth cell", CoreDsif::dsLIST, true, kCol0, 4, 7},
      {"a blank cell after the last program", CoreDsif::dsLIST, true, kCol0, 9, -1},
      {"a blank second column", CoreDsif::dsLIST, true, kCol1, 1, -1},
      {"category: first of the first category", CoreDsif::dsLIST, false, kCol0, 1, 1},
      {"category: third of HALL", CoreDsif::dsLIST, false, kCol0, 3, 12},
      {"category: blank after the category's last", CoreDsif::dsLIST, false, kCol0, 4, -1},
      {"simple page: second of HALL", CoreDsif::dsLIST2, false, kCol0, 2, 4},
      {"simple page: the third column is the category column", CoreDsif::dsLIST2, false, kCol2, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LsRig r;
    auto d = r.show(c.state);
    if (c.all) r.tick(*d, 51, 0);
    r.f.clear();
    gLsCalls.clear();
    r.tick(*d, c.col, c.row);
    if (c.loaded < 0) {
      EXPECT_TRUE(r.posted().empty());
      EXPECT_EQ(d->pending(), c.state);
      EXPECT_TRUE(gLsCalls.empty());
    } else {
      EXPECT_EQ(r.posted(), lsLoad(c.loaded));
      EXPECT_EQ(r.f.count(FakeOp::setbv, 225), 1);
      EXPECT_EQ(d->pending(), d->trans(c.state, CoreStrg("BTCH")));
      EXPECT_EQ(gLsCalls, (std::vector<std::pair<int64_t, int32_t>>{{7, CoreDsif::kCbLoad}}));
      EXPECT_EQ(d->liststart(), c.loaded) << "the program page's list starts at the loaded program";
    }
  }
}

TEST(DsifListPage, AllProgramsUseTheThirdColumnAndSendNoFilter) {
  LsRig r;
  for (int32_t n = 21; n <= 40; ++n) r.progs.push_back({n, "P" + std::to_string(n), "HALL"});
  auto d = r.show(CoreDsif::dsLIST);
  r.tick(*d, 51, 0);
  r.f.clear();
  r.tick(*d, kCol2, 1);  // 11 rows a column: the 23rd program
  EXPECT_EQ(r.posted(), lsLoad(r.progs[22].number));
  EXPECT_EQ(r.filters(), (std::vector<std::string>{"0:0"}));
}

TEST(DsifListPage, AClickLoadsWhatThePreviousTickDrew) {
  LsRig r;
  auto d = r.show(CoreDsif::dsLIST);
  r.tick(*d, 51, 0);  // ALL: 1, 2, 4, ...
  // The library changes before the click's tick: its second row now
  // holds another program, but the click means the one that was drawn.
  r.progs.erase(r.progs.begin() + 1);
  r.f.clear();
  r.tick(*d, kCol0, 2);
  EXPECT_EQ(r.posted(), lsLoad(2));
  EXPECT_EQ(d->cells()[0][1], 4) << "the cells are drawn again from the new library";
}

TEST(DsifListPage, CategoryLevels) {
  LsRig r;
  r.deeper = 3;
  auto d = r.show(CoreDsif::dsLIST);
  r.tick(*d, 49, 3);  // PLATE
  EXPECT_EQ(d->catsel(), 2);
  r.f.clear();
  r.tick(*d, 49, 3);  // again: descends
  EXPECT_EQ(r.f.calls(FakeOp::getbi, 174).size(), 1u);
  EXPECT_EQ(r.f.calls(FakeOp::getbi, 174)[0].index, 1);
  EXPECT_EQ(d->catdepth(), 1);
  EXPECT_EQ(d->catsel(), 0);
  EXPECT_EQ(r.filters(), (std::vector<std::string>{"1:HALL"}));
  r.tick(*d, 49, 2);
  r.tick(*d, 49, 2);  // depth 2
  EXPECT_EQ(d->catdepth(), 2);
  r.tick(*d, 49, 1);
  r.tick(*d, 49, 1);  // refused at depth 2
  EXPECT_EQ(d->catdepth(), 2);
  // UP restores the selection saved for the level above.
  r.f.clear();
  r.tick(*d, 52, 0);
  EXPECT_EQ(d->catdepth(), 1);
  EXPECT_EQ(d->catsel(), 1);
  ASSERT_EQ(r.f.calls(FakeOp::getbi, 174).size(), 1u);
  EXPECT_EQ(r.f.calls(FakeOp::getbi, 174)[0].index, -1);
  EXPECT_EQ(r.f.calls(FakeOp::getbi, 174)[0].sub, -1);
  r.tick(*d, 52, 0);
  EXPECT_EQ(d->catdepth(), 0);
  EXPECT_EQ(d->catsel(), 2);
  // No deeper level: the second click selects, the depth stays.
  r.deeper = 0;
  r.tick(*d, 49, 3);
  EXPECT_EQ(d->catdepth(), 0);
  // The simple page never descends.
  LsRig s;
  s.deeper = 3;
  auto d2 = s.show(CoreDsif::dsLIST2);
  s.tick(*d2, 49, 1);
  s.tick(*d2, 49, 1);
  EXPECT_EQ(d2->catdepth(), 0);
  EXPECT_EQ(s.f.count(FakeOp::getbi, 174), 0);
}

TEST(DsifListPage, SelectionsTheListLacksSendNoFilter) {
  struct Case {
    const char* label;
    int32_t count;   // categories the engine reports
    int32_t pick;    // row clicked first (0: none)
    int32_t after;   // the count after the click
  } cases[] = {
      {"no categories", 0, 0, 0},
      {"negative count", -5, 0, -5},
      {"the selection beyond a smaller list", 4, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LsRig r;
    r.count = c.count;
    auto d = r.show(CoreDsif::dsLIST);
    if (c.pick != 0) r.tick(*d, 49, c.pick);
    r.count = c.after;
    r.f.clear();
    r.tick(*d);
    EXPECT_EQ(r.filters(), (std::vector<std::string>{"0:0"}));
    for (const FakeCall& call : r.f.calls(FakeOp::getbs, 170)) EXPECT_LT(call.index, c.after);
  }
}

TEST(DsifListPage, HugeCategoryCountsAreBounded) {
  LsRig r;
  r.count = INT_MAX;
  auto d = r.show(CoreDsif::dsLIST);
  r.f.clear();
  r.tick(*d);
  EXPECT_EQ(d->catcount(), CoreDsif::kListCats);
  EXPECT_EQ(r.f.count(FakeOp::getbs, 170), CoreDsif::kListCats);
}

TEST(DsifListPage, PagingAndItsEnds) {
  LsRig r;
  for (int32_t n = 21; n <= 60; ++n) r.progs.push_back({n, "P" + std::to_string(n), "HALL"});
  auto d = r.show(CoreDsif::dsLIST);
  r.tick(*d, 51, 0);  // ALL: 33 cells a page
  EXPECT_EQ(d->cells()[0][0], 1);
  r.tick(*d, 45, 0);  // >>
  EXPECT_EQ(d->selprog(), 46) << "33 programs on";
  EXPECT_EQ(d->cells()[0][0], 46);
  EXPECT_EQ(d->cells()[1][0], 57);
  EXPECT_EQ(d->cells()[1][4], -1) << "blank after the last program";
  EXPECT_EQ(d->cells()[2][0], -1);
  r.tick(*d, 45, 0);  // past the end
  EXPECT_EQ(d->selprog(), 0);
  r.f.clear();
  r.tick(*d);  // starts again from 169 {0, 1}
  const auto walks = r.f.calls(FakeOp::getbi, 169);
  ASSERT_FALSE(walks.empty());
  EXPECT_EQ(walks[0].index, 0);
  EXPECT_EQ(walks[0].sub, 1);
  EXPECT_EQ(d->cells()[0][0], 1);
  r.tick(*d, 39, 0);  // << from the first page: past the start
  EXPECT_EQ(d->selprog(), 0);
}

TEST(DsifListPage, EnteringWritesNothingBack) {
  for (int16_t state : {CoreDsif::dsLIST, CoreDsif::dsLIST2}) {
    SCOPED_TRACE(state);
    LsRig r;
    auto d = r.show(CoreDsif::dsPROG);
    std::vector<FakeCall> seen;
    for (int round = 0; round < 2; ++round) {
      d->setpend(CoreDsif::dsPROG);
      d->update(false, false);
      r.f.clear();
      d->setpend(state);
      d->update(false, false);  // entry and first tick
      d->update(false, false);
      for (const FakeCall& c : r.f.log()) seen.push_back(c);
    }
    std::vector<std::string> writes;
    for (const FakeCall& c : seen) {
      const bool set = c.op == FakeOp::setbd || c.op == FakeOp::setbb || c.op == FakeOp::setbl ||
                       c.op == FakeOp::setbh || c.op == FakeOp::setbi || c.op == FakeOp::setbs ||
                       c.op == FakeOp::setbv;
      if (!set) continue;
      if ((c.op == FakeOp::setbv && c.code == 403) || (c.op == FakeOp::setbs && c.code == 171)) continue;
      writes.push_back(std::to_string(static_cast<int>(c.op)) + ":" + std::to_string(c.code));
    }
    EXPECT_TRUE(writes.empty()) << ::testing::PrintToString(writes);
  }
}

}  // namespace
