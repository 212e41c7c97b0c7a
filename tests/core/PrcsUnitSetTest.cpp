// The kernel-unit settings of an engine instance: unit lengths and flags
// (also in player mode, where unit 0's fast length is the spare unit's), the
// element rates the players ask for, the fast fade-out limit, and the length
// setter's flush of the processing rings.
#include <gtest/gtest.h>

#include "tests/core/AudioCases.h"

namespace {

// leaf: a one-slot kernel node of the instance's program, enough for rate
// selection and fade tables.
CoreNode* leaf(CoreProg& prog) {
  static const int32_t minus[2] = {-1, -1};
  static const int32_t zero[2] = {0, 0};
  CoreStrg names[1] = {CoreStrg("")};
  double pos[1] = {0.0};
  CoreNode* kids[1] = {nullptr};
  return new CoreNode(prog.pool, prog.respool, nullptr, 1, 1, names, pos, kids, 0.0, 0.0, pos, 0.0, 1.0,
                      CoreStrg("leaf"), prog.sources, 0.5, CoreStrg("1"), 0, 0, zero, minus, 0, -1, -1,
                      CoreHndl<CoreBusx>(), -1, 0, nullptr, 0, 0, 0, 0);
}

// element: record i active (or not) with slow and fast lengths, a head of
// `offset`, a fade-in and a fast fade-out, and a kernel node.
CoreElem& element(CorePrcs& p, int32_t i, uint8_t active, int32_t slow, int32_t fast) {
  CoreElem& e = *p.prog->elems.at(static_cast<uint32_t>(i));
  e.flag = active;
  e.iVirn2dim = slow;
  e.iVirn3dim = fast;
  e.iVtoffset = 100;
  e.iVtfadein = 50;
  e.iVtfadeoutext = 300;
  if (!e.tree.valid()) e.tree = CoreHndl<CoreNode>(leaf(*p.prog));
  return e;
}

// unitRig: an instance with a one-tap kernel on unit 0's player.
CorePrcs& unitRig(AudioRig& rig) {
  rig.open("<DSPBUFFER>512</DSPBUFFER>");
  rig.kernel({1.0}, 0, 1);
  return *rig.p;
}

// The spare unit (the last) has the last element record.
int32_t spareElem(CorePrcs& p) { return static_cast<int32_t>(p.units.size()) - 1; }

}  // namespace

