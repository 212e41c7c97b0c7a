// The link worker against a real message interface: notifications and
// posted values reach the callback on the worker's own thread in arrival
// order, only for the keys it subscribed to; a post automates before it
// queues; quit drops what arrives after the last drain while a drain under
// way runs to its end; teardown (also from the worker's own callback)
// leaves every source. The worker's pause is held by the test wherever the
// order of events and pauses matters.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/editor/CoreLswr.h"
#include "engine/platform/Thread.h"
#include "engine/plugin/CorePmsg.h"
#include "engine/plugin/CorePpwr.h"
#include "tests/support/Until.h"

namespace {

// Got: one callback as the worker made it.
struct Got {
  void* context;
  int32_t kind;
  int32_t key;
  double value;
  uint32_t thread;
};

// Recorder: the callbacks' context; `inside` (optional) runs in each call.
struct Recorder {
  std::mutex m;
  std::vector<Got> got;
  std::function<void(const CoreLevt&)> inside;

  static void call(void* context, const CoreLevt& ev) {
    auto* r = static_cast<Recorder*>(context);
    if (r->inside) r->inside(ev);
    std::lock_guard<std::mutex> g(r->m);
    r->got.push_back({context, ev.kind, ev.key, ev.value, plat::threadId()});
  }
  std::vector<Got> seen() {
    std::lock_guard<std::mutex> g(m);
    return got;
  }
  std::size_t count() { return seen().size(); }
};

// Pause: the worker's sleeper, held until the test lets one pause (step) or
// every pause (release) end.
struct Pause {
  std::mutex m;
  std::condition_variable cv;
  int naps = 0;
  int allowed = 0;
  bool free = false;

  void nap() {
    std::unique_lock<std::mutex> lk(m);
    ++naps;
    cv.notify_all();
    if (!cv.wait_for(lk, std::chrono::seconds(20), [&] { return free || allowed > 0; })) {
      ADD_FAILURE() << "the worker's pause was never released";
      free = true;
    }
    if (!free) --allowed;
  }
  void step() {
    std::lock_guard<std::mutex> g(m);
    ++allowed;
    cv.notify_all();
  }
  void release() {
    std::lock_guard<std::mutex> g(m);
    free = true;
    cv.notify_all();
  }
  // napping: waits (bounded) until the worker has begun pause number n.
  bool napping(int n) {
    std::unique_lock<std::mutex> lk(m);
    return cv.wait_for(lk, std::chrono::seconds(20), [&] { return naps >= n; });
  }
};

// Rig: a recorder and a worker pausing on the rig's pause; the pause is
// released before the worker goes.
struct Rig {
  Rig() {
    CoreLswr::make(&Recorder::call, 0.02f, worker, [this](int32_t) { pause.nap(); });
  }
  ~Rig() {
    pause.release();
    worker.reset();
  }
  Recorder rec;
  Pause pause;
  std::unique_ptr<CoreLswr> worker;
};

// Source: records the host automation it is asked for, with the worker's
// queue length at that moment.
struct Source : CorePpwr {
  struct Auto {
    int32_t slot;
    float value;
    std::size_t queued;
  };
  CoreLque* watch = nullptr;
  std::vector<Auto> autos;
  void autom(int32_t slot, float value) override {
    autos.push_back({slot, value, watch != nullptr ? watch->size() : 0});
  }
};

TEST(LinkWorker, NotificationsReachTheCallbackInOrderOnTheWorkersThread) {
  CorePpwr src;  // outlives the worker subscribed to it
  Rig r;
  ASSERT_TRUE(r.pause.napping(1));
  ASSERT_EQ(lnksub(r.worker.get(), &r.rec, CoreLswr::kKindNote, &src, CorePmsg::kState), CorePpwr::kDone);
  ASSERT_EQ(lnksub(r.worker.get(), &r.rec, CoreLswr::kKindNote, &src, CorePmsg::kFlag), CorePpwr::kDone);
  // Three refreshes, a number nobody asked for, then the flag: all within
  // one pause of the worker.
  for (int i = 0; i < 3; ++i) src.notfy(CorePmsg::kState);
  src.notfy(CorePmsg::kMeters);
  src.notfy(CorePmsg::kFlag);
  EXPECT_EQ(r.rec.count(), 0u);
  r.pause.step();
  ASSERT_TRUE(until([&] { return r.rec.count() >= 4; }));
  ASSERT_TRUE(r.pause.napping(2));
  const std::vector<Got> got = r.rec.seen();
  ASSERT_EQ(got.size(), 4u) << "100104 reaches nobody";
  const int32_t keys[] = {CorePmsg::kState, CorePmsg::kState, CorePmsg::kState, CorePmsg::kFlag};
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].key, keys[i]);
    EXPECT_EQ(got[i].kind, CoreLswr::kKindNote);
    EXPECT_EQ(got[i].context, &r.rec);
    EXPECT_EQ(got[i].value, 0.0);
    EXPECT_EQ(got[i].thread, r.worker->tid());
    EXPECT_NE(got[i].thread, plat::threadId());
  }
}

