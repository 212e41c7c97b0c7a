// The panel's shared state under threads: the screen written while the
// editor's side exports it, the event queue with two producers and its
// consumer, and the engine link's selection against typed calls.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "engine/panel/DsifBase.h"
#include "engine/plugin/CoreEvtq.h"
#include "tests/panel/PanelRig.h"
#include "tests/support/FakeEngine.h"

namespace {

TEST(PanelThreaded, ExportWhileTheScreenIsWritten) {
  TestClock clock;
  auto s = screen(clock, 58, 14, 3);
  DsifBase d(CoreHndl<CoreEnln>(), s, nullptr);
  CoreDgrd g;
  d.mkgrd(g);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const char* texts[2] = {"ABCDEFGHIJ", "klmnopqrst"};
    for (int i = 0; !stop.load(); ++i) {
      s->prtat(texts[i % 2], static_cast<int16_t>(i % 40), static_cast<int16_t>(i % 17), 0, 0, false);
      if (i % 50 == 0) s->puttx("scrolling text");
    }
  });
  // Every area-0 value is that of a written character or of a blank.
  std::set<double> allowed = {-1.0};
  const CoreTxta& t = s->txta(0);
  for (const char* c = "ABCDEFGHIJklmnopqrstscrolingxe "; *c != 0; ++c)
    allowed.insert(t.glyph(static_cast<uint8_t>(*c)) * t.step() + t.step() * 0.5);
  for (int k = 0; k < 1000; ++k) {
    d.mtrdt(g);
    for (int32_t i = 0; i < g.first[1][0]; ++i)
      ASSERT_EQ(allowed.count(g.values[static_cast<std::size_t>(i)]), 1u) << g.values[static_cast<std::size_t>(i)];
  }
  stop = true;
  writer.join();
}

TEST(PanelThreaded, QueueWithTwoProducersAndItsConsumer) {
  CoreEvtq q;
  constexpr int kEach = 5000;
  std::atomic<int> done{0};
  auto produce = [&](int16_t kind) {
    for (int i = 0; i < kEach; ++i) {
      EvtqRec r;
      r.kind = kind;
      r.sub = i;
      q.push(r);
    }
    done.fetch_add(1);
  };
  std::thread a(produce, int16_t{1}), b(produce, int16_t{2});
  int32_t last[3] = {-1, -1, -1};
  int taken = 0;
  bool ordered = true;
  for (;;) {
    const bool finished = done.load() == 2;
    EvtqRec r;
    bool any = false;
    for (int16_t kind : {int16_t{1}, int16_t{2}}) {
      while (q.take(kind, r, false, -1)) {
        any = true;
        ++taken;
        if (r.sub <= last[kind]) ordered = false;
        last[kind] = r.sub;
      }
    }
    if (finished && !any) break;
  }
  a.join();
  b.join();
  EXPECT_TRUE(ordered) << "each producer's records come out in its order";
  EXPECT_EQ(taken + q.dropped(), 2 * kEach) << "every record taken or counted as dropped";
  EXPECT_EQ(q.count(), 0);
}

TEST(PanelThreaded, LinkSelectionAgainstTypedCalls) {
  FakeEngine f(4);
  CoreEnln link(f.engine, true);
  std::atomic<bool> stop{false};
  std::thread selector([&] {
    for (int i = 0; !stop.load(); ++i) link.setbh(305, static_cast<int16_t>(i % 6), nullptr);
  });
  for (int i = 0; i < 2000; ++i) {
    link.setbi(17, i, nullptr);
    const int16_t s = link.getbh(305, nullptr);
    ASSERT_GE(s, 0);
    ASSERT_LE(s, 3);
  }
  stop = true;
  selector.join();
  for (const FakeCall& c : f.calls(FakeOp::setbi, 17)) {
    ASSERT_GE(c.inst, 0);
    ASSERT_LE(c.inst, 3);
  }
  EXPECT_EQ(f.calls(FakeOp::setbi, 17).size(), 2000u);
}

}  // namespace
