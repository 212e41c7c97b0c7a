// Curve trees: leaves, blending of children over the union of their levels,
// breakpoint positions, two controls, and refused trees.
#include "engine/blocks/CoreEnvl.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// A list text of exactly "0" is the missing value (an empty list); a single
// point at 0 is written "0;".
using Entries = std::vector<std::pair<std::string, std::string>>;

// Tree: the entries of a parameter section and the nodes built from them.
struct Tree {
  CoreList<nmtext> map;
  // Holds the nodes that scfbuild makes, while root is a plain pointer to the top one, so root
  // must not be used once its Tree is gone.
  CoreVect<CoreHndl<CoreEnvl>> owner;
  // Stays null when the build is refused. update() and points() dereference it unchecked, so a
  // test must first assert that it is not null.
  CoreEnvl* root = nullptr;

  explicit Tree(const Entries& e, int32_t capacity = 100) {
    for (const auto& kv : e) map.insnm(CoreStrg(kv.first.c_str()))->value = CoreStrg(kv.second.c_str());
    // Child names are appended to the DATTACK prefix, not to the name of their parent: child A of
    // the root reads DATTACKAWEIGHT and DATTACKAOUTPUT, and so does a child A of X.
    root = scfbuild(owner, map, CoreStrg("DATTACK"), CoreStrg("DATTACK"), CoreStrg("WEIGHT"), CoreStrg("OUTPUT"),
                    capacity, 0);
  }
  void update(double a, double b = 0.0) {
    // Two controls are passed even when a tree uses one: index 0 positions the root, index 1 its
    // inner children.
    const double c[2] = {a, b};
    root->updte(c);
  }
  // Reads the curve as (level, value) pairs. For a blended root these reflect the latest update(),
  // so call that first.
  std::vector<std::pair<double, double>> points() const {
    std::vector<std::pair<double, double>> p;
    for (int32_t i = 0; i < root->count(); ++i) p.emplace_back(root->level(i), root->val(i));
    return p;
  }
};

// Two leaves under a root over breakpoints 0 and 1.
const Entries kTwo = {{"DATTACK", "A;B"},          {"DATTACKWEIGHT", "0;1"},
                      {"DATTACKAWEIGHT", "-40;-20"}, {"DATTACKAOUTPUT", "10;20"},
                      {"DATTACKBWEIGHT", "-30;-20"}, {"DATTACKBOUTPUT", "100;200"}};

}  // namespace

TEST(CoreEnvl, LeafLooksUpThePointBelowTheLevel) {
  Tree t({{"DATTACKWEIGHT", "-40;-20;0"}, {"DATTACKOUTPUT", "1;2;3;99"}});
  ASSERT_NE(t.root, nullptr);
  EXPECT_EQ(t.root->count(), 3);  // the extra value is dropped
  struct Row {
    // A level exactly on a point still takes the value of the point before it: -20 gives 1 and 0
    // gives 2, while -19 has passed -20 and gives 2. Levels up to the first point give the first
    // value, those above the last give the last.
    double level, value;
  } rows[] = {{-100, 1}, {-40, 1}, {-39.9, 1}, {-20, 1}, {-19, 2}, {0, 2}, {50, 3}};
  for (const Row& r : rows) EXPECT_EQ(t.root->value(r.level), r.value) << r.level;
  Tree one({{"DATTACKWEIGHT", "-10"}, {"DATTACKOUTPUT", "7"}});
  ASSERT_NE(one.root, nullptr);
  for (double x : {-500.0, -10.0, 0.0}) EXPECT_EQ(one.root->value(x), 7.0);
}

TEST(CoreEnvl, BlendsChildrenOverTheUnionOfLevels) {
  Tree t(kTwo);
  ASSERT_NE(t.root, nullptr);
  // t = 0.25: A's value 0.75, B's 0.25; each curve held beyond its ends and
  // read on its straight line between its points.
  t.update(0.25);
  // Level -20 occurs in both children but appears once, hence three points and not four. At -30, A
  // is halfway from 10 to 20 and B is at its first point: 0.75 * 15 + 0.25 * 100 = 36.25. At -40,
  // B has no point yet and holds 100.
  const std::vector<std::pair<double, double>> want = {
      {-40, 0.75 * 10 + 0.25 * 100}, {-30, 0.75 * 15 + 0.25 * 100}, {-20, 0.75 * 20 + 0.25 * 200}};
  const auto got = t.points();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].first, want[i].first) << i;
    EXPECT_NEAR(got[i].second, want[i].second, 1e-12) << i;
  }
}