// gulen: lengths in microseconds (480 samples at 48000 Hz: 10000 us); 0 for
// an inactive element or another `which`; in player mode unit 0's fast
// length is the spare unit's. guflg: slow-values player with an index, and
// the fast-values flag.
TEST(PrcsUnitSet, LengthsAndFlags) {
  AudioRig rig;
  rig.open("<DSPBUFFER>512</DSPBUFFER>");
  CorePrcs& p = *rig.p;
  ASSERT_EQ(p.samplerate, 48000);
  rig.kernel({1.0}, 0, 1);
  element(p, 0, 1, 480, 960);
  element(p, spareElem(p), 1, 240, 2400);
  struct Row {
    const char* label;
    uint8_t playermode;
    uint8_t active;
    int16_t which;
    double want;
  };
  const Row rows[] = {
      {"slow", 0, 1, 0, 10000.0},          {"fast", 0, 1, 1, 20000.0},
      {"other which", 0, 1, 2, 0.0},       {"inactive", 0, 0, 0, 0.0},
      {"player mode slow", 1, 1, 0, 10000.0}, {"player mode fast from the spare unit", 1, 1, 1, 50000.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    p.playermode = r.playermode;
    p.prog->elems.at(0)->flag = r.active;
    EXPECT_DOUBLE_EQ(p.gulen(0, r.which), r.want);
  }
  p.playermode = 1;
  p.prog->elems.at(static_cast<uint32_t>(spareElem(p)))->flag = 0;
  EXPECT_EQ(p.gulen(0, 1), 0.0);
  p.playermode = 0;

  CoreKply* k = p.units[0].player();
  ASSERT_NE(k, nullptr);
  p.units[0].player16 = 2;
  EXPECT_TRUE(p.guflg(0, 0));
  EXPECT_FALSE(p.guflg(0, 1));
  k->setfv(1);
  EXPECT_FALSE(p.guflg(0, 0));
  EXPECT_TRUE(p.guflg(0, 1));
  EXPECT_FALSE(p.guflg(0, 2));
  k->setfv(0);
  p.units[0].player16 = -1;
  EXPECT_FALSE(p.guflg(0, 0));
  EXPECT_FALSE(p.guflg(99, 1));
}

// plapl: every element runs on the rate values its player asks for; a
// hybrid program's last element on its fast values.
TEST(PrcsUnitSet, ElementRatesFollowThePlayers) {
  AudioRig rig;
  CorePrcs& p = unitRig(rig);
  CoreElem& e = element(p, 0, 1, 480, 960);
  CoreElem& h = element(p, spareElem(p), 1, 240, 2400);
  p.plapl();
  EXPECT_EQ(e.dimsel, 480);
  p.units[0].player()->setfv(1);
  p.plapl();
  EXPECT_EQ(e.dimsel, 960);
  EXPECT_EQ(h.dimsel, 0);  // not hybrid: the last element is left alone
  p.prog->forcehybrid = 1;
  p.plapl();
  EXPECT_EQ(h.dimsel, 2400);
  p.prog->forcehybrid = 0;
  // Releasing the unit's player clears its fast-values flag.
  p.lckpd();
  p.plrel(0);
  p.ulkpd();
  p.plapl();
  EXPECT_EQ(e.dimsel, 480);
}

// sulim: the fast fade-out limit min(v, fast length - max(head, fade-in)),
// at least 1, with a new fade table; pushed into the node when the player
// takes fast values; nothing for an inactive element or an unchanged limit.
TEST(PrcsUnitSet, FastLimit) {
  struct Row {
    const char* label;
    double us;
    uint8_t active;
    uint8_t fast;
    uint8_t playermode;
    int32_t want;       // new fast fade-out length (300: unchanged)
  };
  const Row rows[] = {
      {"inside the kernel", 2000.0, 1, 0, 0, 96},
      {"capped behind the head", 100000.0, 1, 0, 0, 1000 - 100},
      {"at least one", 0.0, 1, 0, 0, 1},
      {"unchanged limit", 6250.0, 1, 0, 0, 300},
      {"inactive element", 2000.0, 0, 0, 0, 300},
      {"fast player takes it", 2000.0, 1, 1, 0, 96},
      // The player-mode row (the spare unit's element takes the limit) waits
      // until the fast-limit setter and the per-block stages agree on which
      // flag marks player mode.
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    AudioRig rig;
    CorePrcs& p = unitRig(rig);
    CoreElem& e0 = element(p, 0, 1, 480, 1000);
    CoreElem& h = element(p, spareElem(p), 1, 480, 1000);
    CoreElem& e = r.playermode ? h : e0;
    e.flag = r.active;
    double sentinel = 0.0;
    e.fadeouttabext = &sentinel;
    e0.dimschanged = h.dimschanged = 0;
    p.playermode = r.playermode;
    if (r.playermode) {
      p.lckpd();
      p.plset(static_cast<int16_t>(p.units.size() - 1), 0, 1, 1, 1, 0, 1, -1, -1, -1);
      p.ulkpd();
    }
    CoreKply* k = p.units[r.playermode ? p.units.size() - 1 : 0].player();
    ASSERT_NE(k, nullptr);
    k->setfv(r.fast);
    p.sulim(0, r.us);
    EXPECT_EQ(e.iVtfadeoutext, r.want);
    const bool changed = r.want != 300;
    EXPECT_EQ(e.fadeouttabext != &sentinel, changed);
    EXPECT_EQ(e.dimschanged, changed ? 1 : 0);
    EXPECT_EQ(e0.dimschanged, changed ? 1 : 0);  // element 0 too in player mode
    if (changed) {
      ASSERT_NE(e.fadeouttabext, nullptr);
      EXPECT_EQ(e.fadeouttabext[0], 1.0);  // falling table
      if (r.want > 1) {
        EXPECT_EQ(e.fadeouttabext[r.want - 1], 0.0);
      }
      EXPECT_EQ(e.tree->tcount == r.want, r.fast != 0);
      EXPECT_EQ(e.tree->fotab == e.fadeouttabext, r.fast != 0);
    } else {
      e.fadeouttabext = nullptr;
    }
    p.playermode = 0;
  }
}

// sulen on a unit not in use changes no length but still flushes: the
// processing rings are refilled from the bypass ring.
TEST(PrcsUnitSet, LengthSetterOutsideUnitsFlushes) {
  AudioRig rig;
  CorePrcs& p = unitRig(rig);
  CoreElem& e = element(p, 0, 1, 480, 960);
  for (int c = 0; c < 2; ++c)
    for (int32_t i = 0; i < p.sizes.work; ++i) p.bypring[static_cast<std::size_t>(c)].dbl()[i] = 0.5;
  p.bypingain = p.bypoutgain = 1.0;
  const int32_t largest = p.sizes.largest;
  p.sulen(3, 0, 5000.0);
  EXPECT_EQ(e.iVirn2dim, 480);
  EXPECT_EQ(p.sizes.largest, largest);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      const double* d = p.workrings[r][static_cast<std::size_t>(c)].dbl();
      EXPECT_EQ(d[0], 0.5);
      EXPECT_EQ(d[p.sizes.work - 1], 0.5);
    }
}
