// Popup menus: the flat table of a tree, the three builders (engine
// settings walked level by level, a menu document, set-up names grouped by
// bracketed categories), the slot list's headers, and the display's set-up
// stores with their menus and the hiding of the slots on a page change.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/panel/CoreDsif.h"
#include "engine/panel/CorePmsl.h"
#include "engine/panel/CorePopm.h"
#include "engine/panel/CoreSetp.h"
#include "engine/plugin/CorePmtb.h"
#include "tests/panel/KeptMsgs.h"
#include "tests/panel/PanelRig.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/TempDir.h"

namespace {

// mnRows: "parent:text" of every row of a menu's table.
std::vector<std::string> mnRows(CorePopm& m) {
  std::vector<std::string> out;
  for (const CorePopi& r : m.rows()) out.push_back(std::to_string(r.value) + ":" + r.text);
  return out;
}

// mnTable: the rows between title and status ("T" and "S").
std::vector<std::string> mnTable(CorePopm& m) {
  m.table(CoreStrg("T"), CoreStrg("S"));
  std::vector<std::string> rows = mnRows(m);
  EXPECT_GE(rows.size(), 2u);
  if (rows.size() < 2) return rows;
  EXPECT_EQ(rows.front().substr(rows.front().find(':')), ":T");
  EXPECT_EQ(rows.back().substr(rows.back().find(':')), ":S");
  return std::vector<std::string>(rows.begin() + 1, rows.end() - 1);
}


TEST(CorePopmTable, RowsOfATreeDepthFirst) {
  CorePopm m;
  EXPECT_TRUE(mnTable(m).empty());
  EXPECT_EQ(m.rows().size(), 2u);
  CoreXmln* a = m.add(nullptr, CoreStrg("a"));
  m.add(a, CoreStrg("b"));
  m.add(a, CoreStrg("c"));
  m.add(nullptr, CoreStrg("d"));
  EXPECT_EQ(mnTable(m), (std::vector<std::string>{"-1:a", "1:b", "1:c", "-1:d"}));
  EXPECT_EQ(m.table(CoreStrg("T"), CoreStrg("S")), 6);
  // Texts are cut to 127 characters.
  m.reset();
  m.add(nullptr, CoreStrg(std::string(300, 'x').c_str()));
  m.table(CoreStrg(std::string(200, 't').c_str()), CoreStrg(""));
  const std::vector<CorePopi> rows = m.rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(std::strlen(rows[0].text), 127u);
  EXPECT_EQ(std::strlen(rows[1].text), 127u);
}

TEST(CoreSetpMenu, BracketedCategoriesBecomeSubmenus) {
  TempDir dir;
  std::string entries;
  const char* names[] = {"[Cat]x", "plain", "[cat]y", "[item]z", "]a[b", "[]e", "[open", "[Other]w"};
  int k = 0;
  for (const char* n : names) {
    const std::string tag = "E" + std::to_string(k++);
    entries += "<" + tag + "><FILENAME>" + n + "</FILENAME></" + tag + ">";
  }
  dir.put("s/amp.xml", "<SETUP>" + entries + "</SETUP>");
  SetpArgs a;
  a.folder = CoreStrg((dir.path() + "/s/").c_str());
  a.root = CoreStrg("amp");
  CoreSetp s(a);
  CorePopm m;
  s.rdpop(m);
  // Sorted: "[Cat]x" "[Other]w" "[]e" "[cat]y" "[item]z" "[open" "]a[b"
  // "plain". Categories differing in case share the first one's submenu;
  // "ITEM" in any case is the top level, placed where it was first met.
  EXPECT_EQ(mnTable(m), (std::vector<std::string>{"-1:Cat", "1:[Cat]x", "1:[cat]y", "-1:Other", "4:[Other]w",
                                                 "-1:]e", "6:[]e", "-1:[item]z", "-1:plain", "-1:open", "10:[open",
                                                 "-1:b", "12:]a[b"}));
}

// MnRig: a display over a fake engine, a skin with add-ons, set-up
// documents and a message interface; the batch thread is not started.
struct MnRig {
  FakeEngine f{1};
  TempDir dir;
  KeptMsgs msgs;
  TestClock clock;