TEST(CoreEnvl, BreakpointPositions) {
  // Each child is a single point at level 0, so the root's one value is the blend itself and shows
  // the position between breakpoints directly.
  Tree t({{"DATTACK", "A;B;C"},
          {"DATTACKWEIGHT", "0;0.5;1"},
          {"DATTACKAWEIGHT", "0;"},
          {"DATTACKAOUTPUT", "1"},
          {"DATTACKBWEIGHT", "0;"},
          {"DATTACKBOUTPUT", "2"},
          {"DATTACKCWEIGHT", "0;"},
          {"DATTACKCOUTPUT", "3"}});
  ASSERT_NE(t.root, nullptr);
  // Control 0.25 is halfway between breakpoints 0 and 0.5, so A and B weigh 0.5 each: 1.5.
  // Controls outside the breakpoints are held at the end children, so -1 gives 1 and 9 gives 3.
  struct Row {
    const char* label;
    double control, value;
  } rows[] = {{"below the first", -1, 1},      {"on breakpoint 0", 0, 1}, {"a quarter", 0.25, 1.5},
              {"on breakpoint 1", 0.5, 2},      {"between 1 and 2", 0.75, 2.5},
              {"on the last", 1, 3},            {"above the last", 9, 3}};
  // The rows share one tree, so each update must replace the previous result; the count would grow
  // past 1 if points piled up.
  for (const Row& r : rows) {
    t.update(r.control);
    ASSERT_EQ(t.root->count(), 1) << r.label;
    EXPECT_NEAR(t.root->value(0), r.value, 1e-12) << r.label;
  }
}

TEST(CoreEnvl, IdenticalLevelsBlendExactly) {
  Tree t({{"DATTACK", "A;B"},
          {"DATTACKWEIGHT", "0;1"},
          {"DATTACKAWEIGHT", "-30;-10"},
          {"DATTACKAOUTPUT", "4;8"},
          {"DATTACKBWEIGHT", "-30;-10"},
          {"DATTACKBOUTPUT", "8;16"}});
  ASSERT_NE(t.root, nullptr);
  t.update(0.5);
  const auto got = t.points();
  ASSERT_EQ(got.size(), 2u);
  // Exact comparison is possible because 0.5 * 4 + 0.5 * 8 = 6 has no rounding in binary.
  EXPECT_EQ(got[0], std::make_pair(-30.0, 6.0));
  EXPECT_EQ(got[1], std::make_pair(-10.0, 12.0));
}

// The root blends over control 0, each child over control 1.
TEST(CoreEnvl, TwoControls) {
  // X and Y are inner nodes with breakpoints of their own; A to D are the leaves, each with one
  // constant value.
  Tree t({{"DATTACK", "X;Y"},         {"DATTACKWEIGHT", "0;1"},      {"DATTACKX", "A;B"},
          {"DATTACKXWEIGHT", "0;1"},  {"DATTACKY", "C;D"},           {"DATTACKYWEIGHT", "0;1"},
          {"DATTACKAWEIGHT", "0;"},    {"DATTACKAOUTPUT", "1"},       {"DATTACKBWEIGHT", "0;"},
          {"DATTACKBOUTPUT", "2"},    {"DATTACKCWEIGHT", "0;"},       {"DATTACKCOUTPUT", "10"},
          {"DATTACKDWEIGHT", "0;"},    {"DATTACKDOUTPUT", "20"}});
  ASSERT_NE(t.root, nullptr);
  struct Row {
    double a, b, value;
  } rows[] = {{0, 0, 1}, {0, 1, 2}, {1, 0, 10}, {1, 1, 20}, {0.5, 0.5, 0.5 * 1.5 + 0.5 * 15}};
  // In the last row X blends to 1.5 and Y to 15 by control 1, then the root takes half of each by
  // control 0: 8.25.
  for (const Row& r : rows) {
    t.update(r.a, r.b);
    EXPECT_NEAR(t.root->value(0), r.value, 1e-12) << r.a << " " << r.b;
  }
}

