// Element and level settings racing the audio path: the fast fade-out
// setter, the EVF level step, the element view and the element reads hold
// both instance locks where they change what a block reads, so the blocks
// stay whole (none silenced, the output the program's).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "engine/core/PrcsCodes.h"
#include "tests/core/AudioRig.h"
#include "tests/core/InstallRig.h"
#include "tests/core/PrcsHooks.h"
#include "tests/support/Until.h"

TEST(PrcsElemThreaded, ElementSettingsRacingAudio) {
  namespace dc = prcscode::dbl;
  namespace bc = prcscode::bln;
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER>", true);  // booted: the settings are answered
  // A gain-only program (its gain pad at 0 dB) of two elements of 1024
  // samples, both in use (the master HDIM): the loader enables the element
  // view.
  p.setbh(prcscode::i16::kHdim, 2, nullptr);
  ASSERT_TRUE(viewprog(p, rig.datadir, 2, 1024, "<A1><GAIN>0</GAIN></A1>"));
  ASSERT_EQ(p.unitsinuse(), 2);
  ASSERT_EQ(p.sizing().largest, 1);
  PrcsHooks::audiowait(p, 20000);
  // Element 1 in use with its kernel tree, its fast kernel long enough for
  // both fade-outs the setter writes (48 and 96 samples) past its head, its
  // own fade-out shorter.
  CoreElem& e = *p.program()->elems.at(1);
  ASSERT_EQ(e.flag, 1);
  ASSERT_TRUE(e.tree.valid());
  ASSERT_GT(e.iVirn3dim - std::max(e.iVtoffset, e.iVtfadein), 96);
  ASSERT_LT(e.iVtfadeoutext, 48);

  std::atomic<bool> stop{false};
  std::atomic<int64_t> rounds{0};
  std::thread setter([&] {
    CoreCidx elem{1, 1}, level{0, 2}, view{1, 0}, none{-1, 0};
    double us = 1000.0;
    while (!stop.load()) {
      p.setbd(dc::kElemFade, us, &elem);
      us = us == 1000.0 ? 2000.0 : 1000.0;
      (void)p.getbd(dc::kElemFade, &elem);
      (void)p.getbd(dc::kLevel, &level);
      (void)p.getbb(bc::kElementView, &view);
      (void)p.getbb(bc::kElementView, &none);
      ++rounds;
    }
  });
  const auto x = noise(48000, 5);
  const auto y = rig.run<double>(x, {64, 512, 37}, true);
  // The setter has run at least once before it stops, however the threads
  // were scheduled.
  EXPECT_TRUE(spinUntil([&] { return rounds.load() > 0; })) << "the setter never ran";
  stop = true;
  setter.join();
  EXPECT_EQ(p.silentcount().load(), 0);
  EXPECT_LT(naive::relerr(y[0], x, p.sizing().compensation), 1e-12);
  EXPECT_GE(p.program()->elems.at(1)->iVtfadeoutext, 48);
}
