// Popup menus: the option-menu tree built from the effect's records (paths,
// parents off the path, depth and count bounds, unterminated texts, the
// current-folder submenu and the selection), placement, choices sent back
// over record 0, ids unique across menus, and a menu filled by the real
// effect's display side whose choice reaches the effect's slot step.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/editor/MenuRig.h"
#include "tests/plugin/VstRig.h"

namespace {

using menurig::rec;
using Recs = std::vector<CoreMitm>;
// The table also passes 0 and -7 as real head counts, so the marker has to be a value that no case
// uses as a count.
constexpr int32_t kOwn = INT32_MIN;  // the head counts the records given

// chain: title, `n` records each under the one before, and a selection.
Recs menuChain(int n) {
  // The title takes index 0, so the record made for number a sits at index a, and the next record
  // can name it as its parent by that number.
  Recs r{rec(-1, "T")};
  for (int a = 1; a <= n; ++a) r.push_back(rec(a - 1 == 0 ? -1 : a - 1, std::to_string(a)));
  // The last record is read as the selection. Its text matches none of the numbers, so no '*'
  // turns up in the expected tree.
  r.push_back(rec(-1, "none"));
  return r;
}

// The text expected when nesting stops at `depth`. For 20 and 16, the numbers 1 to 15 each open a
// brace, 16 opens the innermost one, and 17 to 20 follow as siblings inside it; then that brace
// and the 15 outer ones close.
std::string menuChainTree(int n, int depth) {
  std::string s;
  for (int a = 1; a <= depth; ++a) s += std::to_string(a) + (a < depth ? "{" : "");
  s += "{";
  for (int a = depth + 1; a <= n; ++a) s += (a > depth + 1 ? " " : "") + std::to_string(a);
  s += "}";
  for (int a = 1; a < depth; ++a) s += "}";
  return s;
}

TEST(CoreMenu, TreeFromRecords) {
  struct Case {
    const char* label;
    Recs recs;
    int32_t count;  // head count (kOwn: the records' count)
    bool nolast;
    std::string tree;
    std::string title;
  };
  const std::string long127(127, 'x');
  CoreMitm unterminated = rec(-1, "");
  // `rec` copies at most one byte less than the field holds, so it can't produce a text without a
  // terminator; filling the whole field does.
  std::memset(unterminated.text, 'x', sizeof unterminated.text);
  // Parents are record indices. In the off-path case `e` names record 2 (b), but c with parent -1
  // has already restarted the path, so e lands under c. With a count of 3 over one record, the
  // fake copies only the title and two zero records follow: the first becomes an entry with an
  // empty title, the second an empty selection that matches it, hence a lone '*' in the folder and
  // at the top level.
  const Case cases[] = {
      {"title and selection only", {rec(-1, "T"), rec(-1, "s")}, kOwn, false, "[T{}]", "T"},
      {"title and selection only, disable-last", {rec(-1, "T"), rec(-1, "s")}, kOwn, true, "", ""},
      {"parents -1, 1, 2, -1",
       {rec(-1, "T"), rec(-1, "a"), rec(1, "b"), rec(2, "c"), rec(-1, "d"), rec(-1, "c")}, kOwn, false,
       "[T{c*}] a{b{c*}} d", "T"},
      {"the same with disable-last",
       {rec(-1, "T"), rec(-1, "a"), rec(1, "b"), rec(2, "c"), rec(-1, "d"), rec(-1, "c")}, kOwn, true,
       "a{b{c*}} d", ""},
      {"a parent not on the path hangs from the last node",
       {rec(-1, "T"), rec(-1, "a"), rec(1, "b"), rec(-1, "c"), rec(2, "e"), rec(-1, "zz")}, kOwn, false,
       "[T{}] a{b} c{e}", "T"},
      {"parent index of the record itself or beyond",
       {rec(-1, "T"), rec(5, "a"), rec(2, "b"), rec(-1, "zz")}, kOwn, false, "[T{}] a{b}", "T"},
      {"separators and the title's repeat skipped, the selection current",
       {rec(-1, "T"), rec(-1, "-"), rec(-1, "T"), rec(-1, "x"), rec(-1, "y"), rec(-1, "y")}, kOwn, false,
       "[T{x y*}] - T x y*", "T"},
      {"count 1: the title is the selection", {rec(-1, "T")}, kOwn, false, "[T{}]", "T"},
      {"count 0: an empty menu", {rec(-1, "T"), rec(-1, "s")}, 0, false, "", ""},
      {"negative count: an empty menu", {rec(-1, "T"), rec(-1, "s")}, -7, false, "", ""},
      {"count beyond the records read: zero records", {rec(-1, "T")}, 3, false, "[T{*}] *", "T"},
      {"nesting beyond 16 levels hangs from the deepest node", menuChain(20), kOwn, true, menuChainTree(20, 16), ""},
      {"an unterminated text is cut at its last byte", {rec(-1, "T"), unterminated, rec(-1, "s")}, kOwn, true,
       long127, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MenuRig rig;
    CoreMenu menu(&rig.fx, -1, 0, 0, 0, c.nolast, 0, rig.ids);
    rig.attach(menu);
    rig.fx.put(0, c.recs);
    menu.updte(menurig::head(true, c.count == kOwn ? static_cast<int32_t>(c.recs.size()) : c.count));
    EXPECT_EQ(menurig::tree(menu), c.tree);
    EXPECT_STREQ(menu.title().text(), c.title.c_str());
    // Every id of the tree is listed once, under its own menu.
    std::vector<int32_t> tags;
    menurig::tags(menu.main(), tags);
    // The rig is new for each case, so the count covers this tree alone: 1 for an empty menu,
    // whose main menu still holds a tag, and 2 when the folder is the only submenu.
    EXPECT_EQ(rig.ids->count(), static_cast<int32_t>(tags.size()));
  }
}

TEST(CoreMenu, HeadBoundsAndItemsPerColumn) {
  {
    SCOPED_TRACE("a count above 65536 reads 65536 records");
    MenuRig rig;
    CoreMenu menu(&rig.fx, -1, 0, 0, 0, false, 0, rig.ids);
    rig.attach(menu);
    Recs recs(65540, rec(-1, "e"));
    recs[0] = rec(-1, "T");
    // Entry 9 carries the text of record 65535, so it is checked only if that record is taken as
    // the selection. Reading one record more would select "beyond", and reading all of them "e".
    recs[9] = rec(-1, "last");
    recs[65535] = rec(-1, "last");
    recs[65536] = rec(-1, "beyond");
    rig.fx.put(0, recs);
    menu.updte(menurig::head(true, 65540));
    // The folder submenu is one entry; records 1 to 65534 give the rest, since record 0 is the
    // title and record 65535 the selection.
    ASSERT_EQ(menu.main()->getNbEntries(), 1 + 65534);
    EXPECT_TRUE(menu.main()->isChecked(9)) << "record 65535 is the selection";
    EXPECT_EQ(menu.folder()->getNbEntries(), 65534);
  }
  struct Case {
    int16_t percol;
    int32_t expect;
  };
  // Zero and negative values both end up as -1, while positive ones pass through unchanged.
  for (const Case& c : {Case{16, 16}, Case{3, 3}, Case{1, 1}, Case{0, -1}, Case{-4, -1}}) {
    SCOPED_TRACE(c.percol);
    MenuRig rig;
    CoreMenu menu(&rig.fx, -1, 0, 0, 0, false, 0, rig.ids);
    rig.attach(menu);
    EXPECT_EQ(menu.main()->getNbItemsPerColumn(), 16) << "until a head says";
    rig.fx.put(0, {rec(-1, "T"), rec(-1, "a"), rec(1, "b"), rec(-1, "s")});
    menu.updte(menurig::head(true, 4, c.percol));
    EXPECT_EQ(menu.main()->getNbItemsPerColumn(), c.expect);
    // Entry 0 is the folder submenu, so entry 1 is `a`, whose submenu holds `b`; the head's value
    // has to reach nested menus too.
    EXPECT_EQ(menu.main()->getEntry(1)->submenu->getNbItemsPerColumn(), c.expect);
  }
}

TEST(CoreMenu, PlacementFollowsTheSkinOrTheHeadsCells) {
  struct Case {
    const char* label;
    int32_t skinx;
    double x, y;  // a click inside
    double outx, outy;  // a click outside
  };
  // Cells 6 x 12 from (20, 30): the head's cells (1, 2, 3, 1) are x 26..44, y 54..66.
  const Case cases[] = {
      {"skin rectangle in pixels", 50, 70, 65, 95, 65},
      {"head cells on the display", -1, 30, 60, 50, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MenuRig rig;
    // A skin x of -1 hands placement to the head's cells, even though the y, width and height
    // given here are the same in both cases. With x 50 the zone is x 50..90, y 60..80.
    CoreMenu menu(&rig.fx, c.skinx, 60, 40, 20, false, 0, rig.ids);
    rig.attach(menu);
    rig.fx.put(0, {rec(-1, "T"), rec(-1, "a"), rec(-1, "a")});
    rig.click(c.x, c.y);
    EXPECT_EQ(rig.platform.popups, 0) << "hidden until a shown head";
    menu.updte(menurig::head(true, 3));
    rig.click(c.outx, c.outy);
    EXPECT_EQ(rig.platform.popups, 0);
    rig.click(c.x, c.y);
    EXPECT_EQ(rig.platform.popups, 1);
    menu.updte(menurig::head(false, 3));
    EXPECT_EQ(menurig::tree(menu), "[T{a*}] a*") << "hiding keeps the menu";
    rig.click(c.x, c.y);
    EXPECT_EQ(rig.platform.popups, 1) << "a hidden menu's zone is unbound";
  }
}

TEST(CoreMenu, ChoiceSendsTheEntryTextOverRecordZero) {
  struct Case {
    const char* label;
    int sub;        // -1: the main menu; else the entry holding the submenu
    int32_t index;  // chosen entry
    std::string sent;  // text sent ("": nothing)
  };
  // Indices count the main menu's entries: 0 the folder, 1 the separator, 2 plain, 3 sub, 4 the
  // text 0. The last record only selects and adds no entry.
  const Case cases[] = {
      {"a top-level entry", -1, 2, "plain"},
      {"an entry of a submenu", 3, 1, "deep"},
      {"the current folder's repeat", 0, 0, "plain"},
      {"an entry whose text is 0", -1, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MenuRig rig;
    CoreMenu menu(&rig.fx, 50, 60, 40, 20, false, 3, rig.ids);
    rig.attach(menu);
    // The title's parent field holds 77, a value no other record has, so the check on the sent
    // record can tell that record 0's field was kept.
    rig.fx.put(3, {rec(77, "Title"), rec(-1, "-"), rec(-1, "plain"), rec(-1, "sub"), rec(3, "first"),
                   rec(3, "deep"), rec(-1, "0"), rec(-1, "plain")});
    menu.updte(menurig::head(true, 8));
    ASSERT_EQ(menurig::tree(menu), "[Title{plain* sub 0}] - plain* sub{first deep} 0");
    tvgui::PopupMenu* in = c.sub < 0 ? menu.main() : menu.main()->getEntry(c.sub)->submenu;
    // The choice is set before the click because the popup opened by the click takes it.
    rig.choose(in, c.index);
    rig.click(60, 65);
    EXPECT_EQ(rig.platform.popups, 1);
    EXPECT_TRUE(in->isChecked(c.index)) << "the chosen entry is current";
    // The entry has still become the current one; only the sending is left out.
    if (c.sent.empty()) {
      EXPECT_EQ(rig.fx.nsent(), 0u);
      continue;
    }
    ASSERT_EQ(rig.fx.nsent(), 1u);
    // Set 3 shows in the message id: the base 100400 plus the set number.
    EXPECT_EQ(rig.fx.sent[0].first, 100403);
    ASSERT_EQ(rig.fx.sent[0].second.size(), 132u);
    CoreMitm got;
    std::memcpy(&got, rig.fx.sent[0].second.data(), 132);
    EXPECT_EQ(got.value, 77) << "the parent field as record 0 had it";
    EXPECT_STREQ(got.text, c.sent.c_str());
  }
}

TEST(CoreMenu, TwoMenusNeverShareATagAndDetachReleasesTheirIds) {
  MenuRig rig;
  CoreMenu presets(&rig.fx, -1, 0, 0, 0, false, 0, rig.ids);
  CoreMenu addon(&rig.fx, 10, 10, 10, 10, false, 1, rig.ids);
  rig.attach(presets);
  rig.attach(addon);
  // Each menu needs five tags for these records: main, folder, and the submenus of a, b and d.
  const Recs recs{rec(-1, "T"), rec(-1, "a"), rec(1, "b"), rec(2, "c"), rec(-1, "d"), rec(4, "e"), rec(-1, "e")};
  rig.fx.put(0, recs);
  rig.fx.put(1, recs);
  std::vector<int32_t> tags;
  // Repeated rebuilds make each menu take its submenu tags anew while the other menu's tags are
  // still in use.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    presets.updte(menurig::head(true, 7));
    addon.updte(menurig::head(true, 7));
    tags.clear();
    menurig::tags(presets.main(), tags);
    // Tags before this position belong to set 0 and the later ones to set 1.
    const std::size_t first = tags.size();
    menurig::tags(addon.main(), tags);
    EXPECT_EQ(std::set<int32_t>(tags.begin(), tags.end()).size(), tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(rig.ids->setof(tags[i]), i < first ? 0 : 1);
  }
  EXPECT_EQ(presets.main()->getTag(), 2000);
  EXPECT_EQ(addon.main()->getTag(), 2001);
  presets.detch();
  // `tags` still holds the last round's ids, so the loop sees the detached menu's ids gone and the
  // other menu's still registered.
  for (int32_t t : tags) EXPECT_EQ(rig.ids->find_(t) != nullptr, rig.ids->setof(t) == 1) << t;
  EXPECT_EQ(rig.ids->count(), 5) << "the add-on's main menu, its folder and three submenus";
}

TEST(CoreMenu, RealEffectsMenuIsBuiltAndItsChoiceReachesTheSlotStep) {
  MiniHost host;
  FxRig fxrig;
  fxrig.popups = 2;
  Fx fx(fxrig);
  LeastDsif& ds = leastof(fx.p->ctrl()->dsif());
  ASSERT_TRUE(ds.popfl(1, {rec(-1, "Presets"), rec(-1, "Rooms"), rec(1, "Hall"), rec(1, "Plate"), rec(-1, "Dry"),
                           rec(-1, "Plate")}));
  // The display's head: shown, six records, at cells (2, 1) of 10 x 1.
  uint8_t bytes[CorePmsg::kHeadSize] = {1, 0, 0, 0, 6, 0, 0, 0, 2, 0, 1, 0, 10, 0, 1, 0, 8, 0, 0, 0};
  ASSERT_EQ(fx.m().setms(100201, 0, 0, bytes, 20), 0);
  uint8_t head[CorePmsg::kHeadSize] = {};
  // The head is read back through the effect's own message, so the menu below is built from what
  // the effect returns and not from the bytes above.
  ASSERT_EQ(CorePmsg::get(&fx.m(), 100201, head, 20), 0);

  MenuRig rig;
  CoreMenu menu(&fx.m(), -1, 0, 0, 0, false, 1, rig.ids);
  rig.attach(menu);
  menu.updte(CoreMhed::read(head));
  ASSERT_EQ(menurig::tree(menu), "[Presets{Hall Plate*}] Rooms{Hall Plate*} Dry");
  rig.choose(menu.main()->getEntry(1)->submenu, 0);
  // Cells (2, 1) start at x 20 + 2 * 6 = 32 and y 30 + 12 = 42; the click lands three pixels
  // inside that corner.
  rig.click(20 + 2 * 6 + 3, 30 + 12 + 3);
  const auto steps = ds.slots();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_STREQ(steps[0].first.text(), "Hall");
  EXPECT_EQ(steps[0].second, 1);
}

}  // namespace
