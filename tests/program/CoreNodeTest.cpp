// Kernel node: construction, weights, mixing, dividers, lengths, output sets,
// bus writes, vector sharing, normalisation, fades and lengths per rate.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/dsp/CoreBusx.h"
#include "engine/dsp/CoreKply.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/program/CoreNode.h"
#include "engine/runtime/CoreShrp.h"
#include "tests/program/NodeKit.h"
#include "tests/support/AllocGuard.h"

namespace {

// Exercises a mixing node alone and in small trees. Tests write source values through
// kit.source(), bind them with setct() and call tick_(), which turns the position into the weights
// wa and wb for slots ia and ib; tests that read output samples pass 1 as its first argument and
// find them in curl and curr. Nodes that mix get their length from setln() first, and a tree then
// needs linkc() so that a parent's slots point at its children's outputs. Nodes given lengths are
// emptied with frout(), since the fixture compares both pools with their starting counts.
constexpr double kHalfPi = 1.5707963267948966;

class NodeTest : public ::testing::Test {
 protected:
  NodeKit kit;
  // Both counts are read after kit is constructed, which depends on kit being declared above them.
  int64_t start = kit.pool->allocated();
  int64_t sstart = kit.spool->allocated();
  std::vector<double*> owned;  // test vectors (from the nodes' pool)

  // The nodes are locals of the test bodies and are destroyed before this runs, so once the owned
  // vectors are returned, a remaining difference in a count is a buffer that a node kept.
  ~NodeTest() override {
    for (double* p : owned) kit.pool->giveb(p);
    EXPECT_EQ(kit.pool->allocated(), start) << "the nodes' pool is back where it started";
    EXPECT_EQ(kit.spool->allocated(), sstart) << "the resource pool's pool is back where it started";
  }

  template <class F>
  double* vec(int32_t n, F f) {
    owned.push_back(kit.vec(n, f));
    return owned.back();
  }
  // inner: an inner node at positions 0 and 1 over two leaves of two slots.
  CoreNode* inner(int32_t chdiv = -1) {
    NodeSpec l;
    l.pos = {0.0, 1.0};
    NodeSpec in;
    in.leaf = 0;
    in.pos = {0.0, 1.0};
    in.chdiv = chdiv;
    // Each make() call builds a separate leaf from the same spec, so the two children share no
    // state.
    in.kids = {kit.make(l), kit.make(l)};
    return kit.make(in);
  }
  // posctl: position mode bound to LFO1 over -1..1 (the Control reads the
  // slot's value as it is), publishing into FUN1.
  static void posctl(CoreNode& n, uint8_t publish = 0) {
    n.setct(1, -1.0, 1.0, CoreStrg("LFO1"), publish, CoreStrg("FUN1"), 0.0, CoreStrg(""), 1.0,
            CoreStrg(""), 0, CoreStrg(""), 0, 0.0, 1.0);
  }
};

TEST_F(NodeTest, WeightsFollowPositionAndMode) {
  struct Row {
    const char* label;
    int32_t mode;
    double v;
    int32_t ia, ib;
    double wa, wb, pub;
  };
  // Positions 0, 1, 2 with publication values 10, 20, 40 over 0..40.
  std::vector<Row> rows;
  // Outside the positions or exactly on one there is nothing to interpolate, so these three rows
  // hold for each of the four modes. An unused side has index -1 and weight 0.
  for (int32_t m = 0; m < 4; ++m) {
    rows.push_back({"below every position", m, -3.0, -1, 0, 0.0, 1.0, -0.5});
    rows.push_back({"on a position", m, 1.0, 1, -1, 1.0, 0.0, 0.0});
    rows.push_back({"above every position", m, 5.0, 2, -1, 1.0, 0.0, 1.0});
  }
  // The published value is the weighted publication value mapped from 0..40 onto -1..1. For linear
  // 0.25 that is 0.75 * 10 + 0.25 * 20 = 12.5, and 12.5 / 20 - 1 = -0.375.
  const Row between[] = {
      {"linear 0.25", 0, 0.25, 0, 1, 0.75, 0.25, -0.375}, {"linear 0.5", 0, 0.5, 0, 1, 0.5, 0.5, -0.25},
      {"nearest 0.25", 1, 0.25, 0, 1, 1.0, 0.0, -0.5},    {"nearest half-way takes B", 1, 0.5, 0, 1, 0.0, 1.0, 0.0},
      {"lower 0.25", 2, 0.25, 0, 1, 1.0, 0.0, -0.5},      {"lower 0.5", 2, 0.5, 0, 1, 1.0, 0.0, -0.5},
      {"upper 0.25", 3, 0.25, 0, 1, 0.0, 1.0, 0.0},       {"upper 0.5", 3, 0.5, 0, 1, 0.0, 1.0, 0.0}};
  rows.insert(rows.end(), std::begin(between), std::end(between));
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.label) + " mode " + std::to_string(r.mode));
    NodeSpec s;
    s.pos = {0.0, 1.0, 2.0};
    s.pub = {10.0, 20.0, 40.0};
    s.pubmax = 40.0;
    s.imode = r.mode;
    std::unique_ptr<CoreNode> n(kit.make(s));
    posctl(*n, 1);
    kit.source("LFO1", r.v);
    n->tick_(0, 0, 0);
    EXPECT_EQ(n->ia, r.ia);
    EXPECT_EQ(n->ib, r.ib);
    EXPECT_DOUBLE_EQ(n->wa, r.wa);
    EXPECT_DOUBLE_EQ(n->wb, r.wb);
    EXPECT_DOUBLE_EQ(n->pubslot->value.load(), r.pub);
  }
}

