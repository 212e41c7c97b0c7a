// The plug-in host's set rebuilt through the effect while the host's audio
// thread keeps processing, its user-interface thread saves state and the
// controller thread runs its passes: two requesters (the display's engine
// link and a second controller calling the engine directly) each ask for the
// rebuild several times; every request builds the set of the host's
// definition, swaps it in before the host and restores it from the host's
// inception, and the effect's state chunk then carries the whole set.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugin/StateRig.h"
#include "tests/plugin/VstRig.h"
#include "tests/support/Until.h"

namespace {

const std::string kSets =
    "<SETUP2><SETUP><A>two</A></SETUP></SETUP2><SETUP3><SETUP><A>three</A></SETUP></SETUP3>";
const std::string kHostOwn = "<SETUP><KAVROPLUGIN><NAME>Duo</NAME></KAVROPLUGIN></SETUP>";

constexpr int kRounds = 3;
constexpr int kFrames = 64;

}  // namespace

TEST(CoreTvlgRebuildThreaded, HostSetRebuiltWhileTheHostRunsAudio) {
  struct Case {
    const char* label;
    std::string inception;
    int16_t callmode;
  };
  const std::vector<Case> cases = {
      {"three set-ups, broadcast state calls",
       "<SETUP><A>one</A><MULTI>3</MULTI>" + kSets + "<META2>Set</META2></SETUP>", 0},
      {"the set captured with its host, serial state calls",
       "<SETUP><A>one</A><MULTI>4</MULTI>" + kSets + "<SETUP4>" + kHostOwn +
           "</SETUP4><KAVROPLUGIN>4</KAVROPLUGIN><META2>Set</META2></SETUP>",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MiniHost mini;
    FxRig rig(0);
    const std::string hostState = hostWith(c.inception);
    for (auto& f : keepFakes({"<SETUP><A>first</A></SETUP>", hostState})) {
      FxRig::script(*f);
      f->i16[336] = c.callmode;
      rig.fakes.push_back(f);
    }
    rig.fakes[0]->ints[478] = 9;  // chunks pass to the host unpacked
    DefRig def;
    DefRig::host(*rig.fakes[1]);
    def.own = true;
    rig.makedef = def.makedef();
    rig.defok = def.defok();
    auto host = rig.fakes[1];

    Fx fx(rig, true);
    ASSERT_FALSE(fx.p->disabled());
    ASSERT_EQ(fx.p->engine()->count(), 2);
    dispatch(fx.e, vst::effMainsChanged, 0, 1);

    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    AEffect* e = fx.e;
    std::thread audio([&] {
      std::vector<float> in(kFrames, 0.25f), out(kFrames);
      std::vector<double> din(kFrames, 0.25), dout(kFrames);
      float* fi[2] = {in.data(), in.data()};
      float* fo[2] = {out.data(), out.data()};
      double* di[2] = {din.data(), din.data()};
      double* dd[2] = {dout.data(), dout.data()};
      while (!stop.load()) {
        e->processReplacing(e, fi, fo, kFrames);
        e->processDoubleReplacing(e, di, dd, kFrames);
        e->setParameter(e, 3, 0.5f);
        (void)e->getParameter(e, 3);
        blocks.fetch_add(1);
      }
    });
    std::thread ui([&] {
      while (!stop.load()) {
        void* p = nullptr;
        dispatch(e, vst::effGetChunk, 0, 0, &p);
        char name[64];
        dispatch(e, vst::effGetParamName, 3, 0, name);
      }
    });
    // The requests, each while blocks go on.
    const auto requests = [&](const std::function<void()>& ask) {
      for (int round = 0; round < kRounds; ++round) {
        const int64_t at = blocks.load();
        if (!until([&] { return blocks.load() >= at + 5; })) return false;
        ask();
      }
      return true;
    };
    std::atomic<bool> secondDone{false};
    std::thread second([&] {
      secondDone.store(requests([&] { fx.p->engine()->setbv(352, nullptr, -1); }));
    });
    EXPECT_TRUE(requests([&] { fx.p->link()->setbv(352, nullptr); }));
    second.join();
    EXPECT_TRUE(secondDone.load());
    // Audio goes on after the last swap and reaches every new instance.
    CoreEngn& eng = *fx.p->engine();
    const int64_t after = blocks.load();
    EXPECT_TRUE(until([&] {
      if (blocks.load() < after + 20) return false;
      for (int32_t i = 0; i < eng.count(); ++i)
        if (static_cast<InstanceFake*>(eng.inst(i))->count("prcss") == 0) return false;
      return true;
    }));
    stop.store(true);
    audio.join();
    ui.join();
    EXPECT_EQ(eng.host()->faults(), 0);

    // Every request built a set; one set is in place, numbered 1 to 3, each
    // instance holding its part of the inception, the host last as 4 with its
    // own state kept, and every set replaced is released.
    ASSERT_EQ(eng.count(), 4);
    ASSERT_EQ(def.made.size(), static_cast<std::size_t>(3 * 2 * kRounds));
    const char* parts[] = {"one", "two", "three"};
    for (int32_t k = 0; k < 3; ++k) {
      SCOPED_TRACE("new instance " + std::to_string(k + 1));
      auto it = std::find_if(def.made.begin(), def.made.end(), [&](const auto& m) { return m.get() == eng.inst(k); });
      ASSERT_NE(it, def.made.end());
      EXPECT_EQ(lastnumber(**it), k + 1);
      EXPECT_EQ((*it)->state(), norm(std::string("<SETUP><A>") + parts[k] + "</A></SETUP>"));
    }
    std::size_t held = 0;
    for (const auto& m : def.made) held += m.use_count() > 1 ? 1 : 0;
    EXPECT_EQ(held, 3u);
    EXPECT_EQ(eng.inst(3), host.get());
    EXPECT_EQ(lastnumber(*host), 4);
    EXPECT_EQ(static_cast<KeepFake&>(*host).state(), hostState);
    EXPECT_EQ(fx.p->link()->sel(), 3);
    EXPECT_STREQ(eng.meta(2).text(), "Set");

    // The effect's state chunk holds the whole set: four instances, the
    // plug-in host the fourth.
    void* data = nullptr;
    const VstIntPtr n = dispatch(fx.e, vst::effGetChunk, 0, 0, &data);
    ASSERT_GT(n, 0);
    const std::string chunk(static_cast<const char*>(data), static_cast<std::size_t>(n));
    EXPECT_EQ(chunk, norm("<SETUP><A>one</A><MULTI>4</MULTI>" + kSets + "<SETUP4>" + hostState +
                          "</SETUP4><KAVROPLUGIN>4</KAVROPLUGIN><META2>Set</META2></SETUP>"));
  }
}
