// The kernel-unit settings of an engine instance: unit lengths and flags
// (also in player mode, where unit 0's fast length is the spare unit's), the
// element rates the players ask for, the fast fade-out limit, and the length
// setter's flush of the processing rings.
#include <gtest/gtest.h>

#include <functional>

#include "engine/core/PrcsCodes.h"
#include "tests/core/AudioCases.h"
#include "tests/core/InstallRig.h"
#include "tests/core/PrcsHooks.h"
#include "tests/core/UnitElems.h"

namespace {

// unitRig: an instance with a one-tap kernel on unit 0's player; in player
// mode when `player` (a hybrid program installed first).
CorePrcs& unitRig(AudioRig& rig, bool player = false) {
  rig.open("<DSPBUFFER>512</DSPBUFFER>");
  if (player) {
    EXPECT_TRUE(hybridprog(*rig.p, rig.datadir));
  }
  rig.kernel({1.0}, 0, 1);
  return *rig.p;
}

// The spare unit (the last) has the last element record.
int32_t spareElem(CorePrcs& p) { return static_cast<int32_t>(p.kernelunits().size()) - 1; }

}  // namespace

// gulen: lengths in microseconds (480 samples at 48000 Hz: 10000 us); 0 for
// an inactive element or another `which`; in player mode unit 0's fast
// length is the spare unit's. guflg: slow-values player with an index, and
// the fast-values flag.
TEST(PrcsUnitSet, LengthsAndFlags) {
  // Two instances with the same element records: one in player mode (a
  // hybrid program installed before the kernel), one not.
  AudioRig rig, hrig;
  auto make = [](AudioRig& r, bool player) -> CorePrcs& {
    CorePrcs& q = r.open("<DSPBUFFER>512</DSPBUFFER>");
    if (player) {
      EXPECT_TRUE(hybridprog(q, r.datadir));
    }
    EXPECT_EQ(q.plmode(), player ? 1 : 0);
    r.kernel({1.0}, 0, 1);
    elementPrcsUnitSet(q, 0, 1, 480, 960);
    elementPrcsUnitSet(q, spareElem(q), 1, 240, 2400);
    return q;
  };
  CorePrcs& p = make(rig, false);
  CorePrcs& h = make(hrig, true);
  ASSERT_EQ(p.currentrate(), 48000);
  ASSERT_EQ(h.currentrate(), 48000);
  struct Row {
    const char* label;
    uint8_t playermode;
    uint8_t active;
    int16_t which;
    double want;
  };
  const Row rows[] = {
      {"slow", 0, 1, 0, 10000.0},          {"fast", 0, 1, 1, 20000.0},
      {"inactive", 0, 0, 0, 0.0},          {"other which", 0, 1, 2, 0.0},
      {"player mode slow", 1, 1, 0, 10000.0}, {"player mode fast from the spare unit", 1, 1, 1, 50000.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    CorePrcs& q = r.playermode ? h : p;
    q.program()->elems.at(0)->flag = r.active;
    EXPECT_DOUBLE_EQ(q.gulen(0, r.which), r.want);
  }
  h.program()->elems.at(static_cast<uint32_t>(spareElem(h)))->flag = 0;
  EXPECT_EQ(h.gulen(0, 1), 0.0);

  CoreKply* k = p.kernelunits()[0].player();
  ASSERT_NE(k, nullptr);
  // The instance number setting hands every unit its 16-bit player value.
  p.setbh(prcscode::i16::kInstanceNumber, 2, nullptr);
  EXPECT_TRUE(p.guflg(0, 0));
  EXPECT_FALSE(p.guflg(0, 1));
  k->setfv(1);
  EXPECT_FALSE(p.guflg(0, 0));
  EXPECT_TRUE(p.guflg(0, 1));
  EXPECT_FALSE(p.guflg(0, 2));
  k->setfv(0);
  p.setbh(prcscode::i16::kInstanceNumber, -1, nullptr);
  EXPECT_FALSE(p.guflg(0, 0));
  EXPECT_FALSE(p.guflg(99, 1));
}

// plapl: every element runs on the rate values its player asks for; a
// hybrid program's last element on its fast values.
TEST(PrcsUnitSet, ElementRatesFollowThePlayers) {
  AudioRig rig;
  CorePrcs& p = unitRig(rig);
  CoreElem& e = elementPrcsUnitSet(p, 0, 1, 480, 960);
  CoreElem& h = elementPrcsUnitSet(p, spareElem(p), 1, 240, 2400);
  p.plapl();
  EXPECT_EQ(e.dimsel, 480);
  p.kernelunits()[0].player()->setfv(1);
  p.plapl();
  EXPECT_EQ(e.dimsel, 960);
  EXPECT_EQ(h.dimsel, 0);  // not hybrid: the last element is left alone
  p.program()->forcehybrid = 1;
  p.plapl();
  EXPECT_EQ(h.dimsel, 2400);
  p.program()->forcehybrid = 0;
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
      {"player mode sets the spare unit", 2000.0, 1, 0, 1, 96},
      {"player mode, fast spare player takes it", 2000.0, 1, 1, 1, 96},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    AudioRig rig;
    CorePrcs& p = unitRig(rig, r.playermode != 0);
    CoreElem& e0 = elementPrcsUnitSet(p, 0, 1, 480, 1000);
    CoreElem& h = elementPrcsUnitSet(p, spareElem(p), 1, 480, 1000);
    // The installed hybrid element runs on its fade-out table; a fresh node
    // runs none, as element 0's in the other rows, so that only the fast
    // player makes it take the new one.
    if (r.playermode) h.tree = CoreHndl<CoreNode>(leaf(*p.program()));
    CoreElem& e = r.playermode ? h : e0;
    e.flag = r.active;
    double sentinel = 0.0;
    e.fadeouttabext = &sentinel;
    e0.dimschanged = h.dimschanged = 0;
    if (r.playermode) {
      p.lckpd();
      p.plset(static_cast<int16_t>(p.kernelunits().size() - 1), 0, 1, 1, 1, 0, 1, -1, -1, -1);
      p.ulkpd();
    }
    CoreKply* k = p.kernelunits()[r.playermode ? p.kernelunits().size() - 1 : 0].player();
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
  }
}

