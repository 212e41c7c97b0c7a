// A control thread moves a "basicblender" instance's parameters while the
// audio thread runs blocks through it: every coefficient the audio thread
// reads is a whole value of one of the settings. Each pan coefficient lies
// in 0..1, so even a block that mixes old and new coefficients keeps every
// output of a unit input within 2.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/processors/CoreMstb.h"
#include "engine/processors/ProcBlender.h"

TEST(ProcBlenderThreaded, ParameterUpdatesDuringProcessing) {
  CoreMstb s;
  s.msrc = CoreHndl<CoreMsrc>(new CoreMsrc());
  *s.consts.at(0) = 64;
  *s.consts.at(1) = 1;
  *s.texts.at(0) = CoreStrg("stereo pan");
  *s.texts.at(1) = CoreStrg("m gain");
  const CoreHndl<CoreMdef> def = ProcBlender::def("basicblender");
  ASSERT_EQ(def->init(&s), 0);
  std::atomic<bool> stop{false};
  std::thread control([&] {
    for (int i = 0; !stop.load(); ++i) {
      const double x = (i % 97) / 96.0;
      for (uint32_t p = 0; p < 4; ++p) *s.params.at(p) = p % 2 ? 1.0 - x : x;
      def->update(&s, def.get(), 0.5, 1);
    }
  });
  // Ones on the main pair, zeros on the side-chain pair: the mid gain of
  // silence stays silent.
  int bad = 0;
  std::vector<std::vector<double>> ch(4, std::vector<double>(64));
  for (int block = 0; block < 2000; ++block) {
    for (int c = 0; c < 4; ++c) std::fill(ch[c].begin(), ch[c].end(), c < 2 ? 1.0 : 0.0);
    double* w[6] = {ch[0].data(), ch[1].data(), ch[2].data(), ch[3].data(), nullptr, nullptr};
    def->process(&s, w, 64, def.get());
    for (int c = 0; c < 2; ++c)
      for (double v : ch[c])
        if (!(std::fabs(v) <= 2.0 + 1e-12)) ++bad;
  }
  stop = true;
  control.join();
  def->release(&s, def.get());
  EXPECT_EQ(bad, 0);
}
