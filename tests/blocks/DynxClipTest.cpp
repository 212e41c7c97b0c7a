// DynxClip: the clipping stage's ceiling extension, listen modes, half-wave
// selection and hook, the meter pass, and the mid/side switch.
#include "engine/blocks/DynxClip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/CorePool.h"
#include "tests/support/AllocGuard.h"

namespace {

// An engine with a flat 0 dB curve on -40..20 dB, mix 100 %, every other
// table at its neutral value; `listen` and `ms` as texts.
struct Rig {
  CoreDynx e{CoreHndl<CorePool>(new CorePool())};
  double controls[14] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};

  Rig(bool ceilext, const char* listen = "0", const char* ms = "NULL") {
    DynxClip::Config c;
    for (CoreStrg& t : c.text) t = CoreStrg("NULL");
    const struct {
      int slot;
      const char* text;
    } texts[] = {{1, "1"}, {0, "0"}, {6, "0"}, {7, "100"}, {10, listen}, {26, "0"}, {25, "0"}, {27, ms}};
    for (const auto& t : texts) c.text[t.slot] = CoreStrg(t.text);
    c.ceilext = ceilext;
    EXPECT_EQ(DynxClip::cfclp(e, c), 0);
    CoreVect<CoreStrg> curves(1);
    *curves.at(0) = CoreStrg("0;0;0;0");
    e.setcv(CoreStrg("-40;-20;0;20"), curves, CoreStrg("0"), CoreStrg("NULL"), CoreDynx::Scope(), 0, 0);
    DynxClip::prime(e);
    DynxClip::updcl(e, controls, nullptr);
  }
  std::vector<double> clip(std::vector<double> v, int32_t half = 0, DynxClip::Hook hook = nullptr, void* ctx = nullptr) {
    std::vector<double> other(v.size(), 0.0);
    double* ch[2] = {v.data(), other.data()};
    DynxClip::clphalf(e, ch, static_cast<int32_t>(v.size()), half, hook, ctx);
    return v;
  }
};

void halve(void* ctx, double* v, int32_t channel) {
  *v *= 0.5;
  ++*static_cast<int*>(ctx);
  EXPECT_GE(channel, 0);
}

}  // namespace

// The ceiling extension bends the flat curve at 0 dB with -1 dB per dB: a
// hard ceiling at full scale; without it the flat curve passes everything.
TEST(DynxClip, CeilingExtensionAtFullScale) {
  Rig ext(true), flat(false);
  EXPECT_EQ(ext.e.cur(54), 0.0);
  EXPECT_EQ(ext.e.cur(55), 0.0);
  const std::vector<double> in = {0.5, -0.5, 2.0, -4.0, 1.0};
  const std::vector<double> clipped = ext.clip(in), open = flat.clip(in);
  const double want[] = {0.5, -0.5, 1.0, -1.0, 1.0};
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_NEAR(clipped[i], want[i], 1e-12) << i;
    EXPECT_NEAR(open[i], in[i], 1e-12) << i;
  }
  EXPECT_NEAR(ext.e.mingain, 0.25, 1e-12);
}

// Listen mode 2 gives the removed part; 1 and 100 the input.
TEST(DynxClip, ListenModes) {
  struct Row {
    const char* listen;
    double out;
  };
  for (const Row& r : {Row{"2", 1.0}, Row{"1", 2.0}, Row{"100", 2.0}, Row{"0", 1.0}}) {
    Rig m(true, r.listen);
    EXPECT_NEAR(m.clip({2.0})[0], r.out, 1e-12) << "listen " << r.listen;
  }
}

// Half-wave selection and the hook: skipped samples are neither shaped nor
// handed to the hook.
TEST(DynxClip, HalfWaveAndHook) {
  Rig m(true);
  int calls = 0;
  std::vector<double> out = {2.0, -2.0, 0.0}, other(3, 0.0);
  double* ch[2] = {out.data(), other.data()};
  EXPECT_NO_ALLOC(DynxClip::clphalf(m.e, ch, 3, 1, &halve, &calls));
  EXPECT_NEAR(out[0], 0.5, 1e-12);
  EXPECT_EQ(out[1], -2.0);
  EXPECT_EQ(out[2], 0.0);
  EXPECT_EQ(calls, 2 + 3) << "channel 0's processed samples and the silent channel 1";
  out = m.clip({2.0, -2.0, 0.0}, -1);
  EXPECT_EQ(out[0], 2.0);
  EXPECT_NEAR(out[1], -1.0, 1e-12);
}

// The meter pass meters the clipping the stage would do, writes nothing.
TEST(DynxClip, MeterPassWritesNoAudio) {
  Rig m(true);
  std::vector<double> a = {0.5, 4.0}, b = {-2.0, 0.1};
  const double* ch[2] = {a.data(), b.data()};
  DynxClip::pclpz(m.e, ch, 2, 0);
  EXPECT_EQ(a[1], 4.0);
  EXPECT_NEAR(m.e.mingain, 0.25, 1e-12);
  m.e.mingain = 1.0;
  DynxClip::pclpz(m.e, ch, 2, -1);
  EXPECT_NEAR(m.e.mingain, 0.5, 1e-12) << "only the negative sample";
}

// A present MS key switches mid/side on; balance 0 (the middle control)
// leaves it inactive, the ends activate it.
TEST(DynxClip, MidSideBalance) {
  Rig m(false, "0", "-1;1");
  EXPECT_EQ(m.e.msOn, 1);
  EXPECT_EQ(m.e.msActive, 0);
  m.controls[7] = 0.0;
  DynxClip::updcl(m.e, m.controls, nullptr);
  EXPECT_EQ(m.e.msActive, 1);
  Rig off(false);
  off.controls[7] = 0.0;
  DynxClip::updcl(off.e, off.controls, nullptr);
  EXPECT_EQ(off.e.msOn, 0);
  EXPECT_EQ(off.e.msActive, 0);
}
