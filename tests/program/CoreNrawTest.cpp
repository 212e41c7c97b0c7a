#include "engine/program/CoreNraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/dsp/CorePwlc.h"
#include "tests/program/KindCases.h"
#include "tests/support/AllocGuard.h"

namespace {

constexpr double kUnset = 99.0;  // a value no tick publishes

// Rig: a program's registry, kinds and pools, and RAW nodes made on them.
// "LFO1" drives the vector position (-1 gives the lowest position); the
// liquid amount reads "OFF" at -1, so nothing is smoothed.
struct Rig {
  CoreHndl<CorePool> pool{new CorePool()};
  CoreHndl<CoreShrp> respool{new CoreShrp(pool)};
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  CoreHndl<CoreEnvk> kinds{new CoreEnvk};

  Rig() {
    set("OFF", -1.0);
    set("LFO1", -1.0);
  }
  void set(const char* slot, double v) { reg->find_(CoreStrg(slot), CoreStrg("T"))->value.store(v); }
  double get(const char* slot) { return reg->find_(CoreStrg(slot), CoreStrg("T"))->value.load(); }

  // node: a RAW node of `n` slots at positions 0, 1, ...; children for an
  // inner node.
  CoreNraw* node(int32_t n, std::vector<CoreNode*> children = {}, uint8_t publish = 0, const char* slot = "PRM1",
                 const char* kind = "first(c)bipolar", uint8_t unbound = 0, int32_t div = -1) {
    std::vector<CoreStrg> names(static_cast<size_t>(n));
    std::vector<double> positions(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) positions[static_cast<size_t>(k)] = k;
    const uint8_t leaf = children.empty() ? 1 : 0;
    if (leaf) children.assign(static_cast<size_t>(n), nullptr);
    auto* r = new CoreNraw(pool, respool, leaf, n, names.data(), children.data(), positions.data(), 0.0, n - 1.0,
                           positions.data(), 0.0, n - 1.0, reg, kinds, 0.5, CoreStrg(""), div, 0, div, publish,
                           CoreStrg(slot), CoreStrg(kind), unbound);
    r->setct(1, 0.0, n - 1.0, CoreStrg("LFO1"), 0, CoreStrg(""));
    return r;
  }
  // fill: installs one array per slot, n values each.
  static void fill(CoreNraw& leaf, int32_t n, std::vector<std::vector<double>> slots) {
    std::vector<const double*> arrays;
    std::vector<int32_t> counts;
    for (const auto& s : slots) {
      arrays.push_back(s.empty() ? nullptr : s.data());
      counts.push_back(static_cast<int32_t>(s.size()));
    }
    leaf.setrw(n, arrays.data(), counts.data());
  }
};

}  // namespace

// Each slot holds n values: its own, then its last repeated; a slot without
// values holds zeros; more values than n are cut.
TEST(CoreNraw, SetrwPadsWithTheLastValue) {
  Rig rig;
  const int64_t before = rig.pool->allocated();
  {
    CoreHndl<CoreNode> root(rig.node(3));
    auto& leaf = static_cast<CoreNraw&>(*root);
    Rig::fill(leaf, 6, {{0.1, 0.2, 0.3}, {}, {1, 2, 3, 4, 5, 6, 7, 8}});
    const double want[3][6] = {{0.1, 0.2, 0.3, 0.3, 0.3, 0.3}, {0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6}};
    for (uint32_t s = 0; s < 3; ++s) {
      ASSERT_EQ(*leaf.vecl.at(s), *leaf.vecr.at(s)) << "slot " << s;
      for (uint32_t j = 0; j < 6; ++j) EXPECT_EQ((*leaf.vecl.at(s))[j], want[s][j]) << "slot " << s << " value " << j;
    }
    EXPECT_EQ(leaf.rate, 0);
    EXPECT_EQ(leaf.rawvec->count(), 3);
    // A length below 1 still gives each slot its first value.
    Rig::fill(leaf, 0, {{0.5}, {}, {}});
    EXPECT_EQ((*leaf.vecl.at(0))[0], 0.5);
    EXPECT_GT(rig.pool->allocated(), before);
  }
  EXPECT_EQ(rig.pool->allocated(), before) << "every raw array goes back to the pool";
}

// A two-level tree: the root publishes the first value of its mix through
// the kind as 2r - 1, and only when that value changed.
TEST(CoreNraw, PublishesOnlyOnChange) {
  Rig rig;
  CoreNraw* a = rig.node(2);
  CoreNraw* b = rig.node(1);
  Rig::fill(*a, 4, {{0.25}, {0.75}});
  Rig::fill(*b, 4, {{-0.5}});
  a->setct(1, 0.0, 1.0, CoreStrg("LFO2"), 0, CoreStrg(""));
  CoreHndl<CoreNode> root(rig.node(2, {a, b}, 1));
  auto& r = static_cast<CoreNraw&>(*root);
  r.setln(4, -1, -1);
  r.linkc();
  struct Step {
    const char* label;
    double lfo1, lfo2;  // root position (leaf a at -1, b at 1), leaf a's position
    double want;
  };
  const Step steps[] = {
      {"first tick: leaf a's first slot", -1.0, -1.0, 2.0 * 0.25 - 1.0},
      {"unchanged", -1.0, -1.0, kUnset},
      {"leaf a halfway", -1.0, 0.0, 2.0 * 0.5 - 1.0},
      {"unchanged again", -1.0, 0.0, kUnset},
      {"root at leaf b", 1.0, 0.0, 2.0 * -0.5 - 1.0},
      {"leaf a moves, the root's value stays", 1.0, 1.0, kUnset},
  };
  for (const Step& st : steps) {
    rig.set("LFO1", st.lfo1);
    rig.set("LFO2", st.lfo2);
    rig.set("PRM1", kUnset);
    r.tick_(48000);
    EXPECT_EQ(rig.get("PRM1"), st.want) << st.label;
  }
  rig.set("LFO1", -1.0);
  EXPECT_NO_ALLOC(r.tick_(48000));
}