// Long leaves: the root holds the union of both, beyond the asked capacity.
TEST(CoreEnvl, CapacityCoversTheUnion) {
  // Levels 0, 2 to 298 and 1, 3 to 299 share no value, so the union has 150 + 150 = 300 points
  // against the default capacity of 100. The trailing semicolon adds no point.
  std::string la, lb, va;
  for (int i = 0; i < 150; ++i) {
    la += std::to_string(2 * i) + ";";
    lb += std::to_string(2 * i + 1) + ";";
    va += "1;";
  }
  Tree t({{"DATTACK", "A;B"},
          {"DATTACKWEIGHT", "0;1"},
          {"DATTACKAWEIGHT", la},
          {"DATTACKAOUTPUT", va},
          {"DATTACKBWEIGHT", lb},
          {"DATTACKBOUTPUT", va}});
  ASSERT_NE(t.root, nullptr);
  t.update(0.5);
  ASSERT_EQ(t.root->count(), 300);
  EXPECT_EQ(t.root->level(299), 299.0);
  // Level 299 is past A's last level, 298, so A contributes its held value: 0.5 * 1 + 0.5 * 1.
  EXPECT_EQ(t.root->val(299), 1.0);
}

TEST(CoreEnvl, MalformedTreesAreRefused) {
  // A valid leaf A, added to rows that need one, so that the refusal comes from the fault named in
  // the label and not from an absent leaf.
  const Entries leafA = {{"DATTACKAWEIGHT", "0;"}, {"DATTACKAOUTPUT", "1"}};
  auto with = [&](Entries e) {
    e.insert(e.end(), leafA.begin(), leafA.end());
    return e;
  };
  struct Row {
    const char* label;
    Entries entries;
  } rows[] = {
      {"nothing", {}},
      {"leaf without values", {{"DATTACKWEIGHT", "1;2"}}},
      {"leaf without levels", {{"DATTACKOUTPUT", "1;2"}}},
      {"leaf without points", {{"DATTACKWEIGHT", "0"}, {"DATTACKOUTPUT", "0"}}},
      {"inner without breakpoints", with({{"DATTACK", "A"}})},
      {"missing child", with({{"DATTACK", "A;B"}, {"DATTACKWEIGHT", "0;1"}})},
      {"fewer child names than breakpoints", with({{"DATTACK", "A"}, {"DATTACKWEIGHT", "0;1"}})},
      {"child is its parent", with({{"DATTACK", "A;"}, {"DATTACKWEIGHT", "0;1"}, {"DATTACKA", "A"},
                                    {"DATTACKAWEIGHT", "0;"}})},
      {"child names the root", {{"DATTACK", "X"}, {"DATTACKWEIGHT", "0;"}, {"DATTACKX", "Y"},
                                {"DATTACKXWEIGHT", "0;"}, {"DATTACKY", "X"}, {"DATTACKYWEIGHT", "0;"}}},
      {"three levels of controls", with({{"DATTACK", "X"}, {"DATTACKWEIGHT", "0;"}, {"DATTACKX", "Y"},
                                         {"DATTACKXWEIGHT", "0;"}, {"DATTACKY", "A"}, {"DATTACKYWEIGHT", "0;"}})},
  };
  for (const Row& r : rows) {
    // Only the pointer is checked; a refused tree has no root to update.
    Tree t(r.entries);
    EXPECT_EQ(t.root, nullptr) << r.label;
  }
  // Two levels of controls over leaves are accepted.
  Tree ok(with({{"DATTACK", "X"}, {"DATTACKWEIGHT", "0;"}, {"DATTACKX", "A"}, {"DATTACKXWEIGHT", "0;"}}));
  // The root and X each use one control above leaf A, which is the deepest nesting accepted here.
  EXPECT_NE(ok.root, nullptr);
}