TEST(LinkWorker, PostAutomatesFirstThenQueuesTheValueLinksOfItsSlot) {
  Source src;
  Rig r;
  src.watch = &r.worker->pending();
  ASSERT_TRUE(r.pause.napping(1));
  for (int32_t kind : {0, 2}) ASSERT_EQ(lnksub(r.worker.get(), &r.rec, kind, &src, 5), CorePpwr::kDone);
  ASSERT_EQ(lnksub(r.worker.get(), &r.rec, 1, &src, 6), CorePpwr::kDone);
  ASSERT_EQ(lnksub(r.worker.get(), &r.rec, CoreLswr::kKindNote, &src, 5), CorePpwr::kDone);
  // The events carry the poster's context, which the callback then gets.
  Recorder poster;
  src.lnkpost(reinterpret_cast<uintptr_t>(&poster), 5, 0.75f);
  src.lnkpost(reinterpret_cast<uintptr_t>(&poster), 5, -0.5f);
  ASSERT_EQ(src.autos.size(), 2u);
  EXPECT_EQ(src.autos[0].slot, 5);
  EXPECT_EQ(src.autos[0].value, 0.75f);
  EXPECT_EQ(src.autos[0].queued, 0u) << "automation comes before the value links";
  EXPECT_EQ(src.autos[1].queued, 2u);
  EXPECT_EQ(r.worker->pending().size(), 4u) << "kinds 0 and 2 of slot 5, twice; not slot 6, not the note";

  r.pause.step();
  ASSERT_TRUE(until([&] { return poster.count() >= 4; }));
  ASSERT_TRUE(r.pause.napping(2));
  const std::vector<Got> got = poster.seen();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(r.rec.count(), 0u);
  const double values[] = {0.75, 0.75, -0.5, -0.5};
  const int32_t kinds[] = {0, 2, 0, 2};
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].value, values[i]);
    EXPECT_EQ(got[i].kind, kinds[i]);
    EXPECT_EQ(got[i].key, 5);
    EXPECT_EQ(got[i].context, &poster);
  }
}

TEST(LinkWorker, QuitDropsWhatArrivesAfterTheDrainAndDeliversWhatIsBeingDrained) {
  CorePpwr src;  // outlives the worker subscribed to it
  Rig r;
  ASSERT_TRUE(r.pause.napping(1));
  ASSERT_EQ(lnksub(r.worker.get(), &r.rec, 0, &src, 1), CorePpwr::kDone);
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, go = false;
  r.rec.inside = [&](const CoreLevt& ev) {
    if (ev.value != 1.0) return;
    std::unique_lock<std::mutex> lk(m);
    entered = true;
    cv.notify_all();
    if (!cv.wait_for(lk, std::chrono::seconds(20), [&] { return go; })) ADD_FAILURE() << "the callback was never let go";
  };
  src.lnkpost(reinterpret_cast<uintptr_t>(&r.rec), 1, 1.0f);
  r.pause.step();
  {
    std::unique_lock<std::mutex> lk(m);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(20), [&] { return entered; }));
  }
  // Inside the drain: a second value arrives, then quit is asked for.
  src.lnkpost(reinterpret_cast<uintptr_t>(&r.rec), 1, 2.0f);
  r.worker->quit();
  {
    std::lock_guard<std::mutex> g(m);
    go = true;
    cv.notify_all();
  }
  // The drain ends with the second value; in the pause after it a third
  // arrives, and the worker, seeing quit, drops it.
  ASSERT_TRUE(r.pause.napping(2));
  src.lnkpost(reinterpret_cast<uintptr_t>(&r.rec), 1, 3.0f);
  r.pause.release();
  ASSERT_TRUE(until([&] { return r.worker->dropped() == 1; }));
  EXPECT_EQ(r.worker->pending().size(), 0u);
  const std::vector<Got> got = r.rec.seen();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].value, 1.0);
  EXPECT_EQ(got[1].value, 2.0);
}

