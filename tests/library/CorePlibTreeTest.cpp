// Category browser of a program library: category lists, the filter stack,
// the category tree with its selection path, and the category menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/library/CoreDict.h"
#include "tests/library/PlibRig.h"

namespace {

// Category texts go to cat[0] to cat[2] in this order; an empty text leaves that level unset.
struct Prog {
  const char* name;
  const char* c0;
  const char* c1;
  const char* c2;
};

// A library whose slots hold the programs in order (slot = index).
struct Browse {
  // Declared before lib because members are built in order: lib's arguments read dir.path(), and
  // on destruction the folder outlasts the library.
  TempDir dir;
  CorePlib lib;
  // {0} turns the cache off and leaves the other options at their defaults.
  explicit Browse(const std::vector<Prog>& progs) : lib(plibargs(dir.path(), {0})) {
    for (size_t i = 0; i < progs.size(); ++i) {
      Hdr h;
      h.name = progs[i].name;
      h.cat[0] = progs[i].c0;
      h.cat[1] = progs[i].c1;
      h.cat[2] = progs[i].c2;
      // Only the name and categories differ between slots; the other header fields keep Hdr's
      // defaults.
      putslot(lib, static_cast<int32_t>(i), h);
    }
  }
  void dict(const std::string& doc) {
    lib.atdic(CoreHndl<DictFace>(new CoreDict(CoreStrg(dir.put("dict.xml", doc).c_str()))));
  }
  // Joins the category list for depth n, each entry followed by a comma, so no match gives an
  // empty text. Both filters are passed even when n needs fewer.
  std::string list(int32_t n, const char* f0 = "", const char* f1 = "") {
    const CoreStrg f[2] = {CoreStrg(f0), CoreStrg(f1)};
    CoreVect<CoreStrg> out;
    lib.catls(out, f, n);
    std::string s;
    for (uint32_t k = 0; k < out.count(); ++k) s += std::string(out.at(k)->text()) + ",";
    return s;
  }
  // Writes all five levels and fills the unused ones with -1, so nothing of a longer earlier path
  // remains: {2, 0} becomes 2, 0, -1, -1, -1.
  void path(std::vector<int32_t> p) {
    for (int32_t k = 0; k < 5; ++k) lib.setpt(k, k < static_cast<int32_t>(p.size()) ? p[k] : -1);
  }
};

// Slots 0, 1 and 6 spell one category three ways, and slot 3 adds a leading blank to EQ. Slot 4
// leaves its middle level empty, and slot 5 has no category at all.
const std::vector<Prog> kProgs = {
    {"Hall", "Rev", "Big", "Dark"},  {"Room", "REV", "Small", ""}, {"Peq", "Eq", "", ""},
    {"Geq", " EQ", "Graphic", ""},  {"Split", "A", "", "B"},      {"Loose", "", "", ""},
    {"Plate", "rev", "Big", "Bright"},
};

}  // namespace

