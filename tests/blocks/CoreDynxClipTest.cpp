// The dynamics engine's sampled-clipper stages: listen modes, half-wave
// selection with the per-sample hook, the meter pass, and the mid/side
// switch.
#include <gtest/gtest.h>

#include <vector>

#include "engine/blocks/CoreDynx.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/AllocGuard.h"

namespace {

// An engine with a flat 0 dB curve on -40..20 dB and the ceiling extension
// (a hard ceiling at full scale), mix 100 %, every other table neutral;
// `listen` and `ms` as texts.
struct DynxClipRig {
  CoreDynx e{CoreHndl<CorePool>(new CorePool())};
  double controls[14] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};

  explicit DynxClipRig(const char* listen = "0", const char* ms = "NULL") {
    CoreDynx::Clip c;
    for (CoreStrg& t : c.text) t = CoreStrg("NULL");
    const struct {
      int slot;
      const char* text;
    } texts[] = {{1, "1"}, {0, "0"}, {6, "0"}, {7, "100"}, {10, listen}, {26, "0"}, {25, "0"}, {27, ms}};
    for (const auto& t : texts) c.text[t.slot] = CoreStrg(t.text);
    c.ceilext = true;
    EXPECT_EQ(e.cfclp(c), 0);
    CoreVect<CoreStrg> curves(1);
    *curves.at(0) = CoreStrg("0;0;0;0");
    e.setcv(CoreStrg("-40;-20;0;20"), curves, CoreStrg("0"), CoreStrg("NULL"), CoreDynx::Scope(), 0, 0);
    e.updcl(controls, nullptr);
  }
  // clip: channel 0 through the stage, channel 1 silent.
  std::vector<double> clip(std::vector<double> v, int32_t half = 0) {
    std::vector<double> other(v.size(), 0.0);
    double* ch[2] = {v.data(), other.data()};
    e.clphalf(ch, static_cast<int32_t>(v.size()), half);
    return v;
  }
};

struct Follower {
  int calls = 0;
  static void halve(void* ctx, double* place, int32_t, double value) {
    *place = 0.5 * value;
    ++static_cast<Follower*>(ctx)->calls;
  }
};

}  // namespace

// Listen mode 2 gives the removed part; 1 and 100 the input.
TEST(CoreDynxClipStages, ListenModes) {
  struct Row {
    const char* listen;
    double out;
  };
  for (const Row& r : {Row{"2", 1.0}, Row{"1", 2.0}, Row{"100", 2.0}, Row{"0", 1.0}}) {
    DynxClipRig m(r.listen);
    EXPECT_NEAR(m.clip({2.0})[0], r.out, 1e-12) << "listen " << r.listen;
  }
}

// Samples the half-wave selector skips are neither shaped nor handed to
// the hook; the others are, without allocating.
TEST(CoreDynxClipStages, HalfWaveAndHook) {
  DynxClipRig m;
  Follower f;
  m.e.hook = &Follower::halve;
  m.e.hookctx = &f;
  std::vector<double> out = {2.0, -2.0, 0.0}, other(3, 0.0);
  double* ch[2] = {out.data(), other.data()};
  EXPECT_NO_ALLOC(m.e.clphalf(ch, 3, 1));
  EXPECT_NEAR(out[0], 0.5, 1e-12);
  EXPECT_EQ(out[1], -2.0);
  EXPECT_EQ(out[2], 0.0);
  EXPECT_EQ(f.calls, 2 + 3) << "channel 0's processed samples and the silent channel 1";
  m.e.hook = nullptr;
  out = m.clip({2.0, -2.0, 0.0}, -1);
  EXPECT_EQ(out[0], 2.0);
  EXPECT_NEAR(out[1], -1.0, 1e-12);
}

// The meter pass meters the clipping the stage would do and writes nothing.
TEST(CoreDynxClipStages, MeterPassWritesNoAudio) {
  DynxClipRig m;
  std::vector<double> a = {0.5, 4.0}, b = {-2.0, 0.1};
  double* ch[2] = {a.data(), b.data()};
  m.e.pclpz(ch, 2, 0);
  EXPECT_EQ(a[1], 4.0);
  EXPECT_NEAR(m.e.mingain, 0.25, 1e-12);
  m.e.mingain = 1.0;
  m.e.pclpz(ch, 2, -1);
  EXPECT_NEAR(m.e.mingain, 0.5, 1e-12) << "only the negative sample";
}

// A present MS key switches mid/side on; balance 0 (the middle control)
// leaves it inactive, the ends activate it.
TEST(CoreDynxClipStages, MidSideBalance) {
  DynxClipRig m("0", "-1;1");
  EXPECT_EQ(m.e.msOn, 1);
  EXPECT_EQ(m.e.msActive, 0);
  m.controls[7] = 0.0;
  m.e.updcl(m.controls, nullptr);
  EXPECT_EQ(m.e.msActive, 1);
  DynxClipRig off;
  off.controls[7] = 0.0;
  off.e.updcl(off.controls, nullptr);
  EXPECT_EQ(off.e.msOn, 0);
  EXPECT_EQ(off.e.msActive, 0);
}
