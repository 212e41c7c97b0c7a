// Monitoring hold of the engine object: int get 582 raises a hold and waits
// in 10 ms steps until the crossfader holds or the limit runs out; int set
// 583 releases it. The waits go to a counting sleep, so no test sleeps.
#include <gtest/gtest.h>

#include "tests/plugin/EngFixture.h"
#include "tests/plugin/PassFake.h"

namespace {

int g_sleeps = 0;
void countSleep(int32_t ms) {
  EXPECT_EQ(ms, 10);
  ++g_sleeps;
}

}  // namespace

TEST(CoreEngbMonitor, HoldWaitsForTheLimitAndReleases) {
  auto fakes = makeFakes(1);
  fakes[0]->i16[566] = 0;         // monitoring on
  fakes[0]->i32[567] = 24000;     // fade length
  fakes[0]->ints[581] = 4;        // multiplier
  fakes[0]->i32[594] = 0;         // wait length
  g_sleeps = 0;
  EngRig rig(fakes, &countSleep);
  ASSERT_NE(rig.eng->xfade(), nullptr);

  // Idle: time = fade + wait = 24000 samples; x 4 / 48000 = 2 s = 2000 ms.
  CoreCidx rate{48000, 0};
  const int32_t ticket = rig.eng->getbi(582, &rate, -1);
  EXPECT_EQ(g_sleeps, 200);
  EXPECT_TRUE(rig.eng->xfade()->holding());
  rig.eng->setbi(583, ticket + 1, nullptr, -1);  // a stale ticket changes nothing
  EXPECT_TRUE(rig.eng->xfade()->holding());
  rig.eng->setbi(583, ticket, nullptr, -1);
  EXPECT_FALSE(rig.eng->xfade()->holding());
  // 593 releases a hold as well.
  const int32_t again = rig.eng->getbi(582, &rate, -1);
  EXPECT_TRUE(rig.eng->xfade()->holding());
  rig.eng->setbi(593, again, nullptr, -1);
  EXPECT_FALSE(rig.eng->xfade()->holding());

  // A limit below one step still sleeps once.
  g_sleeps = 0;
  CoreCidx fast{2000000000, 0};
  rig.eng->getbi(582, &fast, -1);
  EXPECT_EQ(g_sleeps, 1);
}

TEST(CoreEngbMonitor, NoArgumentOrMonitoringOffAnswersAtOnce) {
  struct Case {
    const char* label;
    bool monitoring;
    bool hasix;
    int32_t index;
  };
  const Case cases[] = {
      {"no argument", true, false, 0},
      {"index 0", true, true, 0},
      {"negative index", true, true, -48000},
      {"monitoring off", false, true, 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto fakes = makeFakes(1);
    fakes[0]->i16[566] = c.monitoring ? 0 : -1;
    g_sleeps = 0;
    EngRig rig(fakes, &countSleep);
    EXPECT_EQ(rig.eng->xfade() != nullptr, c.monitoring);
    CoreCidx ix{c.index, 0};
    EXPECT_EQ(rig.eng->getbi(582, c.hasix ? &ix : nullptr, -1), 0);
    EXPECT_EQ(g_sleeps, 0);
    if (c.monitoring) {
      EXPECT_FALSE(rig.eng->xfade()->holding());
    }
  }
}

TEST(CoreEngbMonitor, ConstructionReadsTheFirstInstance) {
  auto fakes = makeFakes(1);
  fakes[0]->i16[566] = -1;
  fakes[0]->i32[608] = 2000;
  fakes[0]->bln[282] = false;
  EngRig rig(fakes);
  EXPECT_EQ(rig.eng->xfade(), nullptr);  // negative 566: no crossfader
  EXPECT_EQ(rig.host->periodus(), 2000);
  EXPECT_EQ(rig.eng->busflag(), 0);
}

namespace {

// monitored: one pass-through instance with monitoring on (fade 480 samples,
// hold factor 4, no wait) reporting a latency of `latency`.
std::shared_ptr<PassFake> monitored(int32_t latency) {
  auto f = std::make_shared<PassFake>();
  f->i16[566] = 0;
  f->i32[567] = 480;
  f->ints[581] = 4;
  f->i32[594] = 0;
  f->i32[49] = latency;
  return f;
}

}  // namespace

// A latency request takes one step of the crossfader's state machine with
// the normal-output command: idle stays idle, while a pending hold (which
// forces the dry mode) starts the wait, prepared for the new latency.
TEST(CoreEngbMonitor, LatencyRequestStepsTheCrossfader) {
  struct Case {
    const char* label;
    bool hold;
    int32_t state;
  };
  const Case cases[] = {
      {"no hold: stays idle", false, CoreLmod::kIdle},
      {"pending hold: starts the wait", true, CoreLmod::kWait},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EngRig rig({monitored(64)});
    CoreLmod* xf = rig.eng->xfade();
    ASSERT_NE(xf, nullptr);
    ASSERT_EQ(xf->state(), CoreLmod::kIdle);
    if (c.hold) xf->hldrq();
    rig.fakes[0]->i32[49] = 300;
    EXPECT_EQ(rig.host->latcy(false), 300);
    EXPECT_EQ(xf->state(), c.state);
    EXPECT_EQ(rig.host->latency(), 300);
  }
}

// After the latency grew, the block that starts a transition prepares the
// crossfader for it without allocating: the longer delay sets were built by
// the latency request, off the audio thread.
TEST(CoreEngbMonitor, TransitionAfterALongerLatencyAllocatesNothing) {
  auto f = monitored(16);
  EngRig rig({f});
  CoreLmod* xf = rig.eng->xfade();
  ASSERT_NE(xf, nullptr);
  guardedBlock(*rig.eng);  // buffers reach the block size
  f->i32[49] = 4000;
  ASSERT_EQ(rig.host->latcy(false), 4000);
  ASSERT_EQ(xf->state(), CoreLmod::kIdle);
  xf->hldrq();
  EXPECT_EQ(guardedBlock(*rig.eng), 0);
  EXPECT_EQ(xf->state(), CoreLmod::kWait);
}

// The engine makes one bus exchange of 32 slots from its pool and hands it
// to every instance it builds; its flag byte is the first instance's bool
// setting 282.
TEST(CoreEngbMonitor, InstancesShareTheBusExchange) {
  struct Case {
    const char* label;
    bool firstsync;
    uint8_t flag;
  };
  const Case cases[] = {{"setting 282 on", true, 1}, {"setting 282 off", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::pair<int32_t, CoreBusx*>> given;
    EngInit init;
    init.makebus = [&](int32_t n, const CoreHndl<CoreBusx>& bus) {
      given.emplace_back(n, bus.get());
      auto f = std::make_shared<InstanceFake>();
      nullSlots(*f);
      f->i16[566] = -1;
      f->bln[282] = c.firstsync;
      return std::shared_ptr<InstanceApi>(f);
    };
    CoreEngn eng(std::move(init));
    eng.addin();
    eng.addin();
    CoreBusx* bus = eng.bus().get();
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->count(), CoreBusx::kSlots);
    EXPECT_EQ(bus->align, c.flag);
    ASSERT_EQ(given.size(), 3u);
    for (std::size_t i = 0; i < given.size(); ++i) {
      EXPECT_EQ(given[i].first, static_cast<int32_t>(i) + 1);
      EXPECT_EQ(given[i].second, bus);
    }
  }
}
