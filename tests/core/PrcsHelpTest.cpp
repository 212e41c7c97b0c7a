// State helpers of an engine instance: the kernel-player sharing plan, which
// kernel slots the first unit's player can run, the meter and LED refresh
// the control refresh and storing the current program as a new version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "tests/core/AudioRig.h"
#include "tests/core/InstallRig.h"
#include "tests/core/PrcsRig.h"
#include "tests/core/PrcsHooks.h"

namespace {

using PrcsHelpBench = PrcsRig;

// player: gives unit i a kernel player, made as installation makes one
// (plset under the lock pair), with the share key and divisor.
void playerPrcsHelp(CorePrcs& p, int i, int32_t key, int32_t divisor = 1) {
  p.lckpd();
  p.plset(static_cast<int16_t>(i), 0, 64, 0, 0, 0, 0, 0, 0, 0);
  p.ulkpd();
  ASSERT_TRUE(p.kernelunits()[static_cast<std::size_t>(i)].players[0].valid());
  p.kernelunits()[static_cast<std::size_t>(i)].players[0]->setsk(key, divisor);
}

struct PlanRow {
  const char* label;
  std::vector<int32_t> keys;  // one per unit 0..4; 0: the player does not share
  int32_t active;             // the program's HDIM (code 55): its active element count, all
                              // of its 4 elements (HDIMMAX) from 4 on; HDIM is 5
  bool hybrid;
  int32_t selected;           // selected element, -1 none
  int32_t unused;             // unit marked unused, -1 none
  std::vector<int16_t> roles;
};

}  // namespace

TEST(PrcsHelp, SharingPlanRoles) {
  const PlanRow rows[] = {
      {"a key no other unit has", {7, 0, 0, 0, 0}, 5, false, -1, -1, {3, 3, 3, 3, 3}},
      {"four units of one key", {5, 5, 5, 5, 0}, 5, false, -1, -1, {0, 1, 1, 2, 3}},
      {"two groups interleaved", {5, 6, 5, 6, 0}, 5, false, -1, -1, {0, 0, 2, 2, 3}},
      {"hybrid leaves unit 0 out", {5, 5, 5, 0, 0}, 5, true, -1, -1, {3, 0, 2, 3, 3}},
      {"hybrid keeps the last unit", {0, 5, 0, 0, 5}, 5, true, -1, -1, {3, 0, 3, 3, 2}},
      {"selected element leaves units 0 and HDIMMAX out", {5, 5, 0, 5, 5}, 5, false, 1, -1, {3, 0, 3, 2, 3}},
      {"selected element in a hybrid keeps HDIMMAX", {5, 5, 0, 0, 5}, 5, true, 1, -1, {3, 0, 3, 3, 2}},
      {"units past the elements in use share nothing", {5, 5, 5, 5, 5}, 2, false, -1, -1, {0, 1, 3, 3, 2}},
      {"a unit marked unused", {5, 5, 5, 0, 0}, 5, false, -1, 1, {0, 3, 2, 3, 3}},
  };
  PrcsHelpBench b;
  for (const PlanRow& r : rows) {
    SCOPED_TRACE(r.label);
    auto p = b.instance("<HDIMMAX>4</HDIMMAX><HDIM>5</HDIM>", true);
    ASSERT_EQ(p->kernelunits().size(), 5u);
    if (r.selected >= 0) {
      // The element is selected as a host selects it, for the view the
      // loader enabled for a program of four elements.
      ASSERT_TRUE(viewprog(*p, b.datadir, 4));
      CoreCidx at{r.selected, 0};
      ASSERT_TRUE(p->getbb(prcscode::bln::kElementView, &at));
    }
    for (int i = 0; i < 5; ++i) playerPrcsHelp(*p, i, r.keys[static_cast<std::size_t>(i)]);
    p->setbh(prcscode::i16::kProgramHdim, r.active, nullptr);
    p->program()->forcehybrid = r.hybrid ? 1 : 0;
    ASSERT_EQ(p->selectedelement(), r.selected);
    if (r.unused >= 0) PrcsHooks::unused(*p, r.unused);
    EXPECT_TRUE(p->plshr());
    for (int i = 0; i < 5; ++i) {
      const auto& s = p->kernelunits()[static_cast<std::size_t>(i)].share;
      EXPECT_EQ(s.role, r.roles[static_cast<std::size_t>(i)]) << "unit " << i;
      EXPECT_EQ(p->kernelunits()[static_cast<std::size_t>(i)].players[0]->shared(), s.role) << "unit " << i;
      EXPECT_EQ(s.buffer == nullptr, s.role == 3) << "unit " << i;
    }
  }
}