TEST(LinkWorker, SubscriptionsAreCheckedAndLeftAtTeardown) {
  CorePpwr a, b;
  Recorder rec;
  std::unique_ptr<CoreLswr> w;
  CoreLswr::make(&Recorder::call, 0.02f, w);
  EXPECT_EQ(w->interval(), 20);
  // Kinds outside 0..3, no source or no worker are refused and register nothing.
  EXPECT_EQ(lnksub(w.get(), &rec, -1, &a, 1), CorePpwr::kRefused);
  EXPECT_EQ(lnksub(w.get(), &rec, 4, &a, 1), CorePpwr::kRefused);
  EXPECT_EQ(lnksub(w.get(), &rec, 0, nullptr, 1), CorePpwr::kRefused);
  EXPECT_EQ(lnksub(nullptr, &rec, 0, &a, 1), CorePpwr::kRefused);
  EXPECT_TRUE(a.links(false).empty());
  EXPECT_TRUE(a.links(true).empty());
  for (int32_t kind = 0; kind <= 3; ++kind) EXPECT_EQ(lnksub(w.get(), &rec, kind, &a, 7), CorePpwr::kDone);
  EXPECT_EQ(lnksub(w.get(), &rec, CoreLswr::kKindNote, &b, CorePmsg::kState), CorePpwr::kDone);
  EXPECT_EQ(a.links(false).size(), 3u);
  EXPECT_EQ(a.links(true).size(), 1u);
  EXPECT_EQ(b.links(true).size(), 1u);
  b.notfy(CorePmsg::kState);
  ASSERT_TRUE(until([&] { return rec.count() == 1; }));
  w.reset();
  EXPECT_TRUE(a.links(false).empty());
  EXPECT_TRUE(a.links(true).empty());
  EXPECT_TRUE(b.links(true).empty());
  b.notfy(CorePmsg::kState);
  a.lnkpost(0, 7, 1.0f);
  EXPECT_EQ(rec.count(), 1u);
}

TEST(LinkWorker, IntervalIsTruncatedToMillisecondsAndBounded) {
  const struct {
    float seconds;
    int32_t ms;
  } rows[] = {{0.02f, 20}, {0.0259f, 25}, {0.0f, 1}, {-5.0f, 1}, {std::nanf(""), 1},
              {std::numeric_limits<float>::infinity(), 1}, {1e9f, 60000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.seconds);
    std::unique_ptr<CoreLswr> w;
    CoreLswr::make(nullptr, row.seconds, w, [](int32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    EXPECT_EQ(w->interval(), row.ms);
  }
}

TEST(LinkWorker, CallbackDroppingItsOwnWorkerTearsItDownOffItsThread) {
  CorePpwr src;
  struct Ctx {
    std::unique_ptr<CoreLswr> worker;
    std::atomic<bool> dropped{false};
  } ctx;
  auto gone = std::make_shared<std::atomic<bool>>(false);
  // The token lives in the worker's sleeper: it goes when the worker does.
  struct Token {
    std::shared_ptr<std::atomic<bool>> flag;
    ~Token() { flag->store(true); }
  };
  auto token = std::make_shared<Token>(Token{gone});
  CoreLswr::make(
      [](void* c, const CoreLevt&) {
        auto* x = static_cast<Ctx*>(c);
        CoreLswr::drop(x->worker);
        x->dropped.store(true);
      },
      0.02f, ctx.worker, [token](int32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
  token.reset();
  ASSERT_EQ(lnksub(ctx.worker.get(), &ctx, CoreLswr::kKindNote, &src, CorePmsg::kNote), CorePpwr::kDone);
  src.notfy(CorePmsg::kNote);
  ASSERT_TRUE(until([&] { return ctx.dropped.load(); }));
  EXPECT_TRUE(src.links(true).empty()) << "left its source at once";
  EXPECT_TRUE(until([&] { return gone->load(); })) << "destroyed on another thread";
  src.notfy(CorePmsg::kNote);
}

}  // namespace
