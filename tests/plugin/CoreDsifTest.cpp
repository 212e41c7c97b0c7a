// The display interface in its least form: the host callback's conditions,
// no popups and no cells without a skin, popups and cells sized from the
// skin, recorded program steps and reloads; the engine
// link's selector; the event queue.
#include <gtest/gtest.h>

#include <vector>

#include "engine/plugin/CoreDsif.h"
#include "engine/plugin/CorePopm.h"
#include "tests/plugin/PctxRig.h"

namespace {

std::vector<std::pair<int64_t, int32_t>> gCalls;
bool record(int64_t ctx, int32_t event) {
  gCalls.emplace_back(ctx, event);
  return true;
}

TEST(CoreDsifCallback, ReachesTheHandleOnlyWithAContextWhileActiveOrAttached) {
  struct Case {
    const char* label;
    int64_t context;
    bool setCallback;
    bool active, attached;
    bool called;
  } cases[] = {
      {"context, active", 9, true, true, false, true},
      {"context, attached", 9, true, false, true, true},
      {"context, neither", 9, true, false, false, false},
      {"no context", 0, true, true, true, false},
      {"no callback", 9, false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    gCalls.clear();
    CapiCall cb = c.setCallback ? &record : nullptr;
    CoreDsif d(CoreHndl<CoreEngn>(), CoreHndl<CoreEvtq>(), CoreHndl<CoreTstp>(), CoreHndl<CoreSkin>(), nullptr, &cb,
               c.context, false);
    d.setactive(c.active);
    d.setattached(c.attached);
    EXPECT_EQ(d.callb(5), c.called);
    ASSERT_EQ(gCalls.size(), c.called ? 1u : 0u);
    if (c.called) {
      EXPECT_EQ(gCalls[0], std::make_pair(c.context, 5));
    }
  }
}

TEST(CoreDsifLeast, NoPopupsNoCellsAndRecordedSteps) {
  CoreDsif d(CoreHndl<CoreEngn>(), CoreHndl<CoreEvtq>(), CoreHndl<CoreTstp>(), CoreHndl<CoreSkin>(), nullptr,
             nullptr, 0, true);
  EXPECT_TRUE(d.follow());
  EXPECT_EQ(d.popn(), 0);
  int32_t count = 0;
  d.poptg(0, &count, nullptr);  // no entry: nothing happens
  CoreDgrd g;
  g.slots = 12;
  g.values.assign(12, 1.0);
  d.mkgrd(g);
  EXPECT_EQ(g.slots, 0);
  EXPECT_TRUE(g.values.empty());
  d.nxtst(5, 42);
  d.nxtst(7, 42);
  d.dynrl(CoreStrg("DYNAMICRELOAD"));
  const auto steps = d.steps();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1].value, 7);
  EXPECT_EQ(steps[1].kind, 42);
  ASSERT_EQ(d.reloads().size(), 1u);
  EXPECT_STREQ(d.reloads()[0].text(), "DYNAMICRELOAD");
  // A link without an engine answers neutrally.
  EXPECT_FALSE(d.link()->getbb(147, nullptr));
  EXPECT_EQ(d.link()->getbs(72, nullptr).size(), 0);
}

TEST(CoreDsifLeast, SkinSizedPopupsAreRefilledAndCellsCopiedWithinTheGrid) {
  SkinArgs a;
  CoreHndl<CoreSkin> skin(new CoreSkin(a));
  skin->setpopups(1);
  skin->setcells(3);
  CoreDsif d(CoreHndl<CoreEngn>(), CoreHndl<CoreEvtq>(), CoreHndl<CoreTstp>(), skin, nullptr, nullptr, 0, false);
  ASSERT_EQ(d.popn(), 1);
  CorePopm rec;
  EXPECT_FALSE(d.popfl(0, {CorePopi{}})) << "no fill target yet";
  d.poptg(0, &rec.count, &rec.items);
  struct Fill {
    const char* label;
    std::size_t n;
  };
  for (const Fill& f : {Fill{"two", 2}, Fill{"five", 5}, Fill{"none", 0}, Fill{"one", 1}}) {
    SCOPED_TRACE(f.label);
    std::vector<CorePopi> items(f.n);
    for (std::size_t i = 0; i < f.n; ++i) items[i].value = static_cast<int32_t>(i + 1);
    ASSERT_TRUE(d.popfl(0, items));  // the array before is freed (AddressSanitizer)
    ASSERT_EQ(rec.count, static_cast<int32_t>(f.n));
    if (f.n > 0) {
      EXPECT_EQ(rec.items[f.n - 1].value, static_cast<int32_t>(f.n));
    }
  }

  CoreDgrd g;
  d.mkgrd(g);
  ASSERT_EQ(g.slots, 3);
  d.putcl(1, 4.5);
  d.putcl(3, 8.0);  // past the screen: ignored
  d.mtrdt(g);
  EXPECT_EQ(g.values, (std::vector<double>{-1.0, 4.5, -1.0}));
  CoreDgrd small;
  small.slots = 2;
  small.values.assign(2, 0.0);
  d.mtrdt(small);  // a grid smaller than the screen takes what fits
  EXPECT_EQ(small.values, (std::vector<double>{-1.0, 4.5}));
}

TEST(CoreEnln, CommandsThatAddAnInstanceMoveTheSelectorToTheLast) {
  struct Case {
    const char* label;
    int32_t code;
    int16_t sel;
  } cases[] = {{"315", 315, 2}, {"352", 352, 2}, {"other command", 288, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PctxRig rig(3);
    rig.fakes[0]->i16[265] = 3;
    // A plug-in host last whose definition is refused: command 352 keeps the
    // three instances (without a host it would keep the last one only).
    rig.fakes[2]->bln[307] = true;
    CoreHndl<CorePctx> ctx = rig.context();
    CoreEnln& link = *ctx->dsif()->link();
    EXPECT_EQ(link.sel(), -1);
    link.setbv(c.code, nullptr);
    EXPECT_EQ(link.sel(), c.sel);
    // Calls carry the selector: a set reaches only the selected instance.
    link.setbi(400, 1, nullptr);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(PctxRig::callsOf(*rig.fakes[static_cast<std::size_t>(i)], "setbi", 400).size(),
                c.sel < 0 || c.sel == i ? 1u : 0u)
          << "instance " << i;
  }
}

TEST(CoreEvtq, KeepsRecordsInOrderUntilTaken) {
  CoreEvtq q;
  for (int i = 0; i < 3; ++i) {
    EvtqRec r;
    r.kind = 4;
    r.sub = i;
    r.value = i * 0.5;
    q.push(r);
  }
  EXPECT_EQ(q.count(), 3);
  const auto recs = q.drain();
  ASSERT_EQ(recs.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(recs[static_cast<std::size_t>(i)].sub, i);
  EXPECT_EQ(q.count(), 0);
}

}  // namespace