// The first tick stores wa = 0.75 for position 0.25. The planted 0.125 survives the second tick
// because the position is the same, and moving to 0.5 forces a new search that replaces it.
TEST_F(NodeTest, UnchangedPositionReusesStoredWeights) {
  NodeSpec s;
  s.pos = {0.0, 1.0};
  std::unique_ptr<CoreNode> n(kit.make(s));
  posctl(*n);
  kit.source("LFO1", 0.25);
  n->tick_(0, 0, 0);
  n->wa = 0.125;  // a search would overwrite it
  n->tick_(0, 0, 0);
  EXPECT_DOUBLE_EQ(n->wa, 0.125);
  kit.source("LFO1", 0.5);
  n->tick_(0, 0, 0);
  EXPECT_DOUBLE_EQ(n->wa, 0.5);
}

TEST_F(NodeTest, ConstructionKeepsFirstOfDuplicatePositionsAndClampsLiquid) {
  struct Row {
    const char* label;
    std::vector<double> pos;
    double liquid;
    int32_t npos;
    double at;      // a position that lands on a duplicate
    int32_t slot;   // the slot that represents it
    double stored;  // liquid as stored
  };
  // npos counts distinct positions while count keeps all slots, so 0, 1, 1, 1, 2 gives 3 and 5.
  // Liquid is held within 0.01..0.99, which is why 1.0 is stored as 0.99 and 0.0 as 0.01.
  const Row rows[] = {{"0, 0.5, 0.5", {0.0, 0.5, 0.5}, 1.0, 2, 0.5, 1, 0.99},
                      {"0, 1, 1, 1, 2", {0.0, 1.0, 1.0, 1.0, 2.0}, 0.0, 3, 1.0, 1, 0.01},
                      {"no duplicates", {0.0, 1.0}, 0.5, 2, 1.0, 1, 0.5}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    NodeSpec s;
    s.pos = r.pos;
    s.liquid = r.liquid;
    std::unique_ptr<CoreNode> n(kit.make(s));
    EXPECT_EQ(n->npos, r.npos);
    EXPECT_EQ(n->count, static_cast<int32_t>(r.pos.size()));
    EXPECT_DOUBLE_EQ(n->liquid, r.stored);
    posctl(*n);
    kit.source("LFO1", r.at);
    n->tick_(0, 0, 0);
    EXPECT_EQ(n->ia, r.slot);
    EXPECT_EQ(n->ib, -1);
  }
}

// With one slot there is nothing to move between: the 2..4 range given in the spec is dropped, and
// the position Control reads 1 although it is bound to LFO1 holding -0.7.
TEST_F(NodeTest, OneSlotHasNoRangeAndAConstantPosition) {
  NodeSpec s;
  s.pos = {3.0};
  s.vmin = 2.0;
  s.vmax = 4.0;
  std::unique_ptr<CoreNode> n(kit.make(s));
  EXPECT_EQ(n->vmin, 0.0);
  EXPECT_EQ(n->vmax, 0.0);
  posctl(*n);
  kit.source("LFO1", -0.7);
  EXPECT_DOUBLE_EQ(n->vecctl->value(), 1.0);
}

