// Program loads and the boot while the host's audio thread runs blocks and
// two other threads take the lock pair and set the program rate: every load
// completes (a watchdog catches a deadlock), no block comes out silent for
// want of a lock, and the standby path allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "engine/runtime/CoreLock.h"
#include "tests/core/LoadRig.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Until.h"

// The two programs are gain-only: their installation depends on no program
// rate, so every load of either must succeed whatever rate the other
// threads set in between.
TEST(CorePrcsLoadThreaded, LoadsWhileBlocksRun) {
  LoadRig rig;
  auto p = rig.running("<FADEINBYPASS>2000</FADEINBYPASS>");
  ASSERT_FALSE(p->failed());

  std::atomic<bool> stop{false};
  std::atomic<int64_t> blocks{0}, standby{0}, allocs{0};
  std::string first;  // the audio thread's first allocations, read after the join
  std::thread audio([&] {
    std::vector<float> in(256, 0.25f), out(256, 0.0f);
    void* ip[2] = {in.data(), in.data()};
    void* op[2] = {out.data(), out.data()};
    while (!stop.load()) {
      const bool sb = p->standbystate()->value() != 0;
      AllocGuard g(AllocGuard::Scope::Thread);
      p->prcss(BlockCtx{.in = ip, .out = op, .frames = 256});
      g.disarm();
      // Blocks that ran on the standby path from start to end.
      const bool still = sb && p->standbystate()->value() != 0;
      if (still && g.count() > 0 && allocs.fetch_add(g.count()) == 0)
        first = g.report() + " in block " + std::to_string(blocks.load());
      ++blocks;
      if (still) ++standby;
      std::this_thread::yield();
    }
  });
  std::atomic<bool> ratestop{false};
  std::thread pair([&] {
    for (int k = 0; !ratestop.load(); ++k) {
      p->lckpd();
      p->setrt(k % 2 == 0 ? 3000 : 2000);
      p->ulkpd();
      std::this_thread::yield();
    }
  });
  std::thread rate([&] {
    for (int k = 0; !ratestop.load(); ++k) {
      p->setrl(k % 2 == 0 ? 2500 : 3000);
      std::this_thread::yield();
    }
  });

  auto work = std::async(std::launch::async, [&] {
    int32_t stage = 0;
    CoreStrg text("");
    uint8_t first = 0, last = 0;
    bool ok = p->boots(true, stage, text, first, last);
    // Forty loads, and more (in pairs, at most 400) until a block has run
    // on the standby path from start to end: on a busy machine the audio
    // thread may not be scheduled inside the first forty.
    for (int k = 0; k < 40 || k % 2 != 0 || (standby.load() == 0 && k < 400); ++k)
      ok = p->loadp(k % 2, false, false, false, false) && ok;
    return ok;
  });
  if (work.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "loads did not finish: deadlock";
    std::_Exit(1);
  }
  const bool ok = work.get();
  ratestop = true;
  pair.join();
  rate.join();
  // A few blocks after the last load.
  const int64_t seen = blocks.load();
  ASSERT_TRUE(until([&] { return blocks.load() > seen + 4; }));
  stop = true;
  audio.join();

  EXPECT_TRUE(ok);
  EXPECT_EQ(p->fellbackflag(), 0);
  EXPECT_EQ(p->nextbootstage(), 12);
  EXPECT_GT(standby.load(), 0);
  EXPECT_EQ(p->silentcount().load(), 0);
  EXPECT_EQ(allocs.load(), 0) << first;
  for (CoreSema* s : {p->programfiles()->ldlock.get(), p->processinglock().get(), p->jobdonelock().get(), p->optimiselock().get()}) {
    ASSERT_TRUE(s->tryac());
    s->relse();
  }
}

