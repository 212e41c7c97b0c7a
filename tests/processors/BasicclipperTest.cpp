// The clipper processors "basicclipper", "basicclipperfir" and
// "basicclipperfirz": the curve's pass-through, ceiling, half-wave and
// channel selections, the minimum-ratio meter, the output clamp, and the
// delay of an instance against its reported latency.
#include "engine/processors/ProcClipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/processors/ProcRig.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

using BasicclipperChans = std::vector<std::vector<double>>;

// Noise on both channels with exact zeros sprinkled in, and two spare
// channels.
BasicclipperChans signal(size_t n, double amp) {
  BasicclipperChans c = {testsig::noise(n, 3, amp), testsig::noise(n, 4, amp), std::vector<double>(n), std::vector<double>(n)};
  for (size_t i = 0; i < n; i += 7) c[0][i] = c[1][i] = 0.0;
  return c;
}

// A clipper at factor 1 (the oversamplers then call the curve directly)
// with threshold t, knee k and shape values 0.
struct Clip : ProcRig {
  Clip(const char* name, double t, double k = 0.05, int32_t frames = 16) : ProcRig(name, frames, 1) {
    p(0) = t;
    p(1) = k;
  }
  BasicclipperChans through(BasicclipperChans c) {
    EXPECT_GE(init(), 0);
    run(c);
    return c;
  }
};

const char* const kNames[] = {"basicclipper", "basicclipperfir", "basicclipperfirz"};

}  // namespace

// Curve mode 0 with threshold 1 passes every sample unchanged, at any gain.
TEST(ProcClipper, ThresholdOneIsTheIdentity) {
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    Clip m(name, 1.0);
    m.c(3) = 6.0;  // input gain
    const BasicclipperChans in = signal(512, 3.0);
    BasicclipperChans c = in;
    ASSERT_GE(m.init(), 0);
    EXPECT_NO_ALLOC(m.update());
    EXPECT_NO_ALLOC(m.run(c));
    EXPECT_EQ(c[0], in[0]);
    EXPECT_EQ(c[1], in[1]);
  }
}

// With the ceiling on, the curve's output beyond C is clamped to C or folded
// back below it; a ceiling of 2 or more is off.
TEST(ProcClipper, CeilingFoldsOrClampsAtC) {
  const BasicclipperChans in = signal(1024, 1.5);
  Clip free("basicclipper", 0.5);
  free.c(4) = 10.0;  // C = 3.16: off
  const BasicclipperChans open = free.through(in);
  bool beyond = false;
  for (double ceilDb : {0.0, -6.0}) {
    const double C = std::pow(10.0, ceilDb / 20.0);
    for (int fold : {0, 1}) {
      SCOPED_TRACE(std::string(fold ? "fold" : "clamp") + " at " + std::to_string(C));
      Clip m("basicclipper", 0.5);
      m.c(4) = ceilDb;
      m.c(5) = fold;
      const BasicclipperChans out = m.through(in);
      for (int k = 0; k < 2; ++k) {
        for (size_t i = 0; i < in[0].size(); ++i) {
          const double e = open[k][i];
          double want = e;
          if (e > C) want = fold ? 2.0 * C - e : C;
          if (e < -C) want = fold ? -e - 2.0 * C : -C;
          beyond = beyond || std::fabs(e) > C;
          ASSERT_DOUBLE_EQ(out[k][i], want) << "channel " << k << " sample " << i;
        }
      }
    }
  }
  EXPECT_TRUE(beyond) << "the fixture reaches the ceiling";
}