TEST_F(NodeTest, SetctPanAndPublicationRange) {
  NodeSpec s;
  s.pos = {0.0, 1.0};
  std::unique_ptr<CoreNode> n(kit.make(s));
  n->setct(0, 0, 1, CoreStrg(""), 1, CoreStrg("FUN1"), 0.5, CoreStrg(""), 1, CoreStrg(""), 0, CoreStrg(""),
           0, 0, 1);
  EXPECT_EQ(n->panon, 1);
  EXPECT_EQ(n->pubscl, 0.0) << "an empty publication range scales by 0";
  // This call has a pan width of 0 where the first had 0.5, so panon can only still be 1 because
  // the earlier setting was left alone.
  n->setct(0, 0, 1, CoreStrg(""), 0, CoreStrg(""), 0.0, CoreStrg(""), 1, CoreStrg(""), 0, CoreStrg(""), 0,
           0, 1);
  EXPECT_EQ(n->panon, 1) << "a pan width of 0 leaves pan as it was";
}

TEST_F(NodeTest, EmptyPublicationRangePublishesFiniteValues) {
  NodeSpec s;
  s.pos = {0.0, 1.0};
  s.pub = {1.0, 2.0};
  std::unique_ptr<CoreNode> n(kit.make(s));
  posctl(*n, 1);
  // The publication range is empty here, so mapping by dividing by its width would divide by zero.
  // NaN, which fails every ordered comparison, and a huge position must not reach the published
  // slot either.
  for (double v : {0.5, std::nan(""), 1e308}) {
    kit.source("LFO1", v);
    n->tick_(0, 0, 0);
    EXPECT_TRUE(std::isfinite(n->pubslot->value.load())) << v;
  }
}

// A child's name is its parent's name, an underscore and its slot index, applied level by level:
// E1, then E1_0, then E1_0_1.
TEST_F(NodeTest, SetnmNamesTheSubtree) {
  NodeSpec root;
  root.leaf = 0;
  root.pos = {0.0, 1.0};
  root.kids = {inner(), inner()};
  std::unique_ptr<CoreNode> n(kit.make(root));
  n->setnm(CoreStrg("E1"));
  EXPECT_EQ(n->name, CoreStrg("E1"));
  EXPECT_EQ((*n->child.at(1))->name, CoreStrg("E1_1"));
  EXPECT_EQ((*(*n->child.at(0))->child.at(1))->name, CoreStrg("E1_0_1"));
  EXPECT_EQ((*(*n->child.at(1))->child.at(0))->name, CoreStrg("E1_1_0"));
}

// A naive model of the tree: every node keeps its output and mixes its
// slots each tick with the same Control values as the node.
struct Naive {
  std::vector<std::vector<double>> l, r;  // slot vectors (leaves) or children's outputs
  // Not owned; they point at models living in the test body.
  std::vector<Naive*> kids;
  std::vector<double> pos;
  // With posmode off, every slot gets the full weight instead of at most two sharing it.
  bool posmode = true, pan = false, gainon = false;
  double liquid = 0.5, depth = 1.0, panwid = 0.0;
  // These carry over from tick to tick, because each output sample feeds back into the next one.
  std::vector<double> outl, outr;