// A group shares one buffer of key x base block / the first unit's divisor.
TEST(PrcsHelp, SharingPlanGroupBuffer) {
  PrcsHelpBench b;
  auto p = b.instance("<HDIMMAX>4</HDIMMAX><HDIM>5</HDIM><DSPBUFFER>64</DSPBUFFER>", true);
  p->setbh(prcscode::i16::kProgramHdim, 5, nullptr);
  playerPrcsHelp(*p, 0, 0);
  playerPrcsHelp(*p, 1, 3, 2);
  playerPrcsHelp(*p, 2, 0);
  playerPrcsHelp(*p, 3, 3, 8);
  playerPrcsHelp(*p, 4, 0);
  ASSERT_TRUE(p->plshr());
  const auto& first = p->kernelunits()[1].share;
  const auto& last = p->kernelunits()[3].share;
  EXPECT_EQ(first.group, 0);
  EXPECT_EQ(last.group, 0);
  EXPECT_EQ(first.length, 96);
  EXPECT_EQ(last.length, 96);
  EXPECT_EQ(first.buffer, last.buffer);
  EXPECT_EQ(p->shareplan()[0].used, 1);
  EXPECT_EQ(p->shareplan()[1].used, 0);
  // A rebuild after the keys changed drops the group.
  p->kernelunits()[3].players[0]->setsk(0, 1);
  ASSERT_TRUE(p->plshr());
  EXPECT_EQ(p->kernelunits()[1].share.role, 3);
  EXPECT_EQ(p->kernelunits()[1].share.buffer, nullptr);
}

TEST(PrcsHelp, PlayerUsable) {
  struct Row {
    const char* label;
    const char* keys;
    bool withplayer;
    int16_t slot;
    bool expected;
  };
  const Row rows[] = {
      {"direct slot", "", true, 0, true},
      {"block slot without sample-exact need", "<ZEROLATENCY>0</ZEROLATENCY>", true, 9, true},
      {"block slot under ZEROLATENCY", "<ZEROLATENCY>1</ZEROLATENCY>", true, 9, false},
      {"slot whose test refuses", "", true, 16, false},
      {"unit 27", "", true, 27, false},
      {"negative unit", "", true, -1, false},
      {"no player", "", false, 0, false},
  };
  PrcsHelpBench b;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    auto p = b.instance(r.keys, true);
    if (r.withplayer) playerPrcsHelp(*p, 0, 0);
    EXPECT_EQ(p->plusb(r.slot), r.expected);
    EXPECT_EQ(p->getbb(157, nullptr), false);  // no call index: zero answer
  }
}

// A booting instance only takes the refresh request. The levels it
// publishes meanwhile (construction requests a refresh) read the floor:
// nothing has been measured, which is not a full-scale 0 dB.
TEST(PrcsHelp, MeterRefreshWhileBooting) {
  AudioRig rig;
  CorePrcs* p = &rig.open("");  // still booting
  for (int32_t k = 0; k < 4; ++k) {
    CoreCidx at{k, -1};
    EXPECT_DOUBLE_EQ(p->getbd(prcscode::dbl::kMeter, &at), -192.64) << "meter " << k;
  }
  PrcsHooks::meter(*p, 2, -3.0);
  // Control 1 holds an LED state a booted refresh would take (with the done
  // lock held elsewhere, the state as it stands).
  p->program()->controls[1]->state[0] = 7;
  rig.clip();
  ASSERT_EQ(p->clipstate()->value(), 1);
  p->jobdonelock()->acqre();
  EXPECT_TRUE(p->metrf());
  EXPECT_FALSE(p->metrf());
  p->jobdonelock()->relse();
  EXPECT_EQ(p->meterlevels()[2], -3.0);
  EXPECT_EQ(p->ledstates()[1], 0);
  EXPECT_EQ(p->touchshown(), 0);
}

