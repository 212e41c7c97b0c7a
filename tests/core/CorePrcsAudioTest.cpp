// The audio path of an engine instance without a worker thread: programs
// installed in code through the host entry against naive references, the
// program rate, the per-block DSP's protection, the standby ring path, the
// standby crossfade and the bounded waits of the audio thread.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/core/AudioCases.h"
#include "tests/support/AllocGuard.h"

namespace {

// check: output y against the reference delayed by d; float samples carry
// their own rounding.
void check(const std::vector<std::vector<double>>& y, const std::vector<std::vector<double>>& ref, int64_t d,
           bool dbl) {
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c == 0 ? "left" : "right");
    EXPECT_LT(naive::relerr(y[static_cast<std::size_t>(c)], ref[static_cast<std::size_t>(c)], d), dbl ? 1e-9 : 1e-5);
  }
}

}  // namespace

// Every program x host block pattern x sample format x replacing or
// accumulating: the output is the reference delayed by exactly the delay
// compensation.
TEST(CorePrcsAudio, ProgramsAgainstReference) {
  const auto x = noise(9000);
  for (const ProgCase& pc : progCases()) {
    const auto ref = reference(pc.prog, x);
    for (const BlockCase& bc : blockCases())
      for (int dbl = 0; dbl < 2; ++dbl)
        for (int replacing = 0; replacing < 2; ++replacing) {
          SCOPED_TRACE(std::string(pc.label) + ", blocks " + bc.label + (dbl ? ", double" : ", float") +
                       (replacing ? ", replacing" : ", accumulating"));
          AudioRig rig;
          rig.open("<DSPBUFFER>512</DSPBUFFER>");
          install(rig, pc.prog);
          const auto y = dbl ? rig.run<double>(x, bc.sizes, replacing != 0) : rig.run<float>(x, bc.sizes, replacing != 0);
          EXPECT_EQ(rig.p->sizes.compensation, 512 + 144);
          check(y, ref, rig.p->sizes.compensation, dbl != 0);
          EXPECT_EQ(rig.p->silentblocks.load(), 0);
        }
  }
}

// Zero latency and partitioned latency: the same programs with their own
// delay compensation (none, and one host buffer plus the look-ahead).
TEST(CorePrcsAudio, LatencyModes) {
  struct Case {
    const char* label;
    const char* keys;
    int32_t compensation;
  };
  const Case cases[] = {
      {"ZEROLATENCY", "<DSPBUFFER>512</DSPBUFFER><ZEROLATENCY>1</ZEROLATENCY><HOSTBUFFER>64</HOSTBUFFER>", 0},
      {"PARTITIONEDLATENCY",
       "<DSPBUFFER>512</DSPBUFFER><PARTITIONEDLATENCY>1</PARTITIONEDLATENCY><HOSTBUFFER>64</HOSTBUFFER>", 64 + 144},
  };
  const auto x = noise(5000, 3);
  for (const Case& c : cases)
    for (Prog p : {Prog::Gain, Prog::Delay, Prog::TwoTaps})
      for (const BlockCase& bc : blockCases()) {
        SCOPED_TRACE(std::string(c.label) + ", blocks " + bc.label + ", program " + std::to_string(static_cast<int>(p)));
        AudioRig rig;
        rig.open(c.keys);
        install(rig, p);
        const auto y = rig.run<double>(x, bc.sizes, true);
        EXPECT_EQ(rig.p->sizes.compensation, c.compensation);
        check(y, reference(p, x), c.compensation, true);
      }
}

// A 480-sample unit on a small work ring: sub-blocks cross the ring end and
// stay contiguous through the mirrored tail (run under AddressSanitizer).
// The player runs sample by sample; the unit block sets the sub-blocks.
TEST(CorePrcsAudio, UnitAcrossRingEnd) {
  AudioRig rig;
  rig.open("<DSPBUFFER>512</DSPBUFFER><WORKBUFFER>2048</WORKBUFFER>");
  rig.kernel({0.5, 0.0, 0.0, -0.25}, 0, 1);
  rig.blocks(480);
  ASSERT_EQ(rig.p->sizes.work, 2048);
  ASSERT_NE(rig.p->sizes.work % 480, 0);
  const auto x = noise(20000, 5);
  const auto y = rig.run<double>(x, {64, 1000, 37}, true);
  check(y, reference(Prog::TwoTaps, x), rig.p->sizes.compensation, true);
}

// A unit block the mirrored tail cannot hold fails its preparation.
TEST(CorePrcsAudio, UnitAboveDspBufferFails) {
  AudioRig rig;
  rig.open("<DSPBUFFER>512</DSPBUFFER>");
  std::vector<double> k(8, 0.0);
  k[0] = 1.0;
  rig.kl = k;
  rig.kr = k;
  EXPECT_EQ(rig.p->plset(0, 9, 1024, 8, 1032, 0, 8, -1, -1, -1), 0);
  EXPECT_EQ(rig.p->playerfail, 1);
  EXPECT_EQ(rig.p->plset(0, 9, 512, 8, 520, 0, 8, -1, -1, -1), 512);
  EXPECT_EQ(rig.p->playerfail, 0);
}