  void tick(double v, double gp, double gval, double panv, int n) {
    // Children go first so that this level mixes their outputs of the current tick rather than the
    // previous one.
    for (size_t k = 0; k < kids.size(); ++k) {
      kids[k]->tick(v, gp, gval, panv, n);
      l[k] = kids[k]->outl;
      r[k] = kids[k]->outr;
    }
    // The recurrence starts from silence, so the first tick yields only the new input's share.
    if (outl.empty()) outl.assign(n, 0.0), outr.assign(n, 0.0);
    // The pad value gp moves the gain from 1 down to depth: with depth 0.25, gp = 0 gives 1, gp =
    // 0.5 gives 0.625 and gp = 1 gives 0.25.
    double gain = 1.0 - gp * (1.0 - depth);
    if (gainon) gain *= gval;
    const double e = liquid;
    // The old output keeps the share e and the new input gets the rest, so under constant input
    // the output settles at the weighted input times gain.
    const double g = (1.0 - e) * gain;
    std::vector<double> w(pos.size(), posmode ? 0.0 : g);
    if (posmode) {
      // lo becomes the greatest position not above v and hi the smallest one above it; -1 means
      // there is none on that side.
      int lo = -1, hi = -1;
      for (size_t k = 0; k < pos.size(); ++k) {
        if (pos[k] <= v && (lo < 0 || pos[k] > pos[lo])) lo = static_cast<int>(k);
        if (pos[k] > v && (hi < 0 || pos[k] < pos[hi])) hi = static_cast<int>(k);
      }
      // One slot takes everything when v lies on a position or beyond the last. The next branch
      // does the same for v below the first.
      if (lo >= 0 && (hi < 0 || pos[lo] == v)) {
        w[lo] = g;
      } else if (lo < 0) {
        w[hi] = g;
      } else {
        // The nearer position gets the larger share. For v = 0.5 between 0 and 2, dl = 0.5 and du
        // = 1.5, so the lower slot gets 0.75 of g and the upper 0.25.
        const double dl = v - pos[lo], du = pos[hi] - v;
        w[lo] = du / (du + dl) * g;
        w[hi] = dl / (du + dl) * g;
      }
    }
    double ll = 1, lr = 0, rl = 0, rr = 1;
    if (pan) {
      // A positive angle turns left input towards the right output and leaves right input alone; a
      // negative one does the reverse. With panv = 1 and panwid = 0.5 the angle is a quarter of
      // pi, and left input reaches both outputs at about 0.707.
      const double a = panv * panwid * kHalfPi;
      if (a >= 0) ll = std::cos(a), lr = std::sin(a), rl = 0, rr = 1;
      else ll = 1, lr = 0, rl = std::sin(-a), rr = std::cos(a);
    }
    for (int i = 0; i < n; ++i) {
      // Both sums are finished before either output is stored, because each sample still needs its
      // previous value as feedback.
      double a = e * outl[i], b = e * outr[i];
      for (size_t k = 0; k < pos.size(); ++k) {
        a += w[k] * (ll * l[k][i] + rl * r[k][i]);
        b += w[k] * (lr * l[k][i] + rr * r[k][i]);
      }
      outl[i] = a;
      outr[i] = b;
    }
  }
};

TEST_F(NodeTest, TwoLevelTreeMixesAsTheNaiveRecurrence) {
  constexpr int32_t n = 8;
  Naive na, nb, nroot;
  // Builds a real leaf and its model side by side, so the settings written to m must match the
  // arguments given to shrvc() and setct() below.
  auto leaf = [&](Naive& m, std::vector<double> pos, int seed) {
    NodeSpec s;
    s.pos = pos;
    CoreNode* node = kit.make(s);
    m.pos = pos;
    m.pan = m.gainon = true;
    m.depth = 0.25;
    m.panwid = 0.5;
    for (size_t k = 0; k < pos.size(); ++k) {
      auto fl = [&](int i) { return std::sin(0.37 * (i + 1) * (k + seed)); };
      auto fr = [&](int i) { return std::cos(0.23 * (i + 2) * (k + seed)); };
      double* vl = vec(n, fl);
      double* vr = vec(n, fr);
      node->shrvc(static_cast<int32_t>(k), vl, vr, CoreStrg("v"), 0, 48000, 0, 0, nullptr, 0);
      // The model takes copies, so it does not depend on the pool vectors that the node reads.
      m.l.emplace_back(vl, vl + n);
      m.r.emplace_back(vr, vr + n);
    }
    node->setct(1, -1.0, 1.0, CoreStrg("LFO1"), 0, CoreStrg(""), 0.5, CoreStrg("LFO4"), 0.25, CoreStrg("LFO2"),
                1, CoreStrg("LFO3"), 0, 0.0, 1.0);
    return node;
  };
  NodeSpec rs;
  rs.leaf = 0;
  rs.pos = {0.0, 1.0};
  rs.liquid = 0.3;
  rs.kids = {leaf(na, {0.0, 1.0}, 1), leaf(nb, {-1.0, 0.0, 2.0}, 2)};
  std::unique_ptr<CoreNode> root(kit.make(rs));
  // The root uses neither position nor pan nor the gain Control, and its depth of 1 makes the gain
  // 1 whatever the pad value. The model's root can therefore take the same tick arguments as the
  // leaves.
  root->setct(0, 0, 1, CoreStrg(""), 0, CoreStrg(""), 0.0, CoreStrg(""), 1.0, CoreStrg(""), 0, CoreStrg(""), 0,
              0, 1);
  // Lengths come before linkc(), which takes the addresses of the children's output buffers.
  root->setln(n, -1, -1);
  root->linkc();
  nroot.kids = {&na, &nb};
  // Naive::tick assigns into l[k] and r[k] without growing them, so a model with kids needs the
  // entries made beforehand.
  nroot.l.resize(2);
  nroot.r.resize(2);
  nroot.pos = {0.0, 1.0};
  nroot.posmode = false;
  nroot.liquid = 0.3;

  for (int t = 0; t < 40; ++t) {
    SCOPED_TRACE(t);
    // This sweeps -1.2 to below 2.2, so the leaf at -1, 0 and 2 also meets positions below its
    // first and above its last slot: t = 0 gives -1.2 and t = 9 gives 2.13.
    const double v = std::fmod(t * 0.37, 3.4) - 1.2;
    const double gp = 0.6 * std::sin(0.9 * t);
    const double gs = 0.5 + 0.4 * std::cos(0.5 * t);
    const double pv = 0.9 * std::sin(0.7 * t);
    kit.source("LFO1", v);
    kit.source("LFO2", gp);
    kit.source("LFO3", gs);
    kit.source("LFO4", pv);
    EXPECT_NO_ALLOC(root->tick_(1, 0, 0));
    // Gain pad and gain Controls map -1..1 onto 0..1.
    nroot.tick(v, (gp + 1) / 2, (gs + 1) / 2, pv, n);
    for (int i = 0; i < n; ++i) {
      ASSERT_NEAR(root->curl[i], nroot.outl[i], 1e-12) << i;
      ASSERT_NEAR(root->curr[i], nroot.outr[i], 1e-12) << i;
    }
  }
  root->frout();
}