TEST(PrcsHelp, MeterRefreshBooted) {
  AudioRig rig;
  CorePrcs* p = &rig.open("", true);
  // Silent followers read as the floor; the request is taken once.
  EXPECT_TRUE(p->metrf());
  for (double m : p->meterlevels()) EXPECT_DOUBLE_EQ(m, -192.64);
  PrcsHooks::meter(*p, 0, 1.0);
  EXPECT_FALSE(p->metrf());
  EXPECT_EQ(p->meterlevels()[0], 1.0);
  // The standby cell and the touch cell are copied.
  p->setbb(prcscode::bln::kBypassProcessing, false, nullptr);
  rig.clip();
  ASSERT_EQ(p->clipstate()->value(), 1);
  p->metrf();
  EXPECT_EQ(p->bypassshown(), 0);
  EXPECT_EQ(p->touchshown(), 1);
  // A touch older than the time-out is dropped.
  PrcsHooks::touchtime(*p, 0.5, 1.0);
  PrcsHooks::days(*p, [] { return 1.25; });
  p->metrf();
  EXPECT_EQ(p->touchshown(), 1);
  PrcsHooks::days(*p, [] { return 2.0; });
  p->metrf();
  EXPECT_EQ(p->touchshown(), 0);
  EXPECT_EQ(p->clipstate()->value(), 0);
}

// While the audio path holds the done lock (a block on the worker) the
// refresh publishes the working meters and reads the LED states the controls
// hold; while it holds the processing lock alone (a block running inline,
// with no worker) it publishes the working meters without stepping the
// followers, and a later refresh with both locks free steps them again.
TEST(PrcsHelp, MeterRefreshLockBusy) {
  // An instance that plays (gain-only), whose silent blocks ask for the
  // refreshes; without the heuristic optimisation ("0.0": the text "0" is
  // the configuration's missing value) the master followers run.
  AudioRig rig;
  CorePrcs* p = &rig.open("<DSPBUFFER>512</DSPBUFFER><HEURISTICOPTIMIZATIONTYPE>0.0</HEURISTICOPTIMIZATIONTYPE>", true);
  rig.gainonly(1.0, 1.0);
  // silence: blocks of silence run, and the audio path is done with them (a
  // block on the worker holds the done lock until it is).
  const auto silence = [&] {
    rig.run<double>(std::vector<double>(4096, 0.0), {512}, true);
    p->lckpd();
    p->ulkpd();
  };
  PrcsHooks::workmeter(*p, 1, -6.0);
  p->program()->controls[2]->state[0] = 2;
  p->jobdonelock()->acqre();
  EXPECT_TRUE(p->metrf());
  p->jobdonelock()->relse();
  EXPECT_EQ(p->meterlevels()[1], -6.0);
  EXPECT_EQ(p->ledstates()[2], 2);
  EXPECT_EQ(p->ledstates()[3], 0);

  PrcsHooks::meter(*p, 1, 0.0);
  silence();
  p->processinglock()->acqre();
  EXPECT_TRUE(p->metrf());
  p->processinglock()->relse();
  EXPECT_EQ(p->meterlevels()[1], -6.0) << "the followers were stepped while a block may run inline";
  EXPECT_EQ(p->meterworkcopy()[1], -6.0);
  silence();
  EXPECT_TRUE(p->metrf());
  EXPECT_DOUBLE_EQ(p->meterlevels()[1], -192.64);
}

TEST(PrcsHelp, ControlRefresh) {
  PrcsHelpBench b;
  {
    auto p = b.instance("", true);
    p->ctlrf();
    EXPECT_EQ(p->controlsrefreshed().load(), 1);
  }
  {
    auto p = b.instance("", false);
    p->ctlrf();
    EXPECT_EQ(p->controlsrefreshed().load(), 0);
  }
  for (int busy = 0; busy < 2; ++busy) {
    SCOPED_TRACE(busy == 0 ? "program lock busy" : "processing lock busy");
    auto p = b.instance("", true);
    CoreSema& l = busy == 0 ? *p->processinglock() : *p->jobdonelock();
    l.acqre();
    p->ctlrf();
    l.relse();
    EXPECT_EQ(p->controlsrefreshed().load(), 0);
    // Neither lock is left taken.
    EXPECT_TRUE(p->processinglock()->tryac());
    EXPECT_TRUE(p->jobdonelock()->tryac());
    p->jobdonelock()->relse();
    p->processinglock()->relse();
  }
}