  std::unique_ptr<CoreDsif> make(const std::string& skin = "") {
    auto d = paneldsif(f.engine, panelskin(dir.path(), "<SKIN>" + skin + "</SKIN>"), {.clock = &clock, .messages = &msgs});
    f.clear();
    msgs.sent.clear();
    return d;
  }
};

TEST(CoreDsifMenus, BuildFromEngineSettingsLabelsAndDepth) {
  MnRig r;
  auto d = r.make();
  // Codes: select 245, count 246, name 247, leaf 248, label 249.
  struct Node {
    const char* label;
    const char* name;
    bool leaf;
  };
  std::map<std::string, std::vector<Node>> tree = {
      {"", {{"Folder A", "A", false}, {"x", "Solo", true}}},
      {"/0", {{"B", "B", false}, {"y", "Leaf", true}}},
      {"/0/0", {{"z", "Deep", true}}},
  };
  std::vector<int> sel(6, -1);
  bool endless = false;
  r.f.script([&](const FakeCall& c, double& v, std::string& t) {
    auto here = [&] {
      // The deepest selected level's entry.
      std::string p;
      int l = 0;
      while (l < 5 && sel[static_cast<std::size_t>(l)] >= 0) ++l;
      for (int i = 0; i + 1 < l; ++i) p += "/" + std::to_string(sel[static_cast<std::size_t>(i)]);
      return std::make_pair(p, l > 0 ? sel[static_cast<std::size_t>(l - 1)] : -1);
    };
    if (c.op == FakeOp::setbi && c.code == 245 && c.index >= 0 && c.index < 6) {
      sel[static_cast<std::size_t>(c.index)] = static_cast<int>(c.value);
      return false;
    }
    if (c.op == FakeOp::getbi && c.code == 246) {
      std::string p;
      for (int l = 0; l < 5 && sel[static_cast<std::size_t>(l)] >= 0; ++l)
        p += "/" + std::to_string(sel[static_cast<std::size_t>(l)]);
      v = endless ? 1 : (tree.count(p) ? static_cast<double>(tree[p].size()) : 0);
      return true;
    }
    const auto [p, m] = here();
    const Node* n = endless ? nullptr : (tree.count(p) && m >= 0 && m < static_cast<int>(tree[p].size())
                                             ? &tree[p][static_cast<std::size_t>(m)] : nullptr);
    if (c.op == FakeOp::getbs && c.code == 247) t = endless ? "n" : (n ? n->name : "");
    else if (c.op == FakeOp::getbs && c.code == 249) t = endless ? "n" : (n ? n->label : "");
    else if (c.op == FakeOp::getbb && c.code == 248) v = endless ? 0 : (n && n->leaf ? 1 : 0);
    else return false;
    return true;
  });
  CorePopm m;
  d->bldpm(245, 246, 247, 249, 248, m, 0, nullptr);
  EXPECT_EQ(mnTable(m), (std::vector<std::string>{"-1:Folder A (A)", "1:B", "2:Deep", "1:Leaf", "-1:Solo"}));
  // An engine that never reports a leaf: the walk ends at the last level.
  endless = true;
  CorePopm e;
  d->bldpm(245, 246, 247, 249, 248, e, 0, nullptr);
  EXPECT_EQ(mnTable(e), (std::vector<std::string>{"-1:n", "1:n", "2:n", "3:n", "4:n"}));
  r.f.script(nullptr);
}

TEST(CoreDsifMenus, BuildFromAMenuDocument) {
  MnRig r;
  auto d = r.make();
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> rows;
  } cases[] = {
      {"categories and names",
       "<SETUP><NODE><CATEGORY>Drums</CATEGORY><NODE><NAME>Kick</NAME></NODE><NODE><NAME>Snare</NAME></NODE></NODE>"
       "<NODE><NAME>Lone</NAME><NODE><NAME>Below a name</NAME></NODE></NODE>"
       "<NODE><CATEGORY>Both</CATEGORY><NAME>ignored</NAME></NODE><NOTNODE><NAME>skipped</NAME></NOTNODE></SETUP>",
       {"-1:Drums", "1:Kick", "1:Snare", "-1:Lone", "-1:Below a name", "-1:Both"}},
      {"JSON", R"({"SETUP": {"NODE": {"CATEGORY": "C", "NODE": {"NAME": "n"}}}})", {"-1:C", "1:n"}},
      {"unparsable", "</A></B>", {}},
      {"no SETUP", "<OTHER><NODE><NAME>x</NAME></NODE></OTHER>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    r.f.text(262, c.text);
    CorePopm m;
    CoreHndl<CoreXml_> doc;
    d->mntre(262, m, doc, nullptr, nullptr);
    EXPECT_EQ(mnTable(m), c.rows);
  }
}

TEST(CorePmslSlots, HeadersOfShownAndHiddenSlots) {
  KeptMsgs msgs;
  CorePmsl l(CoreHndl<CoreEnln>(), &msgs);
  l.build(3);
  ASSERT_EQ(l.count(), 3);
  ASSERT_TRUE(l.item(0).valid());
  EXPECT_EQ(l.item(0)->number(), 0);
  EXPECT_FALSE(l.item(1).valid());
  EXPECT_FALSE(l.item(3).valid());
  l.item(0)->add(nullptr, CoreStrg("p"));
  l.item(0)->setan(2, 7);
  // Shown with a menu: row count, anchor and value; the rest zero.
  l.set(true, 0, 16, CoreStrg("Title"), CoreStrg("Status"));
  ASSERT_EQ(msgs.sent.size(), 1u);
  EXPECT_EQ(msgs.sent[0].first, 100200);
  EXPECT_EQ(msgs.told, std::vector<int32_t>{100200});
  const std::string h = msgs.sent[0].second;
  ASSERT_EQ(h.size(), 20u);
  int32_t rows = 0;
  int16_t anchor[4] = {};
  int16_t value = 0;
  std::memcpy(&rows, h.data() + 4, 4);
  std::memcpy(anchor, h.data() + 8, 8);
  std::memcpy(&value, h.data() + 16, 2);
  EXPECT_EQ(h[0], 1);
  EXPECT_EQ(h.substr(1, 3), std::string(3, '\0'));
  EXPECT_EQ(h.substr(18, 2), std::string(2, '\0'));
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(anchor[1], 2);
  EXPECT_EQ(anchor[2], 7);
  EXPECT_EQ(anchor[3], 2);
  EXPECT_EQ(value, 16);
  EXPECT_EQ(l.item(0)->built, 1);
  EXPECT_EQ(mnRows(*l.item(0)), (std::vector<std::string>{"-1:Title", "-1:p", "-1:Status"}));
  // Shown without a menu, hidden: byte 0 only.
  l.set(true, 1, 16, CoreStrg("t"), CoreStrg("s"));
  l.set(false, 0, 16, CoreStrg(""), CoreStrg(""));
  ASSERT_EQ(msgs.sent.size(), 3u);
  EXPECT_EQ(msgs.sent[1].second, std::string(1, '\1') + std::string(19, '\0'));
  EXPECT_EQ(msgs.sent[2].second, std::string(20, '\0'));
  EXPECT_TRUE(l.shown(1));
  EXPECT_FALSE(l.shown(0));
  // An index equal to the count: nothing stored or sent.
  l.set(true, 3, 1, CoreStrg("t"), CoreStrg("s"));
  EXPECT_EQ(msgs.sent.size(), 3u);
  // The loader's re-send: the shown slots only, with their stored texts.
  l.settx(1, CoreStrg("new"));
  l.resend();
  ASSERT_EQ(msgs.sent.size(), 4u);
  EXPECT_EQ(msgs.sent[3].first, 100201);
}

// The skin's add-ons and the set-up documents of the display cases.
const char* kMnAddons =
    "<ADDONS><ADDON1><ADDONROOTNAME>amp</ADDONROOTNAME><PERSISTENTSUFFIX>_p.xml</PERSISTENTSUFFIX>"
    "<RESIZEVALUE>1</RESIZEVALUE></ADDON1>"
    "<ADDON3><ADDONROOTNAME>cab</ADDONROOTNAME><PERSISTENTSUFFIX>/../escaped.xml</PERSISTENTSUFFIX>"
    "</ADDON3></ADDONS>";

TEST(CoreDsifSetups, StoresMenusAndPublishedValues) {
  MnRig r;
  r.dir.put("setups/amp.xml", "<SETUP><A><FILENAME>[Lead]Hot</FILENAME><ORIGINALFILENAME>hot</ORIGINALFILENAME>"
                              "<RESIZEVALUE>3</RESIZEVALUE><LOAD>1</LOAD></A><B><FILENAME>Clean</FILENAME></B></SETUP>");
  r.dir.put("setups/cab.xml", "<SETUP><A><FILENAME>Box</FILENAME></A></SETUP>");
  r.dir.put("persist/song_p.xml", "<PERSISTENT><POPUPMENU>[Lead]Hot</POPUPMENU></PERSISTENT>");
  r.f.text(493, r.dir / "setups/");
  r.f.text(310, "IMG");
  r.f.text(359, "/somewhere/song.cfg");
  r.f.text(555, r.dir / "persist/");
  r.f.answer(FakeOp::getbd, 557, {1.5});
  auto d = r.make(kMnAddons);
  ASSERT_EQ(d->stores().size(), 10u);
  ASSERT_TRUE(d->stores()[0].valid());
  EXPECT_FALSE(d->stores()[1].valid());
  ASSERT_TRUE(d->stores()[2].valid());
  EXPECT_EQ(std::string(d->mnutx(0, 1).text()), "[Lead]Hot");
  EXPECT_EQ(std::string(d->mnutx(2, 0).text()), "Box");
  EXPECT_EQ(std::string(d->mnutx(1, 0).text()), "");
  EXPECT_EQ(std::string(d->mnutx(10, 0).text()), "");
  // The restored selection of the resizing add-on is published.
  EXPECT_TRUE(d->resizemode());
  EXPECT_EQ(std::string(d->stores()[0]->resizeoriginal().text()), "hot");
  EXPECT_EQ(d->popn(), 11);
  // A suffix leading out of its folder gives no persistent file.
  d->stores()[2]->apply(CoreStrg("Box"), nullptr, true);
  EXPECT_FALSE(TempDir::exists(r.dir / "escaped.xml"));
  EXPECT_FALSE(TempDir::exists(r.dir / "persist/song/../escaped.xml"));
  d->stores()[0]->apply(CoreStrg("Clean"), nullptr, true);
  EXPECT_NE(TempDir::read(r.dir / "persist/song_p.xml").find("Clean"), std::string::npos);
  // Slot 1 holds the first add-on's menu, slot 3 the third's.
  ASSERT_TRUE(d->slots().item(1).valid());
  EXPECT_EQ(d->slots().item(1)->number(), 1);
  EXPECT_FALSE(d->slots().item(2).valid());
  EXPECT_EQ(mnTable(*d->slots().item(1)), (std::vector<std::string>{"-1:Clean", "-1:Lead", "2:[Lead]Hot"}));
  EXPECT_EQ(mnTable(*d->slots().item(3)), (std::vector<std::string>{"-1:Box"}));
}

TEST(CoreDsifSetups, PublishesAutoloadAndResizeToAllInstances) {
  MnRig r;
  r.dir.put("setups/amp.xml", "<SETUP><A><FILENAME>Hot</FILENAME><ORIGINALFILENAME>hot</ORIGINALFILENAME>"
                              "<RESIZEVALUE>3</RESIZEVALUE><LOAD>1</LOAD></A></SETUP>");
  r.f.text(493, r.dir / "setups/");
  // Nothing restored: the values the engine had are published again.
  r.f.answer(FakeOp::getbd, 557, {1.5});
  r.f.text(556, "before");
  CoreHndl<CoreSkin> skin = panelskin(r.dir.path(), std::string("<SKIN>") + kMnAddons + "</SKIN>");
  r.f.clear();
  auto d = paneldsif(r.f.engine, skin);
  // The engine object keeps the names; the resize values reach the
  // instances.
  CoreEngn& e = *r.f.engine;
  CoreCidx first{1, -1}, third{3, -1};
  EXPECT_EQ(std::string(e.getbs(496, &first, -1).text()), "Hot");
  EXPECT_EQ(std::string(e.getbs(496, &third, -1).text()), "");
  const auto mode = r.f.calls(FakeOp::setbb, 557);
  ASSERT_EQ(mode.size(), 1u);
  EXPECT_EQ(mode[0].value, 1.0);
  const auto value = r.f.calls(FakeOp::setbd, 557);
  ASSERT_EQ(value.size(), 1u);
  EXPECT_EQ(value[0].value, 1.5);
  const auto name = r.f.calls(FakeOp::setbs, 556);
  ASSERT_EQ(name.size(), 1u);
  EXPECT_EQ(name[0].text, "before");
  // Without a set-up folder there are no stores and nothing is published.
  MnRig none;
  auto n = none.make(kMnAddons);
  EXPECT_TRUE(n->stores().empty());
  EXPECT_EQ(none.f.count(FakeOp::setbb, 557), 0);
}

TEST(CoreDsifSetups, APageChangeHidesEverySlotUnlessExcluded) {
  struct Case {
    const char* label;
    std::string skin;
    bool exclusion;
    std::size_t headers;
  } cases[] = {{"plain", "", false, 11},
               {"EDIT", "<EDIT>1</EDIT>", false, 0},
               {"exclusion", "", true, 0},
               {"menu mode", "<GLOBAL><PRESETSMENUMINX>4</PRESETSMENUMINX></GLOBAL>", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MnRig r;
    if (c.exclusion) r.f.answer(FakeOp::getbb, 347, {1});
    auto d = r.make(c.skin + kMnAddons);
    // Boot to the program page: the state changes at the tail.
    r.f.answer(FakeOp::getbb, 147, {1});
    r.f.answer(FakeOp::getbb, 148, {1});
    r.f.answer(FakeOp::getbb, 41, {1});
    d->update(true, false);
    ASSERT_EQ(d->pending(), 0);
    EXPECT_EQ(r.msgs.sent.size(), c.headers);
    for (const auto& s : r.msgs.sent) {
      EXPECT_GE(s.first, 100200);
      EXPECT_EQ(s.second, std::string(20, '\0'));
    }
    // The program page's entry shows its menus; then, with no change of
    // state, nothing more is sent.
    d->update(true, false);
    r.msgs.sent.clear();
    d->update(true, false);
    d->update(true, false);
    EXPECT_TRUE(r.msgs.sent.empty());
  }
}

}  // namespace