// sulen on a unit not in use changes no length but still flushes: the
// processing rings are refilled from the bypass ring.
TEST(PrcsUnitSet, LengthSetterOutsideUnitsFlushes) {
  AudioRig rig;
  CorePrcs& p = unitRig(rig);
  CoreElem& e = elementPrcsUnitSet(p, 0, 1, 480, 960);
  for (int c = 0; c < 2; ++c)
    for (int32_t i = 0; i < p.sizing().work; ++i) p.bypassring()[static_cast<std::size_t>(c)].dbl()[i] = 0.5;
  const int32_t largest = p.sizing().largest;
  p.sulen(3, 0, 5000.0);
  EXPECT_EQ(e.iVirn2dim, 480);
  EXPECT_EQ(p.sizing().largest, largest);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      const double* d = p.workbuffers()[r][static_cast<std::size_t>(c)].dbl();
      EXPECT_EQ(d[0], 0.5);
      EXPECT_EQ(d[p.sizing().work - 1], 0.5);
    }
}

namespace {

// expectSetUp: unit u's player runs `slot` on element record e's current
// dimensions.
void expectSetUp(CorePrcs& p, int32_t u, int16_t slot, const CoreElem& e) {
  const CoreKply* k = p.kernelunits()[static_cast<std::size_t>(u)].player();
  ASSERT_NE(k, nullptr) << "unit " << u;
  EXPECT_EQ(k->slot(), slot) << "unit " << u;
  EXPECT_EQ(k->shortLen(), e.iVirn2dim) << "unit " << u;
  EXPECT_GT(k->allocated(), 0) << "unit " << u;
  if (k->table()[slot].block == -1) {
    EXPECT_EQ(k->block(), e.iVirn3blockdim) << "unit " << u;
  }
}

}  // namespace

