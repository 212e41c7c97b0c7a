// Element and level settings racing the audio path: the fast fade-out
// setter, the EVF level step, the element view and the element reads hold
// both instance locks where they change what a block reads, so the blocks
// stay whole (none silenced, the output the program's).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/core/PrcsCodes.h"
#include "tests/core/AudioRig.h"
#include "tests/core/PrcsHooks.h"
#include "tests/program/NodeKit.h"
#include "tests/support/Until.h"

TEST(PrcsElemThreaded, ElementSettingsRacingAudio) {
  namespace dc = prcscode::dbl;
  namespace bc = prcscode::bln;
  AudioRig rig;
  CorePrcs& p = rig.open("<DSPBUFFER>512</DSPBUFFER>");
  rig.gainonly(1.0, 1.0);
  PrcsHooks::audiowait(p, 20000);
  PrcsHooks::booting(p, false);
  PrcsHooks::elementview(p, true);
  // Element 1 in use with a kernel node as its tree.
  CoreElem& e = *p.program()->elems.at(1);
  e.flag = 1;
  e.iVirn3dim = 960;
  NodeSpec s;
  s.pos = {0.0};
  e.tree = CoreHndl<CoreNode>(NodeKit().make(s));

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