// At liquid 0.5 the distance to the final output halves with each steady tick, so after 67 of them
// about 7e-21 of it is left.
TEST_F(NodeTest, SettlesOnThe67thSteadyTickAtHalfLiquid) {
  NodeSpec s;
  s.pos = {0.0, 1.0};
  std::unique_ptr<CoreNode> n(kit.make(s));
  n->shrvc(0, vec(4, [](int i) { return i + 1.0; }), vec(4, [](int) { return 1.0; }), CoreStrg("v"), 0, 1, 0, 0,
           nullptr, 0);
  n->shrvc(1, vec(4, [](int) { return 2.0; }), vec(4, [](int) { return 3.0; }), CoreStrg("v"), 0, 1, 0, 0,
           nullptr, 0);
  posctl(*n);
  n->setln(4, -1, -1);
  kit.source("LFO1", 0.5);
  n->tick_(1, 0, 0);  // the first tick is not steady
  for (int k = 1; k <= 67; ++k) {
    n->tick_(1, 0, 0);
    EXPECT_EQ(n->settled, k == 67 ? 1 : 0) << "steady tick " << k;
  }
  const std::vector<double> held(n->curl, n->curl + 4);
  n->tick_(1, 0, 0);
  EXPECT_EQ(std::vector<double>(n->curl, n->curl + 4), held) << "a settled node leaves its output";
  // A new position has to wake the node, or it would go on holding the old mix.
  kit.source("LFO1", 0.75);
  n->tick_(1, 0, 0);
  EXPECT_EQ(n->settled, 0);
  n->frout();
}

