// The panel's shared state under threads: the screen written while the
// editor's side exports it, the event queue with two producers and its
// consumer, the engine link's selection against typed calls, and the
// display's ticks against its batch thread, pending-state writes and the
// editor's glyph export; a popup menu's wired table swapped under the
// effect's lock held on another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/panel/CoreDsif.h"
#include "engine/panel/CorePopm.h"
#include "engine/panel/DsifBase.h"
#include "engine/plugin/CoreEvtq.h"
#include "engine/plugin/CorePmtb.h"
#include "engine/runtime/CoreLock.h"
#include "tests/panel/PanelRig.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/Until.h"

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

// A display over the fake engine with its batch thread running.
std::unique_ptr<CoreDsif> display(FakeEngine& f) {
  SkinArgs sa;
  DsifArgs a;
  a.engine = f.engine;
  a.queue = CoreHndl<CoreEvtq>(new CoreEvtq());
  a.skin = CoreHndl<CoreSkin>(new CoreSkin(sa));
  return std::make_unique<CoreDsif>(a);
}

// waitfor: true once `ok` holds (at most two seconds).
template <class F>
bool waitfor(F ok) {
  for (int i = 0; i < 400 && !ok(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return ok();
}

TEST(DsifThreaded, DestructionDoesNotWaitForAnEngineThatNeverFinishes) {
  FakeEngine f(1);
  f.answer(FakeOp::getbb, 147, {1});
  f.answer(FakeOp::getbb, 148, {1});
  f.answer(FakeOp::getbb, 226, {0});
  auto d = display(f);
  d->update(true, false);
  d->setpend(CoreDsif::dsBTCH);
  d->update(true, false);
  // The batch thread starts polling after its quiet time, and never ends.
  ASSERT_TRUE(waitfor([&] { return f.count(FakeOp::getbb, 226) > 0; }));
  const auto t0 = std::chrono::steady_clock::now();
  d.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

TEST(DsifThreaded, DisplaysMadeAndDestroyedWithTheirBatchThreadsPolling) {
  FakeEngine f(1);
  f.answer(FakeOp::getbb, 147, {1});
  f.answer(FakeOp::getbb, 148, {1});
  f.answer(FakeOp::getbb, 226, {0});
  for (int round = 0; round < 4; ++round) {
    std::vector<std::unique_ptr<CoreDsif>> ds;
    for (int i = 0; i < 10; ++i) {
      ds.push_back(display(f));
      ds.back()->update(true, false);
      ds.back()->setpend(i < 3 ? CoreDsif::dsBTCH : CoreDsif::dsMAST);
      ds.back()->update(true, false);
    }
    f.clear();
    // Three of them poll the engine, the others wait for a batch state.
    ASSERT_TRUE(waitfor([&] { return f.count(FakeOp::getbb, 226) >= 3; }));
    ds.clear();
  }
}

TEST(DsifThreaded, TicksAgainstTheBatchThreadStateWritesAndExports) {
  FakeEngine f(1);
  f.answer(FakeOp::getbb, 147, {1});
  f.answer(FakeOp::getbb, 148, {1});
  f.answer(FakeOp::getbb, 226, {0, 0, 1});
  f.text(226, "line");
  f.text(224, "PROG");
  auto d = display(f);
  CoreDgrd g;
  d->mkgrd(g);
  std::atomic<bool> stop{false};
  std::thread host([&] {
    // The host's state loads write the pending state under the update lock.
    for (int i = 0; !stop.load(); ++i) {
      {
        CoreLock l(d->lock());
        d->scrst();
      }
      d->setpend(i % 2 == 0 ? CoreDsif::dsBTCH : CoreDsif::dsMAST);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread editor([&] {
    while (!stop.load()) d->mtrdt(g);
  });
  for (int i = 0; i < 300; ++i) {
    d->update(i % 2 == 0, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop.store(true);
  host.join();
  editor.join();
  // Every state written was latched whole by a tick.
  const int32_t s = d->state();
  EXPECT_TRUE(s == CoreDsif::dsBTCH || s == CoreDsif::dsMAST || s == CoreDsif::dsPROG) << s;
}

TEST(DsifThreaded, AThrowingBatchPollLeadsToTheErrorStateAndTheThreadGoesOn) {
  FakeEngine f(1);
  f.answer(FakeOp::getbb, 147, {1});
  f.answer(FakeOp::getbb, 148, {1});
  f.text(224, "PROG");
  std::atomic<bool> throwing{true};
  f.script([&](const FakeCall& c, double& v, std::string&) {
    if (c.op != FakeOp::getbb || c.code != 226) return false;
    if (throwing.load()) throw std::runtime_error("the engine failed");
    v = 1;
    return true;
  });
  auto d = display(f);
  d->update(true, false);
  d->setpend(CoreDsif::dsBTCH2);
  d->update(true, false);
  ASSERT_TRUE(waitfor([&] { return d->pending() == CoreDsif::dsERRR; }));
  d->update(true, false);
  EXPECT_EQ(d->state(), CoreDsif::dsERRR);
  // The thread survived: the next batch runs to its end.
  throwing.store(false);
  d->setpend(CoreDsif::dsBTCH2);
  d->update(true, false);
  EXPECT_TRUE(waitfor([&] { return d->pending() == CoreDsif::dsPROG2; }));
  d.reset();
  f.script(nullptr);
}

// The editor copies a menu's rows under the effect's lock while the display
// rebuilds them: every copy sees a whole table.
TEST(DsifThreaded, MenuRowsCopiedWhileTheTableIsRebuilt) {
  CorePmtb table;
  CoreSema lock;
  CorePopm m;
  m.wire(&table, &lock);
  CoreXmln* a = m.add(nullptr, CoreStrg("a"));
  for (int i = 0; i < 20; ++i) m.add(a, CoreStrg("entry"));
  std::atomic<bool> stop{false};
  std::thread editor([&] {
    std::vector<CorePopi> copy;
    while (!stop.load()) {
      CoreLock g(lock);
      copy.assign(table.items, table.items + table.count);
      if (!copy.empty()) {
        ASSERT_STREQ(copy.front().text, "T");
        ASSERT_STREQ(copy.back().text, "S");
      }
    }
  });
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(m.table(CoreStrg("T"), CoreStrg("S")), 23);
  stop.store(true);
  editor.join();
}

}  // namespace

namespace {

// PqRig: a display whose ticks a controller thread runs pass by pass (the
// queued request posted first, then the tick) until it is stopped.
struct PqRig {
  FakeEngine f{1};
  std::unique_ptr<CoreDsif> d;
  std::atomic<bool> stop{false};
  std::atomic<int> passes{0};
  std::thread ctrl;

  PqRig() {
    d = paneldsif(f.engine, panelskin());
  }
  void run() {
    ctrl = std::thread([this] {
      while (!stop.load()) {
        (void)d->drainq();
        d->update(false, false);
        passes.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~PqRig() {
    stop.store(true);
    if (ctrl.joinable()) ctrl.join();
  }
  // read: the NEWPROGRAM values posted so far.
  std::vector<std::string> read() {
    std::vector<std::string> out;
    std::string key;
    for (const FakeCall& c : f.log()) {
      if (c.op == FakeOp::setbs && c.code == 223) key = c.text;
      if (c.op == FakeOp::setbs && c.code == 224 && key == "NEWPROGRAM") out.push_back(c.text);
    }
    return out;
  }
};

// returns: runs fn on a thread of its own; true when it returned within 5 s.
template <class F>
bool returns(F fn) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    fn();
    done.store(true);
  });
  const bool ok = until([&] { return done.load(); });
  t.join();
  return ok;
}

}  // namespace

TEST(DsifThreaded, ARequestDuringABatchReturnsAtOnceAndIsPostedAfterIt) {
  PqRig r;
  // The batch is running: the batch state holds until the test ends it.
  r.d->setpend(CoreDsif::dsBTCH);
  r.run();
  ASSERT_TRUE(until([&] { return r.d->state() == CoreDsif::dsBTCH; }));
  EXPECT_TRUE(returns([&] { r.d->nxtst(31, 2); }));
  EXPECT_TRUE(returns([&] { r.d->dynrl(CoreStrg("DYNAMICRELOAD")); }));
  const int before = r.passes.load();
  ASSERT_TRUE(until([&] { return r.passes.load() > before + 3; }));
  EXPECT_TRUE(r.read().empty()) << "nothing is posted during the batch";
  // The batch ends (as the batch thread ends it): the first pass after it
  // posts the program read.
  r.d->setpend(CoreDsif::dsPROG);
  ASSERT_TRUE(until([&] { return !r.read().empty(); }));
  EXPECT_EQ(r.read(), (std::vector<std::string>{"31"}));
  // Its batch state comes and goes; the reload follows.
  ASSERT_TRUE(until([&] { return r.d->state() == CoreDsif::dsBTCH; }));
  r.d->setpend(CoreDsif::dsPROG);
  EXPECT_TRUE(until([&] { return r.f.count(FakeOp::setbv, 225) == 2; }));
  EXPECT_TRUE(r.d->postq().empty());
}

TEST(DsifThreaded, ASlotLoadInTheSamePassAsATickThatEnteredABatchCompletes) {
  PqRig r;
  // A controller pass: the tick enters a batch, then the chunk slot step
  // of the same pass loads a program row and a reload on the same thread.
  r.d->setpend(CoreDsif::dsACTN);
  r.d->update(false, false);
  r.d->update(false, false);
  ASSERT_EQ(r.d->state(), CoreDsif::dsBTCH);
  r.d->progshown = true;
  EXPECT_TRUE(returns([&] {
    EXPECT_TRUE(r.d->ldslt(CoreStrg("12 - Name"), 0));
    r.d->dynrl(CoreStrg("DELAYEDCHUNK"));
  }));
  EXPECT_EQ(r.f.count(FakeOp::setbv, 225), 0);
  r.d->setpend(CoreDsif::dsPROG);
  r.run();
  ASSERT_TRUE(until([&] { return !r.read().empty(); }));
  EXPECT_EQ(r.read(), (std::vector<std::string>{"12"}));
}

TEST(DsifThreaded, AudioThreadRequestsAgainstTheControllersPasses) {
  PqRig r;
  r.run();
  // Requests from an audio thread and a host thread while the controller
  // passes post them; each batch is ended by this thread as it comes.
  std::thread audio([&] {
    for (int i = 0; i < 200; ++i) r.d->nxtsq(i, 0);
  });
  std::thread host([&] {
    for (int i = 0; i < 50; ++i) r.d->nxtst(1000 + i, 1);
  });
  std::atomic<bool> done{false};
  std::thread ender([&] {
    while (!done.load()) {
      if (r.d->state() == CoreDsif::dsBTCH) r.d->setpend(CoreDsif::dsPROG);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  audio.join();
  host.join();
  const bool drained = until([&] { return r.d->postq().empty(); });
  done.store(true);
  ender.join();
  ASSERT_TRUE(drained);
  // The queue keeps at most its entries: requests beyond them replaced the
  // last queued one, none was posted twice.
  const auto got = r.read();
  EXPECT_GE(got.size(), 1u);
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size());
}

TEST(CorePopmTable, WiredTableIsSwappedUnderTheEffectsLock) {
  CorePmtb t;
  CoreSema lock;
  CorePopm m;
  m.wire(&t, &lock);
  m.add(nullptr, CoreStrg("one"));
  // Held by the effect's copy: the rebuild waits for it.
  lock.acqre();
  std::atomic<bool> done{false};
  std::thread th([&] {
    m.table(CoreStrg("T"), CoreStrg("S"));
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(done.load());
  EXPECT_EQ(t.count, 0);
  lock.relse();
  ASSERT_TRUE(until([&] { return done.load(); })) << "the rebuild ends once the lock is free";
  th.join();
  ASSERT_EQ(t.count, 3);
  EXPECT_STREQ(t.items[1].text, "one");
  m.wire(nullptr, nullptr);
  m.table(CoreStrg("T"), CoreStrg("S"));
  EXPECT_EQ(t.count, 3);
}