// Lists come back sorted, upper-cased and without duplicates, and filters match regardless of case
// and outer blanks. Loose has no category and adds no entry.
TEST(CorePlibTree, CategoryListsByDepth) {
  Browse b(kProgs);
  struct Row {
    const char* label;
    int32_t n;
    const char* f0;
    const char* f1;
    const char* want;
  } rows[] = {
      {"depth 0: every CATEGORY, Eq and EQ merged", 0, "", "", "A,EQ,REV,"},
      {"depth 1 under REV", 1, " rev ", "", "BIG,SMALL,"},
      {"depth 1 under EQ", 1, "eq", "", "GRAPHIC,"},
      {"depth 2 under REV/BIG", 2, "Rev", "big", "BRIGHT,DARK,"},
      {"depth 2 under A and an empty level", 2, "A", "", "B,"},
      {"no match", 1, "NONE", "", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(b.list(r.n, r.f0, r.f1), r.want) << r.label;
}

TEST(CorePlibTree, FilterPushAndPop) {
  Browse b({});
  b.lib.setfl(0, CoreStrg("REV"));
  b.lib.setfl(1, CoreStrg("BIG"));
  b.lib.setfd(2);
  // The push saves the depth and texts and starts again at depth 0. The values written before the
  // pop must not survive it.
  b.lib.fpush();
  EXPECT_EQ(b.lib.fdept(), 0);
  b.lib.setfl(0, CoreStrg("EQ"));
  b.lib.setfl(1, CoreStrg("X"));
  b.lib.setfd(1);
  b.lib.fpop();
  EXPECT_EQ(b.lib.fdept(), 2);
  EXPECT_EQ(str(b.lib.fltxt(0)), "REV");
  EXPECT_EQ(str(b.lib.fltxt(1)), "BIG");
}

// The top level follows slot order: REV from slot 0, EQ from 2, A from 4, then the leaf of slot 5.
// EQ counts two children, the leaf of Peq and GRAPHIC. A path that leads nowhere reads as count 0,
// name "0" and no leaf.
TEST(CorePlibTree, TreeBuildModesAndWalks) {
  Browse b(kProgs);
  b.lib.trbld(false, 0);
  struct Row {
    const char* label;
    std::vector<int32_t> path;
    int32_t count;
    const char* name;
    bool leaf;
  } rows[] = {
      {"top", {}, 4, "ROOT", false},
      {"first level in slot order", {0}, 2, "REV", false},
      {"Eq and EQ are one node", {1}, 2, "EQ", false},
      {"empty level skipped: A/B", {2, 0}, 1, "B", false},
      {"leaf named index - NAME", {2, 0, 0}, 0, "4 - Split", true},
      {"leaf without any category", {3}, 0, "5 - Loose", true},
      {"REV/BIG holds DARK then BRIGHT", {0, 0, 1}, 1, "BRIGHT", false},
      {"index past the children", {0, 5}, 0, "0", false},
      {"path below a leaf", {3, 0}, 0, "0", false},
  };
  for (const Row& r : rows) {
    b.path(r.path);
    EXPECT_EQ(b.lib.trcnt(), r.count) << r.label;
    EXPECT_EQ(str(b.lib.trnam()), r.name) << r.label;
    EXPECT_EQ(b.lib.leaf(), r.leaf) << r.label;
  }
  // As-is keeps the spelling of the first slot of a name; leaf mode 2 names
  // leaves by NAME alone.
  b.lib.trbld(true, 2);
  b.path({0});
  EXPECT_EQ(str(b.lib.trnam()), "Rev");
  // Walks Rev, Big, Dark and then the program leaf, which mode 2 shows without its slot index.
  b.path({0, 0, 0, 0});
  EXPECT_EQ(str(b.lib.trnam()), "Hall");
  b.path({1});
  EXPECT_EQ(str(b.lib.trnam()), "Eq");
  // Still two children: as-is spelling changes the name shown, while "Eq" and " EQ" keep sharing
  // one node.
  EXPECT_EQ(b.lib.trcnt(), 2);
  b.lib.trnew();
  b.path({});
  EXPECT_EQ(b.lib.trcnt(), 0);
}

TEST(CorePlibTree, FirstLevelSortsByDictionaryText) {
  Browse b(kProgs);
  b.lib.trbld(false, 0);
  b.lib.trsrt();
  std::string order;
  for (int32_t k = 0; k < 4; ++k) {
    b.path({k});
    order += str(b.lib.trnam()) + ",";
  }
  // The leaf's name starts with its slot index, and a digit sorts before the letters.
  EXPECT_EQ(order, "5 - Loose,A,EQ,REV,") << "without a dictionary: by name";
  // The texts run opposite to the names (A is Zed, REV is Ambience), so sorting by text must turn
  // the three categories around. The leaf has no entry and sorts by its own name.
  b.dict("<DICTIONARY><CATEGORY><REV>Ambience</REV><EQ>Tone</EQ><A>Zed</A></CATEGORY></DICTIONARY>");
  b.lib.trsrt();
  order.clear();
  std::string shown;
  for (int32_t k = 0; k < 4; ++k) {
    b.path({k});
    order += str(b.lib.trnam()) + ",";
    shown += str(b.lib.trdsp()) + ",";
  }
  EXPECT_EQ(order, "5 - Loose,REV,EQ,A,");
  EXPECT_EQ(shown, "5 - Loose,Ambience,Tone,Zed,");
}

TEST(CorePlibTree, CategoryMenuGolden) {
  EXPECT_EQ(str(Browse({}).lib.catmn()), "<SETUP></SETUP>") << "no used slot";
  // Slots 0 and 2 share a name and, apart from case, a category path. Slot 3 is a program named
  // like the category of slots 0, 2 and 5.
  Browse b({{"Hall", "Rev", "Big", ""},
            {"Split", "A", "", "B"},
            {"Hall", "REV", "Big", ""},
            {"REV", "", "", ""},
            {"Peq", "Eq", "", ""},
            {"Air", "rev", "", ""}});
  // Only REV has a text, so the other categories show their key twice, as in "A (A)". The entry
  // still sorts by its key REV.
  b.dict("<DICTIONARY><CATEGORY><REV>Reverbs</REV></CATEGORY></DICTIONARY>");
  // Per level, entries sort by key (category upper-cased, program NAME),
  // equal keys in the order they were added; equal program names stay two
  // entries; a program named like a category stays a program beside it; A's
  // empty SUBCATEGORY1 ends its path.
  EXPECT_EQ(str(b.lib.catmn()),
            "<SETUP>"
            "<NODE><CATEGORY> A (A) </CATEGORY><NODE><NAME> 1 - Split </NAME></NODE></NODE>"
            "<NODE><CATEGORY> EQ (EQ) </CATEGORY><NODE><NAME> 4 - Peq </NAME></NODE></NODE>"
            "<NODE><CATEGORY> Reverbs (REV) </CATEGORY>"
            "<NODE><NAME> 5 - Air </NAME></NODE>"
            "<NODE><CATEGORY> BIG (BIG) </CATEGORY>"
            "<NODE><NAME> 0 - Hall </NAME></NODE><NODE><NAME> 2 - Hall </NAME></NODE></NODE>"
            "</NODE>"
            "<NODE><NAME> 3 - REV </NAME></NODE>"
            "</SETUP>");
}