// Rename of the current slot: the library's file name changes; only an
// enciphered slot's program drops its name-changed flag and takes the
// slot's vector file name. The file name comes back path-replaced.
TEST(PrcsHelp, SlotRenameAndFileName) {
  PrcsHelpBench b;
  for (int enciphered = 0; enciphered < 2; ++enciphered) {
    SCOPED_TRACE(enciphered != 0 ? "enciphered slot" : "plain slot");
    auto p = b.instance("", true);
    b.libs->enciphered = enciphered != 0 ? 2 : -1;
    p->setbi(prcscode::int_::kSlot, 2, nullptr);
    p->program()->nameset = 1;
    p->slren(CoreStrg("new.prg"));
    CoreStrg out("x");
    EXPECT_EQ(std::string(p->slfnm(out).text()), "new");
    EXPECT_EQ(std::string(out.text()), "new");
    EXPECT_EQ(p->program()->nameset, enciphered != 0 ? 0 : 1);
    EXPECT_EQ(std::string(p->program()->vectorfilename.text()), enciphered != 0 ? "vec2" : "0");
    EXPECT_EQ(p->getbb(2, nullptr), enciphered != 0);
    b.libs->slotfiles[2] = "c.prg";
  }
  // A slot past the library's table answers an empty name.
  auto p = b.instance("", true);
  p->setbi(prcscode::int_::kSlot, 99, nullptr);
  CoreStrg out("x");
  EXPECT_EQ(std::string(p->slfnm(out).text()), "");
}

// Int get 168: the library's next used slot without a category filter.
TEST(PrcsHelp, NextSlotWithoutFilter) {
  PrcsHelpBench b;
  auto p = b.instance("", true);
  CoreCidx ix{5, -1};
  EXPECT_EQ(p->getbi(168, &ix), 4);
  EXPECT_EQ(p->getbi(168, nullptr), 0);
  bool asked = false;
  for (const std::string& c : b.libs->calls) asked = asked || c.find("setsl 5 -1 none 1") != std::string::npos;
  EXPECT_TRUE(asked);
}

// Store as new version: the first unused slot after the current one, one
// pass round the library; the current slot is copied there, reread from its
// file, and the copy becomes the current slot, renamed, with the program's
// text stored into it. Slot 0, a negative current slot or a full library
// change nothing.
TEST(PrcsHelp, StoreAsNewVersion) {
  struct Row {
    const char* label;
    std::vector<int32_t> used;  // slots with a file (count: 5)
    int32_t current;
    int32_t want;               // current slot after
  };
  const Row rows[] = {
      {"next slot", {0, 1, 3}, 1, 2},
      {"skips used slots", {0, 1, 2}, 1, 3},
      {"wraps round to slot 1", {0, 2, 3, 4}, 3, 1},
      {"found slot 0 stores nothing", {1, 2, 3, 4}, 3, 3},
      {"every slot used", {0, 1, 2, 3, 4}, 2, 2},
      {"negative current slot", {0, 1}, -1, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    PrcsHelpBench b;
    b.libs->slots = 5;
    b.libs->slotfiles = {"a.prg", "b.prg", "c.prg", "d.prg", "e.prg"};
    for (int32_t s : r.used) b.libs->files[s] = "f" + std::to_string(s);
    // Soft reload: selecting the current slot records the request and
    // leaves the loaded program alone.
    auto p = b.instance("<SOFTRELOAD>1</SOFTRELOAD>", true);
    p->setbi(prcscode::int_::kSlot, r.current, nullptr);
    ASSERT_EQ(p->selpr(r.current, true, false, false, false, false), r.current);
    b.libs->calls.clear();
    EXPECT_EQ(p->slver(CoreStrg("v2.prg")), r.want);
    EXPECT_EQ(p->currentslot(), r.want);
    EXPECT_EQ(p->requestedslot(), r.want);
    std::vector<std::string> want;
    if (r.want != r.current) {
      const std::string c = std::to_string(r.current), n = std::to_string(r.want);
      want = {"lib1 copys " + c + " " + n + " 0", "lib1 reld " + c + " 1", "lib1 setfn " + n + " v2.prg",
              "lib1 settx " + n + " text"};
    }
    EXPECT_EQ(b.libs->calls, want);
  }
}
