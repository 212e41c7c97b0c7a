// The bitmap registry under three kinds of users at once: adders storing
// marked data, a taker under the registry lock and a poller of the changed
// flag. Every mark is taken exactly once or is still pending at the end.
// And a skin whose document and extra file are FIFOs, read on a thread of
// its own: refused in time instead of blocking. And models made and let go
// on several threads at once: those of equal inputs share one layout, and
// the last one let go frees it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/CoreLock.h"
#include "engine/skin/CoreSkin.h"
#include "engine/skin/CoreSklc.h"
#include "engine/skin/CoreSkrg.h"
#include "tests/support/TempDir.h"

namespace {

TEST(CoreSkinThreaded, EveryMarkIsTakenOnceOrStillPending) {
  constexpr int kAdders = 3;
  constexpr int kNames = 8;
  constexpr int kRounds = 400;
  CoreSkrg l;
  // Each adder has names of its own, so the last bytes stored under each
  // name are known: byte 0 the adder, bytes 1 and 2 the round.
  auto name = [](int a, int k) { return "BMP" + std::to_string(a) + "_" + std::to_string(k); };
  for (int a = 0; a < kAdders; ++a)
    for (int k = 0; k < kNames; ++k) l.addbm(CoreStrg(name(a, k).c_str()), 1, false, 0, nullptr, CoreStrg(""));
  std::atomic<int> running{kAdders};
  std::vector<std::thread> threads;
  for (int a = 0; a < kAdders; ++a) {
    threads.emplace_back([&l, &running, &name, a] {
      for (int r = 0; r < kRounds; ++r) {
        const uint8_t bytes[3] = {static_cast<uint8_t>(a), static_cast<uint8_t>(r & 255), static_cast<uint8_t>(r >> 8)};
        l.addbm(CoreStrg(name(a, r % kNames).c_str()), 1, true, 3, bytes, CoreStrg("t"));
      }
      running.fetch_sub(1);
    });
  }
  // The poller reads the changed flag as the display does, racing the rest.
  std::thread poller([&l, &running] {
    while (running.load() > 0) (void)l.bmchg();
  });
  // The taker: every take returns each changed name at most once.
  std::map<std::string, int> taken;
  std::map<std::string, int> lastround;  // round of the last bytes taken per name
  std::vector<CoreHndl<CoreSkbe>> out;
  auto take = [&] {
    {
      CoreLock g(l.reglock());
      l.takbm(out);
    }
    std::map<std::string, int> once;
    for (const auto& e : out) {
      EXPECT_EQ(++once[e->name.text()], 1) << e->name.text();
      EXPECT_TRUE(e->data.valid());
      ++taken[e->name.text()];
      const CoreVect<uint8_t>& d = *e->data;
      lastround[e->name.text()] = *d.at(1) | (*d.at(2) << 8);
    }
  };
  while (running.load() > 0) take();
  for (std::thread& t : threads) t.join();
  poller.join();
  // After the adders: what is pending shows in bmchg, one take empties it.
  const bool pending = l.bmchg();
  take();
  EXPECT_EQ(pending, !out.empty());
  EXPECT_FALSE(l.bmchg());
  take();
  EXPECT_TRUE(out.empty());
  int total = 0;
  for (const auto& [name, n] : taken) total += n;
  EXPECT_GT(total, 0);
  EXPECT_EQ(l.bmcount(), kAdders * kNames);
  // No mark was lost: every name's last store was taken.
  for (int a = 0; a < kAdders; ++a)
    for (int k = 0; k < kNames; ++k) {
      int last = k;
      while (last + kNames < kRounds) last += kNames;
      EXPECT_EQ(lastround[name(a, k)], last) << name(a, k);
    }
}

TEST(CoreSkinThreaded, ModelsMadeAndLetGoAtOnceShareByTheirInputs) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 40;
  TempDir t;
  const std::string rom =
      "<SKIN><SETUP><ITEM1><SEQUENCE>1</SEQUENCE><LED>lamp_alt.png</LED></ITEM1></SETUP></SKIN>";
  t.put("skin/ROM.XML", rom);
  const std::string path = t / "skin";
  auto make = [&path](uint8_t alt) {
    SkinArgs a;
    a.path = CoreStrg(path.c_str());
    a.flag1 = alt;
    return std::make_unique<CoreSkin>(std::move(a));
  };
  const int32_t before = CoreSklc::live();
  // All threads make a model of each ALT flag at once.
  std::vector<std::unique_ptr<CoreSkin>> plain(kThreads), raised(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      plain[static_cast<std::size_t>(i)] = make(0);
      raised[static_cast<std::size_t>(i)] = make(1);
    });
  }
  for (std::thread& th : threads) th.join();
  threads.clear();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(plain[static_cast<std::size_t>(i)]->layout().get(), plain[0]->layout().get()) << i;
    EXPECT_EQ(raised[static_cast<std::size_t>(i)]->layout().get(), raised[0]->layout().get()) << i;
  }
  EXPECT_NE(plain[0]->layout().get(), raised[0]->layout().get());
  EXPECT_EQ(CoreSklc::live(), before + 2);
  plain.clear();
  raised.clear();
  EXPECT_EQ(CoreSklc::live(), before);
  // Then every thread makes and lets go models of both flags while the
  // others do: layouts are freed and read again under the others' hands,
  // and each model's layout is the one of its own flag.
  std::atomic<int> wrong{0};
  ready.store(0);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int r = 0; r < kRounds; ++r) {
        const uint8_t alt = static_cast<uint8_t>((i + r) % 2);
        std::unique_ptr<CoreSkin> m = make(alt);
        if (m->layout()->items.at(0)->leds.at(0)->priority != alt) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(CoreSklc::live(), before);
}

TEST(CoreSkinSources, FifoNamedRomIsRefusedInTime) {
  TempDir t;
  t.dir("skin");
  ASSERT_EQ(mkfifo((t / "skin/ROM.XML").c_str(), 0600), 0);
  t.dir("extra");
  ASSERT_EQ(mkfifo((t / "extra/pipe.png").c_str(), 0600), 0);
  auto done = std::make_shared<std::promise<int32_t>>();
  std::future<int32_t> f = done->get_future();
  const std::string skin = t / "skin";
  const std::string extra = t / "extra";
  std::thread([done, skin, extra] {
    SkinArgs a;
    a.path = CoreStrg(skin.c_str());
    a.names.push_back(CoreStrg(extra.c_str()));
    CoreSkin s(std::move(a));
    done->set_value(s.elements());
  }).detach();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the model blocked on a FIFO";
  EXPECT_EQ(f.get(), 1);
}

}  // namespace
