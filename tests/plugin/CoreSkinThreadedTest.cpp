// The bitmap registry under three kinds of users at once: adders storing
// marked data, a taker under the registry lock and a poller of the changed
// flag. Every mark is taken exactly once or is still pending at the end.
// And a skin whose document and extra file are FIFOs, read on a thread of
// its own: refused in time instead of blocking.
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
#include "engine/skin/CoreSkly.h"
#include "tests/support/TempDir.h"

namespace {

TEST(CoreSkinThreaded, EveryMarkIsTakenOnceOrStillPending) {
  constexpr int kAdders = 3;
  constexpr int kNames = 8;
  constexpr int kRounds = 400;
  CoreSkly l;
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