// A node whose publication slot is "OFF" (named so, or not found) ticks its
// tree but never writes a slot.
TEST(CoreNraw, NeverPublishesIntoOff) {
  for (const char* slot : {"OFF", "NO SUCH SLOT"}) {
    Rig rig;
    CoreHndl<CoreNode> root(rig.node(1, {}, 1, slot));
    auto& r = static_cast<CoreNraw&>(*root);
    Rig::fill(r, 2, {{0.75}});
    r.setln(2, -1, -1);
    EXPECT_EQ(r.rlive, 0) << slot;
    r.tick_(48000);
    EXPECT_EQ(r.curl[0], 0.75) << slot << ": the tree is still mixed";
    EXPECT_EQ(rig.get("OFF"), -1.0) << slot;
    EXPECT_EQ(r.rlast, CoreNraw::kNone) << slot;
  }
}

// The RAW reader can derive a divider of 0 from a rate shorter than one
// sample: such a node updates on every tick.
TEST(CoreNraw, DividerZeroTicksEveryTime) {
  Rig rig;
  CoreHndl<CoreNode> root(rig.node(2, {}, 1, "PRM1", "first(c)bipolar", 0, 0));
  auto& r = static_cast<CoreNraw&>(*root);
  Rig::fill(r, 2, {{0.25}, {0.75}});
  r.setln(2, -1, -1);
  for (double lfo : {-1.0, 1.0, -1.0}) {
    rig.set("LFO1", lfo);
    rig.set("PRM1", kUnset);
    r.tick_(48000);
    EXPECT_EQ(rig.get("PRM1"), lfo < 0.0 ? -0.5 : 0.5) << "LFO1 " << lfo;
  }
}

TEST(CoreNraw, PublishedValues) {
  for (const KindCase& row : kKindCases) {
    Rig rig;
    CoreHndl<CoreNode> root(rig.node(1, {}, 1, "PRM1", row.kind, row.unbound));
    auto& r = static_cast<CoreNraw&>(*root);
    Rig::fill(r, 2, {{row.first}});
    r.setln(2, -1, -1);
    rig.set("PRM1", kUnset);
    r.tick_(48000);
    EXPECT_NEAR(rig.get("PRM1"), row.want, 1e-12) << row.label;
  }
}

// The clipper holds a stable empty node that refers on to a loaded set's
// root; an inner node stands for its first child, and a leaf's first two
// slots give the levels (dB) and the values of the points.
TEST(CoreNraw, UserCurveThroughTheStableNode) {
  Rig rig;
  CoreNraw stable;
  CorePwlc curve;
  EXPECT_EQ(stable.points(), nullptr);
  EXPECT_FALSE(curve.build(&stable));
  {
    CoreNraw* a = rig.node(2);
    CoreNraw* b = rig.node(2);
    Rig::fill(*a, 3, {{-20.0, -6.0, 0.0}, {1.0, 0.5}});
    Rig::fill(*b, 3, {{-40.0}, {2.0}});
    CoreHndl<CoreNode> root(rig.node(2, {a, b}));
    stable.refer = static_cast<CoreNraw*>(root.get());
    ASSERT_EQ(stable.points(), a);
    EXPECT_EQ(a->npts(), 2u) << "only complete points";
    EXPECT_EQ(a->level(1), -6.0);
    EXPECT_EQ(a->value(1), 0.5);
    ASSERT_TRUE(curve.build(&stable));
    EXPECT_EQ(curve.nseg, 2);
    EXPECT_NEAR(curve.points.at(0)->x, std::pow(10.0, -1.0), 1e-12);
    EXPECT_NEAR(curve.points.at(1)->y, 0.5 * std::pow(10.0, -6.0 / 20.0), 1e-12);
    // A leaf with one slot holds no points.
    CoreHndl<CoreNode> one(rig.node(1));
    Rig::fill(static_cast<CoreNraw&>(*one), 2, {{-6.0, 0.0}});
    EXPECT_EQ(static_cast<CoreNraw&>(*one).points(), nullptr);
    stable.refer = nullptr;  // the set is released
  }
  EXPECT_EQ(stable.points(), nullptr);
  // A circular chain of empty nodes holds nothing.
  CoreNraw c, d;
  c.refer = &d;
  d.refer = &c;
  EXPECT_EQ(c.points(), nullptr);
}