TEST_F(NodeTest, DividersSkipTicksAndForcedTicksKeepTheCountdowns) {
  struct Row {
    const char* label;
    int32_t div;
    std::vector<int> runs;  // ticks 1..10 that update
  };
  // The first tick always runs and the divider counts from there, so a divider of 4 updates on
  // ticks 1, 5 and 9.
  const Row rows[] = {{"every 4th", 4, {1, 5, 9}}, {"-1: every tick", -1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                      {"0 counts as -1", 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    NodeSpec s;
    s.pos = {0.0, 100.0};
    s.nddiv = r.div;
    std::unique_ptr<CoreNode> n(kit.make(s));
    posctl(*n);
    std::vector<int> ran;
    for (int t = 1; t <= 10; ++t) {
      kit.source("LFO1", t);
      n->tick_(0, 0, 0);
      // LFO1 holds the tick number, so prevpos equals t only if this very tick read the position.
      if (n->prevpos == t) ran.push_back(t);
    }
    EXPECT_EQ(ran, r.runs);
    const int32_t cnt = n->ndcnt;
    kit.source("LFO1", 50.0);
    n->tick_(0, 1, 0);
    EXPECT_EQ(n->prevpos, 50.0) << "a forced tick runs";
    EXPECT_EQ(n->ndcnt, cnt) << "and keeps the countdown";
  }
}

TEST_F(NodeTest, RestrictedChildrenTickOnlyWhenInUse) {
  std::unique_ptr<CoreNode> root(inner(4));
  CoreNode* c0 = *root->child.at(0);
  CoreNode* c1 = *root->child.at(1);
  root->setct(1, -1.0, 1.0, CoreStrg("FUN1"), 0, CoreStrg(""), 0.0, CoreStrg(""), 1.0, CoreStrg(""), 0,
              CoreStrg(""), 0, 0.0, 1.0);
  posctl(*c0);
  posctl(*c1);
  // The root follows FUN1 and the children LFO1, so the root's choice of slot stays fixed while
  // the children see a new position each tick. The children name FUN1 as their publication slot
  // too, but with publishing off.
  kit.source("FUN1", 0.0);  // slot 0 in use, slot 1 weight 0
  for (int t = 1; t <= 3; ++t) {
    kit.source("LFO1", t);
    root->tick_(0, 0, 0);
  }
  // The divider of 4 lets both children run on tick 1 only, so ticks 2 and 3 reach just the child
  // with weight.
  EXPECT_EQ(c0->prevpos, 3.0) << "the slot in use is ticked while restricted";
  EXPECT_EQ(c1->prevpos, 1.0) << "the other only on the children's ticks";
}

TEST_F(NodeTest, SetlnSizesTheSubtreeAndSetrtSwitches) {
  std::unique_ptr<CoreNode> root(inner());
  CoreNode* c = *root->child.at(0);
  // A length of -1 falls back to the first one, so all three become 64.
  root->setln(64, -1, -1);
  EXPECT_EQ(root->length, 64);
  EXPECT_EQ(root->lenfast, 64);
  EXPECT_EQ(root->lenmax, 64);
  EXPECT_EQ(c->lenmax, 64);
  // The children get the root's second length, 128, as their maximum; only the root takes 256.
  root->setln(64, 128, 256);
  EXPECT_EQ(root->lenmax, 256);
  EXPECT_EQ(c->lenmax, 128);
  EXPECT_EQ(c->length, 64);
  root->setrt(1);
  EXPECT_EQ(root->length, 128);
  EXPECT_EQ(c->length, 128);
  // An unknown rate index leaves the lengths as they are.
  root->setrt(7);
  EXPECT_EQ(c->length, 128);
  root->linkc();
  EXPECT_EQ(*root->vecl.at(1), (*root->child.at(1))->outl);
  EXPECT_EQ(*root->vecr.at(0), c->outr);
  // The parent points at the child's own settled flag, so it sees a change without being told.
  EXPECT_EQ(*root->setl.at(0), &c->settled);
  root->frout();
}

TEST_F(NodeTest, SecondOutputSetCopiesOnceOnSwitch) {
  NodeSpec s;
  s.pos = {0.0};
  std::unique_ptr<CoreNode> n(kit.make(s));
  n->setln(4, -1, -1);
  n->selvc(1);
  EXPECT_EQ(n->curl, n->outl) << "without a second set nothing switches";
  n->mkdbl();
  for (int i = 0; i < 4; ++i) n->curl[i] = i + 1.0;
  n->selvc(1);
  EXPECT_EQ(n->curl, n->outl2);
  EXPECT_EQ(n->dirtyp, &n->dirty[1]);
  EXPECT_EQ(std::vector<double>(n->outl2, n->outl2 + 4), (std::vector<double>{1, 2, 3, 4}));
  // Different values in the two sets show whether a copy happened: a repeated copy into the second
  // set would replace 9 with 7, and the switch back must carry 9 into the first.
  n->outl2[0] = 9.0;
  n->outl[0] = 7.0;
  n->selvc(1);
  EXPECT_EQ(n->outl2[0], 9.0) << "choosing the current set again copies nothing";
  n->selvc(0);
  EXPECT_EQ(n->outl[0], 9.0);
  n->frout();
}

TEST_F(NodeTest, BusWriteSendsTheWeightedOutputOfMarkedNodes) {
  CoreHndl<CoreBusx> bus(new CoreBusx(4));
  NodeSpec s;
  s.pos = {0.0};
  s.busx = bus;
  s.busidx = 2;
  s.busch = static_cast<int16_t>(0x8000);
  std::unique_ptr<CoreNode> n(kit.make(s));
  n->shrvc(0, vec(4, [](int i) { return i + 1.0; }), vec(4, [](int i) { return -i; }), CoreStrg("v"), 0, 1, 0,
           0, nullptr, 0);
  n->setct(0, 0, 1, CoreStrg(""), 0, CoreStrg(""), 0.0, CoreStrg(""), 1.0, CoreStrg(""), 0, CoreStrg(""), 0, 0,
           1);
  n->setln(4, -1, -1);
  // The length makes the slot's buffer, so the writes at the ticks (on the
  // audio path) allocate nothing.
  ASSERT_TRUE(bus->slot(2).buf.valid());
  const CoreAbuf* made = bus->slot(2).buf.get();
  EXPECT_GE(made->samples(), 4);
  n->setbw(0.5);
  n->buswr();
  EXPECT_EQ(bus->slot(2).ready, 0) << "nothing before a tick marks the node";
  // Filled with -1 so that samples read_() failed to write would not pass for bus data.
  std::vector<double> got(4, -1.0);
  n->tick_(1, 0, 0);
  EXPECT_EQ(n->buspend, 1);
  EXPECT_NO_ALLOC(n->buswr());
  EXPECT_EQ(n->buspend, 0);
  EXPECT_EQ(bus->slot(2).buf.get(), made);
  EXPECT_EQ(bus->slot(2).ready, 1);
  // The slot's lock is held for both reads; it is taken only after buswr() has finished.
  CoreLock g(bus->slot(2).lock);
  ASSERT_TRUE(bus->read_(2, 0, 0, 4, 4, got.data()));
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(got[i], 0.5 * n->curl[i]);
  ASSERT_TRUE(bus->read_(2, 1, 0, 4, 4, got.data()));
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(got[i], 0.5 * n->curr[i]);
  n->frout();
}

TEST_F(NodeTest, SharedVectorsGoToAnotherOwnerOnly) {
  CoreKply unit(kit.pool.get(), CoreStrg("unit"), nullptr, nullptr, nullptr);
  NodeSpec s;
  s.pos = {0.0};
  s.unit = &unit;
  std::unique_ptr<CoreNode> a(kit.make(s));
  std::unique_ptr<CoreNode> b(kit.make(s));
  std::unique_ptr<CoreNode> c(kit.make(s));
  // These come from the resource pool and are not added to owned, so the fixture's second count
  // only matches if the nodes side gives them back, including the pair that b does not use.
  auto fresh = [&] { return kit.vec(16, [](int i) { return i * 0.5; }, kit.spool.get()); };
  int owner1 = 0, owner2 = 0;
  kit.shrp->regnm(CoreStrg("set"), true);
  double* al = fresh();
  a->shrvc(0, al, fresh(), CoreStrg("v1"), 1, 48000, 3, 4, &owner1, 0);
  b->shrvc(0, fresh(), fresh(), CoreStrg("v1"), 1, 48000, 3, 4, &owner2, 0);
  // Name, rate and the other key arguments equal those of the first call; the owner pointer alone
  // decides that c is not given a's vectors.
  c->shrvc(0, fresh(), fresh(), CoreStrg("v1"), 1, 48000, 3, 4, &owner1, 0);
  kit.shrp->close();
  EXPECT_EQ(*a->vecl.at(0), al);
  EXPECT_EQ(*b->vecl.at(0), al) << "another owner gets the first one's buffers";
  EXPECT_NE(*c->vecl.at(0), al) << "the same owner keeps its own";
  EXPECT_EQ(a->rate, 48000);
  EXPECT_EQ(a->rows.count(), 1);
  a.reset();
  b.reset();
  c.reset();
}

TEST_F(NodeTest, NormalisationScalesEachSlotToTheTarget) {
  struct Row {
    const char* label;
    double x;
    double g0, g1, norm;
  };
  // Each factor is the target divided by the slot's peak: 1 / 0.5 = 2 and 1 / 0.25 = 4. A target
  // of -1 makes both negative, and the vectors then stay as they were.
  const Row rows[] = {{"factors 2 and 4", 1.0, 2.0, 4.0, 1.0},
                      {"all factors negative: unscaled", -1.0, 1.0, 1.0, 1.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    NodeSpec s;
    s.pos = {0.0, 1.0};
    std::unique_ptr<CoreNode> n(kit.make(s));
    double* l0 = vec(4, [](int i) { return i == 1 ? 0.5 : 0.1; });
    double* r0 = vec(4, [](int) { return 0.2; });
    double* l1 = vec(4, [](int i) { return i == 2 ? -0.25 : 0.1; });
    double* r1 = vec(4, [](int) { return 0.1; });
    n->shrvc(0, l0, r0, CoreStrg("v"), 0, 1, 0, 0, nullptr, 0);
    n->shrvc(1, l1, r1, CoreStrg("v"), 0, 1, 0, 0, nullptr, 0);
    n->setct(1, 0, 1, CoreStrg(""), 0, CoreStrg(""), 0, CoreStrg(""), 1, CoreStrg(""), 0, CoreStrg(""), 1, 0.0,
             1.0);
    // Length and peaks are set by hand, which gives nrmlz() its inputs without a setln() call or a
    // preceding peak search.
    n->lenmax = 4;
    n->peak.resize(2);
    *n->peak.at(0) = 0.5;
    *n->peak.at(1) = 0.25;
    n->nrmlz(r.x);
    EXPECT_DOUBLE_EQ(n->norm, r.norm);
    EXPECT_DOUBLE_EQ(l0[1], 0.5 * r.g0);
    // The right channel is scaled by the same factor as the left, although its own peak is lower,
    // so the balance within a slot is kept.
    EXPECT_DOUBLE_EQ(r0[3], 0.2 * r.g0);
    EXPECT_DOUBLE_EQ(l1[2], -0.25 * r.g1);
  }
}

TEST_F(NodeTest, FadeTablesFallLinearly) {
  NodeSpec s;
  s.pos = {0.0};
  std::unique_ptr<CoreNode> n(kit.make(s));
  // A single point is the special case, since a step of 1 / (n - 1) would divide by zero. It is
  // compared before the next call makes fadetab point to the five-point table.
  const double* one = n->mkfad(1);
  EXPECT_EQ(std::vector<double>(one, one + 1), std::vector<double>{1.0});
  const double* five = n->mkfad(5);
  EXPECT_EQ(n->fadetab, five);
  EXPECT_EQ(std::vector<double>(five, five + 5), (std::vector<double>{1.0, 0.75, 0.5, 0.25, 0.0}));
}

TEST_F(NodeTest, LengthsAndFadeOutsPerRateComeFromTheLeavesWhenUnset) {
  NodeSpec a;
  a.pos = {0.0};
  a.lenrt = {100, 200};
  a.fadeout = {10, 20};
  NodeSpec b = a;
  b.lenrt = {300, 50};
  b.fadeout = {30, 5};
  NodeSpec rs;
  rs.leaf = 0;
  rs.pos = {0.0, 1.0};
  rs.kids = {kit.make(a), kit.make(b)};
  std::unique_ptr<CoreNode> root(kit.make(rs));
  // At each rate the root reports the larger leaf value, and the two rates are decided separately:
  // 300 comes from the second leaf and 200 from the first.
  EXPECT_EQ(root->getln(0), 300);
  EXPECT_EQ(root->getln(1), 200);
  EXPECT_EQ(root->getfo(0), 30);
  EXPECT_EQ(root->getfo(1), 20);
  // The first pair of leaves already belongs to root's tree, so the second tree needs leaves of
  // its own.
  rs.kids = {kit.make(a), kit.make(b)};
  // The -1 leaves the second rate unset, so that rate alone falls back to the leaves and gives
  // 200.
  rs.lenrt = {7, -1};
  rs.fadeout = {1, 2};
  std::unique_ptr<CoreNode> given(kit.make(rs));
  EXPECT_EQ(given->getln(0), 7) << "a length of its own wins";
  EXPECT_EQ(given->getfo(0), 1);
  EXPECT_EQ(given->getln(1), 200);
}

}  // namespace