// sulen on a unit in use: the element takes the new length, the unit's
// player is selected and prepared again on its slot with the element's new
// dimensions and kernel parameters, and the largest block, posting mode,
// internal block and sub-block follow. Unit 0's crossfade partner (the
// spare unit) follows it; in player mode unit 0's fast length is the spare
// unit's. A block the DSP buffer cannot hold leaves the unit silent.
TEST(PrcsUnitSet, LengthSetterSetsTheUnitUpAgain) {
  struct Row {
    const char* label;
    const char* keys;
    int32_t slot, block;  // unit 0's player before the change
    int16_t which;
    double us;            // new length (48000 Hz: 100 us = 4.8 samples)
    uint8_t crossfade, playermode;
    std::function<void(CorePrcs&)> before;  // further set-up before the change
    std::function<void(CorePrcs&, AudioRig&)> check;
  };
  const Row rows[] = {
      {"slow length, direct slot", "", 0, 1, 0, 10000.0, 0, 0, {},
       [](CorePrcs& p, AudioRig&) {
         const CoreElem& e = *p.program()->elems.at(0);
         EXPECT_EQ(e.iVirn2dim, 480);
         expectSetUp(p, 0, 0, e);
         EXPECT_EQ(p.sizing().largest, 1);
         EXPECT_EQ(p.sizing().internal, 1);
         EXPECT_EQ(p.sizing().subBlock, 1);
         const int16_t want[3] = {2, 5, 1};
         for (int i = 0; i < 3; ++i) EXPECT_EQ(p.kernelunits()[0].params[i], want[i]) << i;
       }},
      {"fast length, partitioned slot", "", 10, 64, 1, 20000.0, 0, 0, {},
       [](CorePrcs& p, AudioRig&) {
         const CoreElem& e = *p.program()->elems.at(0);
         EXPECT_EQ(e.iVirn3dim, 960);
         expectSetUp(p, 0, 10, e);
         EXPECT_EQ(p.sizing().largest, e.iVirn3blockdim);
         EXPECT_EQ(p.sizing().subBlock, e.iVirn3blockdim);
       }},
      {"crossfade partner follows unit 0", "", 0, 1, 0, 10000.0, 1, 0, {},
       [](CorePrcs& p, AudioRig&) {
         const CoreElem& e = *p.program()->elems.at(0);
         expectSetUp(p, 0, 0, e);
         expectSetUp(p, p.spare(), 0, e);
         // The partner plays no kernel parameters of its own.
         EXPECT_EQ(p.kernelunits()[static_cast<std::size_t>(p.spare())].params[0], -1);
       }},
      {"player mode: unit 0's fast length is the spare unit's", "", 0, 1, 1, 20000.0, 0, 1, {},
       [](CorePrcs& p, AudioRig&) {
         const CoreElem& e = *p.program()->elems.at(0);
         const CoreElem& h = *p.program()->elems.at(static_cast<uint32_t>(p.spare()));
         EXPECT_EQ(e.iVirn3dim, 240);
         EXPECT_EQ(h.iVirn3dim, 960);
         expectSetUp(p, p.spare(), 0, h);
         expectSetUp(p, 0, 0, e);
       }},
      {"threaded: whole blocks posted above the threshold",
       "<THREADS>1</THREADS><AUTOTHREAD>0</AUTOTHREAD><THREADSMINDIM>32</THREADSMINDIM>", 10, 64, 1, 20000.0, 0, 0, {},
       [](CorePrcs& p, AudioRig&) {
         ASSERT_TRUE(p.threaded());
         EXPECT_GT(p.sizing().largest, 32);
         EXPECT_EQ(p.postswhole(), 1);
         EXPECT_EQ(p.sizing().internal, p.sizing().delay);
       }},
      {"threaded: below the threshold the unit block is scheduled",
       "<THREADS>1</THREADS><AUTOTHREAD>0</AUTOTHREAD><THREADSMINDIM>4096</THREADSMINDIM>", 10, 64, 1, 20000.0, 0, 0, {},
       [](CorePrcs& p, AudioRig&) {
         ASSERT_TRUE(p.threaded());
         EXPECT_EQ(p.postswhole(), 0);
         EXPECT_EQ(p.sizing().internal, p.sizing().largest);
       }},
      {"threaded: a slot that must run on the worker posts always", "<THREADS>1</THREADS>", 0, 1, 0, 10000.0, 0, 0,
       [](CorePrcs& p) {
         // The optimisation adjustment over the unit's block of 1, below
         // THREADSMINDIM, leaves whole blocks unposted; then the unit's
         // slot is flagged to run on the worker.
         p.lckpd();
         const bool adjusted = p.optlk(0);
         p.ulkpd();
         ASSERT_TRUE(adjusted);
         ASSERT_EQ(p.postswhole(), 0);
         const_cast<CoreKslt&>(p.kernelunits()[0].player()->table()[0]).gpu = 1;
       },
       [](CorePrcs& p, AudioRig&) {
         EXPECT_EQ(p.postsall(), 1);
         EXPECT_EQ(p.postswhole(), 1);
         EXPECT_EQ(p.sizing().internal, p.sizing().delay);
       }},
      {"block above the DSP buffer: the unit plays silence", "", 10, 64, 1, 83000.0, 0, 0, [](CorePrcs& p) { p.program()->maxblockdim = 4096; },
       [](CorePrcs& p, AudioRig& rig) {
         const CoreElem& e = *p.program()->elems.at(0);
         ASSERT_GT(e.iVirn3blockdim, p.sizing().dspbf);
         EXPECT_EQ(p.kernelunits()[0].player()->allocated(), 0);
         const auto y = rig.run<double>(noise(2048, 3), {256}, true);
         for (const auto& c : y)
           for (double v : c) ASSERT_EQ(v, 0.0);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    AudioRig rig;
    CorePrcs& p = rig.open(std::string("<DSPBUFFER>512</DSPBUFFER>") + r.keys);
    // Player mode: a hybrid program installed before the kernel, and the
    // players' default slot, which the hybrid element's unit takes, set to
    // the direct one through its setting.
    if (r.playermode) {
      ASSERT_TRUE(hybridprog(p, rig.datadir));
      p.setbh(prcscode::i16::kOfreqd, 0, nullptr);
    }
    rig.kernel({1.0}, r.slot, r.block);
    if (r.playermode) {
      ASSERT_EQ(p.kernelunits()[static_cast<std::size_t>(p.spare())].player()->slot(), 0);
    }
    ASSERT_EQ(p.plmode(), r.playermode);
    CoreElem& e = sized(p, 0, 240, 240);
    e.syncbegin = 2;
    e.syncend = 5;
    e.syncaddmid = 1;
    if (r.playermode) {
      sized(p, p.spare(), 240, 240);
      p.lckpd();
      ASSERT_GT(p.plset(p.spare(), 0, 1, 240, 240, 1, 240, -1, -1, -1), 0);
      p.ulkpd();
    }
    if (r.crossfade) {
      p.program()->smooth = 0;
      p.lckpd();
      p.armxf(p.audio().actper());
      p.ulkpd();
      ASSERT_EQ(p.crossfadearmed(), 1);
    }
    if (r.before) r.before(p);
    p.sulen(0, r.which, r.us);
    r.check(p, rig);
    EXPECT_EQ(p.silentcount().load(), 0);
  }
}

// An element length set (double set 161) that leaves a unit on a slot that
// must run on the worker holds the instance to worker mode: the set itself
// leaves bool 25 as it was, and a later host block size that alone would
// pick the base block (threads on, a host block far above it) keeps the
// worker; without threads nothing forces it. A slot that runs anywhere
// leaves the host block's choice in force.
TEST(PrcsUnitSet, WorkerSlotHoldsWorkerMode) {
  struct Row {
    const char* label;
    const char* keys;
    uint8_t gpu;  // unit 0's slot must run on the worker
    bool want;    // bool 25 after the host block size change
  };
  const Row rows[] = {
      {"worker slot, threads on", "<THREADS>1</THREADS>", 1, true},
      {"worker slot, threads off", "", 1, false},
      {"slot runs anywhere, threads on", "<THREADS>1</THREADS>", 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    AudioRig rig;
    CorePrcs& p = rig.open(std::string("<DSPBUFFER>512</DSPBUFFER><AUTOTHREAD>1</AUTOTHREAD>") + r.keys, true);
    rig.kernel({1.0}, 0, 1);
    sized(p, 0, 240, 240);
    const_cast<CoreKslt&>(p.kernelunits()[0].player()->table()[0]).gpu = r.gpu;
    const bool before = p.getbb(prcscode::bln::kWorkerMode, nullptr);
    CoreCidx at{0, 0};
    p.setbd(prcscode::dbl::kElemLength, 10000.0, &at);
    ASSERT_EQ(p.program()->elems.at(0)->iVirn2dim, 480);
    EXPECT_EQ(p.getbb(prcscode::bln::kWorkerMode, nullptr), before);
    p.setbi(prcscode::int_::kHostBlock, 1 << 20, nullptr);
    EXPECT_EQ(p.getbb(prcscode::bln::kWorkerMode, nullptr), r.want);
    EXPECT_EQ(p.blocklength(), r.want ? p.sizing().dspbf : p.baseblocksize());
  }
}