// The EVF modules' scope reads (the drain, int 601, and the drained values,
// double 602) come from the editor's threads while a program load replaces
// the modules' scope rings. A read while a load runs (the program holder's
// lock held) makes one try at that lock and answers nothing; reads beside a
// thread that loads the program again and again touch no ring a load frees
// (ThreadSanitizer and AddressSanitizer run this program).
TEST(CorePrcsLoadThreaded, ScopeReadsBesideProgramLoads) {
  LoadRig rig;
  auto p = rig.load("<DSPBUFFER>256</DSPBUFFER>");
  // The follower feeds a module (an unused one is unloaded) and its scope.
  const std::string scope =
      "<EXTERNAL1><FUN>basicdcoffset</FUN><INPUTSOURCE1>EVF1</INPUTSOURCE1></EXTERNAL1>"
      "<EVF1><EXP>3</EXP><SSCOPERATE>1000</SSCOPERATE><SSCOPEDIM>64</SSCOPEDIM></EVF1>";
  rig.lib->slots[1] = mkslot("Two", "two.xml", "0", progtext("Two", scope));
  rig.write("Programs/two.xml", progtext("Two", scope));
  rig.container("Vectors/two.T2V", "two.wav", "RIFF0000");
  ASSERT_EQ(p->currentrate(), 48000);
  p->selpr(1, false, false, false, false, true);
  ASSERT_EQ(p->fellbackflag(), 0);
  ASSERT_TRUE(p->program()->getevf(0)->scope().valid());
  CoreCidx at{0, 0};
  using prcscode::int_::kScopeDrain;
  using prcscode::dbl::kScopeNext;

  CoreSema& hold = *p->programfiles()->ldlock;
  {
    CoreLock load(hold);  // as a program load holds it
    const int64_t tries = hold.misses(), polls = hold.polls();
    EXPECT_EQ(p->getbi(kScopeDrain, &at), 0);
    EXPECT_EQ(p->getbd(kScopeNext, &at), 0.0);
    EXPECT_EQ(hold.misses() - tries, 2) << "a scope read did not try the program holder's lock";
    EXPECT_EQ(hold.polls(), polls) << "a scope read waited";
  }

  // Program 0 unloads the follower and frees its ring; program 1 makes a
  // new one.
  std::atomic<bool> done{false};
  std::thread loads([&] {
    for (int k = 0; k < 60; ++k) p->selpr(k % 2, false, false, false, false, true);
    done = true;
  });
  int64_t reads = 0;
  while (!done.load()) {
    const int32_t n = p->getbi(kScopeDrain, &at);
    for (int32_t k = 0; k < n; ++k) p->getbd(kScopeNext, &at);
    ++reads;
  }
  loads.join();
  EXPECT_GT(reads, 0);
}

// The host's four-channel input setting comes on the host's thread while
// another thread loads programs and a third asks whether the input is stereo
// (as the controller's refresh does, without the instance's locks): the
// setting and a load's installation (its four-channel buffers) read and
// write it under the instance's lock pair, the query reads it on its own,
// and none of them races another (ThreadSanitizer runs this program). The
// last setting made is the one kept.
TEST(CorePrcsLoadThreaded, FourChannelSettingBesideProgramLoads) {
  using prcscode::bln::kFourChannelInput;
  using prcscode::bln::kStereoInput;
  LoadRig rig;
  // Without the legacy stereo key the query reads the setting.
  auto p = rig.running("<LEGACYSTEREOCHANNEL>0.0</LEGACYSTEREOCHANNEL>");
  ASSERT_TRUE(LoadRig::bootall(*p));
  std::atomic<bool> done{false};
  auto loads = std::async(std::launch::async, [&] {
    bool ok = true;
    for (int k = 0; k < 40; ++k) ok = p->loadp(k % 2, false, false, false, false) && ok;
    done = true;
    return ok;
  });
  auto queries = std::async(std::launch::async, [&] {
    do {
      (void)p->getbb(kStereoInput, nullptr);
    } while (!done.load());
  });
  // At least one change, however soon the loads end on a busy machine.
  int64_t sets = 0;
  do {
    p->setbb(kFourChannelInput, ++sets % 2 == 0, nullptr);
  } while (!done.load());
  EXPECT_TRUE(loads.get());
  queries.get();
  for (const bool four : {true, false}) {
    p->setbb(kFourChannelInput, four, nullptr);
    EXPECT_EQ(p->getbb(kStereoInput, nullptr), !four);
  }
}