// Half-wave selection leaves one sign unprocessed (zero is always
// processed); the channel mask leaves the other channel untouched.
TEST(ProcClipper, HalfWaveAndChannelMask) {
  struct Row {
    const char* label;
    int half, mask;
  };
  const Row rows[] = {{"both", 0, 0},          {"non-negative pass", 1, 0}, {"non-positive pass", 2, 0},
                      {"channel 0 only", 0, 1}, {"channel 1 only", 0, 2},   {"half 1 on channel 1", 1, 2},
                      {"other values", 3, 5}};
  const BasicclipperChans in = signal(1024, 1.5);
  // Every sample processed: clamped at C = 0.5.
  auto make = [](int half, int mask) {
    Clip m("basicclipperfir", 0.3);
    m.c(4) = -6.0206;
    m.c(6) = half;
    m.c(8) = mask;
    return m.through(signal(1024, 1.5));
  };
  const BasicclipperChans all = make(0, 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    const BasicclipperChans out = make(r.half, r.mask);
    for (int k = 0; k < 2; ++k) {
      for (size_t i = 0; i < in[0].size(); ++i) {
        const double x = in[k][i];
        const bool masked = (r.mask == 1 && k == 1) || (r.mask == 2 && k == 0);
        const bool half = x != 0.0 && ((r.half == 1 && x >= 0.0) || (r.half == 2 && x <= 0.0));
        ASSERT_EQ(out[k][i], masked || half ? x : all[k][i]) << "channel " << k << " sample " << i;
      }
    }
  }
}

// The meter reports the smallest output/input ratio since the last report,
// then starts again at 1; a masked channel is not tracked.
TEST(ProcClipper, MinimumRatioMeter) {
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    Clip m(name, 0.6);
    m.c(4) = -6.0206;  // clamp at 0.5
    m.c(9) = 1;
    ASSERT_GE(m.init(), 0);
    BasicclipperChans c = {std::vector<double>(64, 0.3), std::vector<double>(64, -1.0), std::vector<double>(64),
               std::vector<double>(64)};
    m.run(c);
    ASSERT_TRUE(m.meter());
    EXPECT_NEAR(m.out(0), 0.5 / 1.0, 1e-4);
    ASSERT_TRUE(m.meter());
    EXPECT_EQ(m.out(0), 1.0) << "restarted";
    c[1].assign(64, 0.0);
    m.run(c);
    ASSERT_TRUE(m.meter());
    EXPECT_EQ(m.out(0), 1.0) << "no reduction below the threshold";
  }
  Clip masked("basicclipper", 0.6);
  masked.c(4) = -6.0206;
  masked.c(8) = 2;
  masked.c(9) = 1;
  ASSERT_GE(masked.init(), 0);
  BasicclipperChans c = {std::vector<double>(64, 2.0), std::vector<double>(64, 0.1), std::vector<double>(64),
             std::vector<double>(64)};
  masked.run(c);
  EXPECT_EQ(c[0][10], 2.0);
  ASSERT_TRUE(masked.meter());
  EXPECT_EQ(masked.out(0), 1.0);
  Clip off("basicclipper", 0.6);
  ASSERT_GE(off.init(), 0);
  EXPECT_FALSE(off.meter());
}

// The clamp holds channels 0 and 1 within -1..1 after the curve.
TEST(ProcClipper, ClampAfterTheCurve) {
  for (const char* name : kNames) {
    for (int clamp : {0, 1}) {
      SCOPED_TRACE(std::string(name) + (clamp ? " clamped" : " open"));
      Clip m(name, 1.0);
      m.c(10) = clamp;
      BasicclipperChans c = {std::vector<double>(32, 3.0), std::vector<double>(32, -0.5), std::vector<double>(32, 7.0),
                 std::vector<double>(32)};
      ASSERT_GE(m.init(), 0);
      m.run(c);
      EXPECT_EQ(c[0][5], clamp ? 1.0 : 3.0);
      EXPECT_EQ(c[1][5], -0.5);
      EXPECT_EQ(c[2][5], 7.0) << "spare channels untouched";
    }
  }
}

