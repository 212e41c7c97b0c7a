// The display event queue (bounded, allocation-free, taken by kind and
// sub-key), the effect's key messages reaching it, and the engine link's
// own codes on a fake engine of four instances.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/plugin/CoreEnln.h"
#include "engine/plugin/CoreEvtq.h"
#include "tests/plugin/VstRig.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/FakeEngine.h"

namespace {

// Checks three routes into the display side: records pushed straight onto a queue, records
// arriving as 48-byte key messages to the effect, and engine calls passed through a link to one of
// four fake instances. The queue tests rely on kind and sub-key together naming a record, so the
// helpers build one from that pair and flatten a drained queue into single numbers. The link tests
// read the fake engine's call log to see which instance a call reached. Draining empties the
// queue, so the steps after it start from nothing.
EvtqRec rec(int16_t kind, int32_t sub) {
  EvtqRec r;
  r.kind = kind;
  r.sub = sub;
  return r;
}

std::vector<int32_t> subs(CoreEvtq& q) {
  std::vector<int32_t> out;
  // Kind and sub-key fold into one number, so 104 is kind 1 with sub-key 4; this stays unambiguous
  // while sub-keys are below 100.
  for (const EvtqRec& r : q.drain()) out.push_back(r.kind * 100 + r.sub);
  return out;
}

TEST(CoreEvtq, TakeByKindAndSubKey) {
  CoreEvtq q;
  EvtqRec out = rec(9, 99);
  EXPECT_FALSE(q.take(1, out, true, -1));
  EXPECT_EQ(out.kind, 9) << "out untouched";
  EXPECT_EQ(out.sub, 99);

  for (const auto& [k, s] : std::vector<std::pair<int16_t, int32_t>>{{2, 1}, {3, 1}, {2, 2}, {1, 4}, {2, 3}, {1, 5}})
    q.push(rec(k, s));
  // With the third argument true, all records of kind 2 go and out holds the last of them, sub-key
  // 3. That leaves 3/1, 1/4 and 1/5.
  EXPECT_TRUE(q.take(2, out, true, -1));
  EXPECT_EQ(out.sub, 3) << "the last record removed";
  EXPECT_TRUE(q.take(1, out, false, 5));
  EXPECT_EQ(out.sub, 5);
  // No record has kind 7, so the count stays at the two left, 3/1 and 1/4.
  q.drop(7);
  EXPECT_EQ(q.count(), 2);
  q.push(rec(3, 2));
  q.drop(3);
  EXPECT_EQ(subs(q), (std::vector<int32_t>{104}));

  for (int32_t s : {1, 5, 2, 5}) q.push(rec(1, s));
  EXPECT_TRUE(q.take(1, out, false, -1));
  EXPECT_EQ(out.sub, 1) << "the oldest first";
  EXPECT_FALSE(q.take(1, out, false, 9));
  EXPECT_EQ(subs(q), (std::vector<int32_t>{105, 102, 105})) << "order kept";
}

TEST(CoreEvtq, AFullQueueDropsItsOldestWithoutAllocating) {
  CoreEvtq q;
  // The loop runs to kCapacity inclusive, one push more than fits, so record 0 is lost and the
  // drop counter reads 1.
  for (int32_t i = 0; i <= CoreEvtq::kCapacity; ++i) q.push(rec(1, i));
  EXPECT_EQ(q.count(), CoreEvtq::kCapacity);
  EXPECT_EQ(q.dropped(), 1);
  EvtqRec out;
  ASSERT_TRUE(q.take(1, out, false, -1));
  EXPECT_EQ(out.sub, 1) << "record 0 was dropped";

  AllocGuard g(AllocGuard::Scope::Thread);
  // The take above freed one slot, so the first push fills it and the other 2999 each drop a
  // record.
  for (int32_t i = 0; i < 3000; ++i) q.push(rec(static_cast<int16_t>(i % 3), i));
  q.take(1, out, true, -1);
  q.drop(2);
  // Disarmed before the checks, so that what they allocate themselves is not counted.
  g.disarm();
  EXPECT_EQ(g.count(), 0) << g.report();
  // Kinds 1 and 2 are gone; what remains is kind 0, the multiples of 3 among the last kCapacity
  // values of i.
  EXPECT_EQ(q.count(), 341);
  EXPECT_EQ(q.dropped(), 1 + 3000 - 1);
}

TEST(CoreEvtq, KeyMessagesOfTheEffectAreTakenByKindAndSubKey) {
  MiniHost host;
  FxRig rig;
  Fx fx(rig);
  CoreEvtq& q = *fx.p->pctx()->queue();
  // Whatever setting up the effect queued is thrown away, or the final count of 0 would not hold.
  q.drain();
  for (int32_t s : {7, 8}) {
    EvtqRec r = rec(1, s);
    r.value = 2.5 * s;
    uint8_t bytes[48];
    std::memcpy(bytes, &r, sizeof bytes);
    ASSERT_EQ(fx.m().setms(100100, 0, 0, bytes, 48), 0);
  }
  EvtqRec out;
  // Sub-key 8 is taken past the older 7, which stays queued; its value is 2.5 * 8 = 20.
  ASSERT_TRUE(q.take(1, out, false, 8));
  EXPECT_EQ(out.value, 20.0);
  ASSERT_TRUE(q.take(1, out, false, -1));
  EXPECT_EQ(out.sub, 7);
  EXPECT_EQ(q.count(), 0);
}

TEST(CoreEnln, InstanceSelection) {
  FakeEngine f(4);
  CoreEnln fixed(f.engine, false);
  EXPECT_EQ(fixed.getbh(305, nullptr), -1);
  fixed.setbh(305, 2, nullptr);
  EXPECT_EQ(fixed.sel(), -1) << "not selectable";

  CoreEnln link(f.engine, true);
  EXPECT_EQ(link.getbh(305, nullptr), 0);
  // Out-of-range selections are clamped to the four instances: -3 gives 0 and 9 gives 3.
  for (const auto& [v, want] : std::vector<std::pair<int16_t, int16_t>>{{2, 2}, {0, 0}, {-3, 0}, {9, 3}}) {
    link.setbh(305, v, nullptr);
    EXPECT_EQ(link.getbh(305, nullptr), want) << v;
  }
  link.setbb(443, false, nullptr);
  EXPECT_EQ(link.sel(), -1);
  EXPECT_FALSE(link.selectable());
  link.setbh(305, 2, nullptr);
  EXPECT_EQ(link.sel(), -1);
  link.setbb(443, true, nullptr);
  // Switching selection back on starts at instance 0, not at the 3 chosen before it was switched
  // off.
  EXPECT_EQ(link.sel(), 0);
  EXPECT_EQ(f.count(FakeOp::getbh, 305) + f.count(FakeOp::setbh, 305) + f.count(FakeOp::setbb, 443), 0)
      << "the link's own codes never reach an instance";

  link.setbh(305, 2, nullptr);
  link.setbi(17, 5, nullptr);
  ASSERT_EQ(f.calls(FakeOp::setbi, 17).size(), 1u);
  EXPECT_EQ(f.calls(FakeOp::setbi, 17)[0].inst, 2) << "calls go to the selected instance";
  EXPECT_EQ(std::string(engaddr(link).text()), "0");
}

TEST(CoreEnln, ReadOf226FollowsTheInstanceList) {
  {
    FakeEngine f(4);
    f.answer(FakeOp::getbb, 374, {1}, FakeEngine::kAny, FakeEngine::kAny, 3);
    f.answer(FakeOp::getbb, 375, {1}, FakeEngine::kAny, FakeEngine::kAny, 3);
    CoreEnln link(f.engine, true);
    EXPECT_FALSE(link.getbb(226, nullptr));
    // Instance 3 answers 1 to both 374 and 375, and the read of 226 answers that with a single
    // write of 0 to its setting 88.
    const auto sets = f.calls(FakeOp::setbi, 88);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].inst, 3);
    EXPECT_EQ(sets[0].value, 0.0);
    EXPECT_EQ(f.count(FakeOp::setbv, 352), 0);
    EXPECT_EQ(link.sel(), 0) << "no rebuild pending: the link stays";
  }
  {
    FakeEngine f(4);
    f.answer(FakeOp::getbb, 374, {1}, FakeEngine::kAny, FakeEngine::kAny, 3);
    // The answers come in turn, 1 and then 0, so the true result below must come from the first
    // read.
    f.answer(FakeOp::getbb, 226, {1, 0}, FakeEngine::kAny, FakeEngine::kAny, 1);
    f.answer(FakeOp::getbb, 309, {1}, FakeEngine::kAny, FakeEngine::kAny, 3);
    CoreEnln link(f.engine, true);
    link.setbh(305, 1, nullptr);
    EXPECT_TRUE(link.getbb(226, nullptr)) << "the read made before the follow-up";
    EXPECT_EQ(f.count(FakeOp::setbi, 88), 0) << "374 alone clears nothing";
    EXPECT_GE(f.count(FakeOp::setbv, 352), 1);
    EXPECT_EQ(link.sel(), f.engine->count() - 1) << "the link is on the last instance";
  }
}

TEST(CoreEnln, BroadcastReachesEveryInstanceOnce) {
  FakeEngine f(4);
  CoreEnln link(f.engine, false);
  // The link is not selectable, so the broadcast has to reach all four instances without a
  // selection.
  engbcast(link, 2);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.count(FakeOp::mtrst, 2, i), 1);
  }
  for (const FakeCall& c : f.calls(FakeOp::mtrst, 2)) EXPECT_EQ(c.value, 0.0) << "not forced";
}

}  // namespace