TEST(ProcClipper, PreparationFailures) {
  for (const char* name : {"basicclipperfir", "basicclipperfirz"}) {
    SCOPED_TRACE(name);
    ProcRig m(name, 16, 2);
    m.wave({});
    EXPECT_EQ(m.init(), -1) << "no kernel for the own oversampler";
    EXPECT_EQ(m.s.priv0, nullptr);
    EXPECT_EQ(m.s.priv1, nullptr);
  }
  ProcRig big("basicclipper", 16, 64);
  EXPECT_EQ(big.init(), -1) << "a factor the outside oversampler cannot run";
  ProcRig outside("basicclipperfirz", 16, 2);
  outside.c(25) = 1;
  outside.wave({});
  EXPECT_GE(outside.init(), 0) << "the outside oversampler needs no kernel";
}

// An impulse through an instance leaves exactly at the reported latency:
// both oversamplers, fixed frames fed one sample per call, or sub-block mode
// allowed and fed pieces of 37 samples.
TEST(ClipperInstance, ImpulseLeavesAtTheReportedLatency) {
  struct Variant {
    const char* label;
    const char* name;
    int outside;
  };
  const Variant variants[] = {{"basicclipper", "basicclipper", 0},
                              {"basicclipperfir", "basicclipperfir", 0},
                              {"basicclipperfirz own", "basicclipperfirz", 0},
                              {"basicclipperfirz outside", "basicclipperfirz", 1}};
  for (const Variant& v : variants) {
    latencySweep(v.label, [&](uint8_t sub, int32_t f, int32_t frames) {
      InstanceRig h(v.name, sub, "<CONTENT></CONTENT>", f);
      h.load.consts[0] = frames;
      h.load.consts[6] = 4;  // a curve mode that passes the samples
      h.load.consts[10] = 32;  // sub-block length and the stages' block length
      h.load.consts[12] = 2;
      h.load.consts[24] = v.outside;
      const int32_t lat = h.start();
      ASSERT_TRUE(h.ins->prepared());
      if (f == 1) {
        EXPECT_EQ(lat, h.ins->stb().subblk_on ? 0 : frames - 1);
      }
      const auto io = h.impulses(sub);
      EXPECT_EQ(testsig::loudest(io.l), 300u + static_cast<size_t>(lat));
      EXPECT_EQ(testsig::loudest(io.r), 700u + static_cast<size_t>(lat));
      EXPECT_NEAR(io.l[300 + static_cast<size_t>(lat)] / 0.5, 1.0, f == 1 ? 1e-12 : 0.2);  // the band limit spreads it
    });
  }
}

// Text 1 names the shaper exactly; an empty text or an unknown name (also a
// name in other letter case) selects "basicdesoras".
TEST(ProcClipper, ShaperChosenByExactName) {
  auto run = [](const char* shaper) {
    Clip m("basicclipper", 0.2, 0.1);
    m.c(7) = 1;  // the shaper alone
    *m.s.texts.at(0) = CoreStrg(shaper);
    return m.through(signal(256, 1.5));
  };
  const BasicclipperChans base = run("basicdesoras");
  const BasicclipperChans tanh = run("tanh");
  EXPECT_NE(base[0], tanh[0]);
  for (const char* name : {"", "Tanh", "no such shaper"}) EXPECT_EQ(run(name)[0], base[0]) << "'" << name << "'";
}

// The registry's shared callbacks: the three clippers share update and
// outputs, "basicclipperfir" the limiters' oversampled process; the two
// sampled clippers share their update.
TEST(ProcClipper, DefinitionsShareCallbacks) {
  const auto a = CoreMreg::built("basicclipper"), b = CoreMreg::built("basicclipperfir"),
             z = CoreMreg::built("basicclipperfirz"), lim = CoreMreg::built("magnuslimfir");
  for (const auto* d : {b.get(), z.get()}) {
    EXPECT_EQ(d->update, a->update);
    EXPECT_EQ(d->meter, a->meter);
  }
  EXPECT_EQ(b->process, lim->process);
  EXPECT_EQ(std::string(b->aname.text()), "basicclipper");
  EXPECT_EQ(std::string(z->aname.text()), "basicclipperz");
  EXPECT_EQ(CoreMreg::built("basicsampledclipper")->update, CoreMreg::built("basicsampledclipperfirz")->update);
}
