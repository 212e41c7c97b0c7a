// The wrappers' vendor-specific requests through the host dispatcher: every
// index of the protocol, the ignored ones, texts that do not fit, and a
// closed effect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tests/plugin/VstRig.h"

namespace {

// Sends effVendorSpecific requests through the dispatcher and checks the return value, the memory
// behind ptr and the calls the scripted instance recorded. The request number travels in index,
// its operand in value or opt. What the rig is scripted with has to be set before the effect is
// made from it. Output variables start at values no correct answer has, so an unwritten result can
// be told from a written one.
VstIntPtr vendor(AEffect* e, int32_t index, VstIntPtr value, void* ptr, float opt = 0.0f) {
  return dispatch(e, vst::effVendorSpecific, index, value, ptr, opt);
}

// Entry 1 holds 0.75 without an own name, so an answer of 0.75 would show that the name check was
// skipped. Only the fill hook is set here; call this before building the Fx.
void mapped(FxRig& rig) {
  rig.fill = [](CorePmap& m) {
    m.enable(true);
    m.fwdtab().resize(3);
    CorePmen* a = m.fwdtab().at(0);
    a->ownname = 1;
    a->name = CoreStrg("Drive");
    a->value = 0.25;
    CorePmen* b = m.fwdtab().at(1);
    b->value = 0.75;  // no own name
  };
}

TEST(CoreTvlgVendor, ParameterDefaults) {
  struct Case {
    const char* label;
    VstIntPtr slot;
    float want;
  };
  const Case cases[] = {
      {"own name gives its value", 0, 0.25f},
      {"no own name leaves -2", 1, -2.0f},
      {"slot 200 leaves -2", 200, -2.0f},
  };
  MiniHost host;
  FxRig rig;
  mapped(rig);
  Fx fx(rig);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // 9 is none of the expected answers, so the -2 cases pass only if the request writes -2
    // itself. 0.25 and -2 are exact in float, which allows the plain comparison.
    float out = 9.0f;
    EXPECT_EQ(vendor(fx.e, 4, c.slot, &out), 0);
    EXPECT_EQ(out, c.want);
  }
}

TEST(CoreTvlgVendor, LatencyIsReportedAndReturned) {
  struct Case {
    const char* label;
    int32_t setting;
    int32_t want;
  };
  const Case cases[] = {{"positive", 256, 256}, {"negative is 0", -5, 0}, {"zero", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MiniHost host;
    FxRig rig;
    Fx fx(rig);
    // The engine's reported latency follows its instances' once open.
    rig.f0().i32[49] = c.setting;
    // Both codes get the same number, so the expected latency does not depend on which one is
    // read. For -5, the buffer, initialDelay and latency() must all give 0.
    rig.f0().i32[570] = c.setting;
    int32_t out = 77;
    EXPECT_EQ(vendor(fx.e, 5, 0, &out), 0);
    EXPECT_EQ(out, c.want);
    EXPECT_EQ(fx.e->initialDelay, c.want);
    EXPECT_EQ(fx.p->latency(), c.want);
  }
}

// TempoProbe: records the tempo of the blocks it gets.
struct TvlgVendorTempoProbe : ParamFake {
  // -1 means no block has arrived yet.
  std::atomic<double> tempo{-1};
  void prcss(const BlockCtx& b) override { tempo = b.tempo; }
};

TEST(CoreTvlgVendor, TempoOverrideUntilSentWithZero) {
  MiniHost host;
  host.tempo = 97.5;
  FxRig rig;
  auto probe = rig.first<TvlgVendorTempoProbe>();
  Fx fx(rig);
  float buf[4] = {};
  float* io[2] = {buf, buf};
  // The tempo travels in opt, with ptr null. 120 must win over the host's 97.5 until a 0 is sent,
  // after which the host's tempo counts again.
  vendor(fx.e, 6, 0, nullptr, 120.0f);
  fx.e->processReplacing(fx.e, io, io, 4);
  EXPECT_EQ(probe->tempo.load(), 120.0);
  vendor(fx.e, 6, 0, nullptr, 0.0f);
  fx.e->processReplacing(fx.e, io, io, 4);
  EXPECT_EQ(probe->tempo.load(), 97.5);
}

TEST(CoreTvlgVendor, TextsFitOrComeBackEmpty) {
  struct Case {
    const char* label;
    int32_t index;
    int32_t code;
    std::string text;
    std::string want;
  };
  // 255 characters plus the terminator fill the 256-byte buffer exactly; likewise 31 plus one for
  // 32.
  const std::string fits7(255, 'f');
  const std::string fits10(31, 'v');
  const Case cases[] = {
      {"folder", 7, 555, "/presets/x", "/presets/x"},
      {"folder of 255 fits", 7, 555, fits7, fits7},
      {"folder of 256 is too long", 7, 555, fits7 + "f", ""},
      {"version", 10, 47, "1.2.3", "1.2.3"},
      {"version of 31 fits", 10, 47, fits10, fits10},
      {"version of 32 is too long", 10, 47, fits10 + "v", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MiniHost host;
    FxRig rig;
    rig.f0().txt[c.code] = c.text;
    Fx fx(rig);
    // Filled with 'x' and no zero byte, so an empty result proves that a terminator was written at
    // the front.
    std::string buf(c.index == 7 ? 256 : 32, 'x');
    EXPECT_EQ(vendor(fx.e, c.index, 0, buf.data()), 0);
    EXPECT_EQ(std::string(buf.c_str()), c.want);
  }
}

TEST(CoreTvlgVendor, StateBypassAndReload) {
  MiniHost host;
  FxRig rig;
  ParamFake& f = rig.f0();
  f.ints[44] = 3;
  f.txt[318] = "PRG";
  Fx fx(rig);
  int32_t out = -77;
  vendor(fx.e, 8, 0, &out);
  EXPECT_NE(out, -77);
  const auto g = sets(f, "getbi", 44);
  ASSERT_FALSE(g.empty());
  EXPECT_EQ(g.back().ix.index, -1);
  EXPECT_EQ(g.back().ix.sub, -1);
  EXPECT_EQ(vendor(fx.e, 9, 5, nullptr), 0);
  // Counted first because earlier steps may already have read text 318; the reload must add
  // exactly one read, at index 0.
  const auto before = sets(f, "getbs", 318).size();
  vendor(fx.e, 3, 0, nullptr);
  const auto t = sets(f, "getbs", 318);
  ASSERT_EQ(t.size(), before + 1);
  EXPECT_EQ(t.back().ix.index, 0);
}

TEST(CoreTvlgVendor, IgnoredIndicesChangeNothing) {
  const int32_t ignored[] = {1, 11, -1, 1000};
  MiniHost host;
  FxRig rig;
  Fx fx(rig);
  for (int32_t i : ignored) {
    SCOPED_TRACE(i);
    const auto calls = rig.f0().calls().size();
    int32_t out = 123;
    // A value, a valid pointer and a nonzero opt are all passed, so an index handled by mistake
    // has something to act on.
    EXPECT_EQ(vendor(fx.e, i, 7, &out, 1.0f), 0);
    EXPECT_EQ(out, 123);
    EXPECT_EQ(rig.f0().calls().size(), calls);
  }
}

TEST(CoreTvlgVendor, ClosedEffectAnswersZeros) {
  MiniHost host;
  FxRig rig;
  // Nonzero and non-empty answers are scripted, so the zeros and empty texts below cannot come
  // from the instance.
  rig.f0().i32[580] = 64;
  rig.f0().ints[582] = 4;
  rig.f0().txt[47] = "1.0";
  rig.f0().txt[555] = "/p";
  CoreTvlg* p = rig.effect();
  AEffect* e = p->getAeffect();
  // Closed directly, not through effClose, because the requests below still need the AEffect;
  // effClose comes last.
  p->close();
  ASSERT_TRUE(p->disabled());
  const auto calls = rig.f0().calls().size();
  int32_t lat = 5, st = 5;
  char ver[32] = "x", dir[256] = "x";
  float def = 1.0f;
  for (int32_t i = 3; i <= 10; ++i) {
    SCOPED_TRACE(i);
    void* ptr = i == 4 ? static_cast<void*>(&def) : i == 5 ? static_cast<void*>(&lat) : i == 7 ? static_cast<void*>(dir)
                : i == 8 ? static_cast<void*>(&st) : i == 10 ? static_cast<void*>(ver) : nullptr;
    EXPECT_EQ(vendor(e, i, 0, ptr), 0);
  }
  EXPECT_EQ(lat, 0);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(def, -2.0f);
  EXPECT_STREQ(ver, "");
  EXPECT_STREQ(dir, "");
  EXPECT_EQ(rig.f0().calls().size(), calls);
  dispatch(e, vst::effClose);
}

TEST(CoreTvlgVendor, AttachGivesTheHandleTheEngine) {
  struct Case {
    const char* label;
    int32_t index;
  };
  const Case cases[] = {{"attach", 0}, {"attach without controller thread", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MiniHost host;
    FxRig rig;
    Fx fx(rig);
    CoreCapi handle;
    EXPECT_EQ(vendor(fx.e, c.index, 0, &handle), 0);
    ASSERT_FALSE(fx.p->disabled());
    ASSERT_TRUE(handle.engine.valid());
    EXPECT_EQ(handle.engine.get(), fx.p->engine().get());
    // Drops the handle's engine reference while the effect is still open.
    handle.engine.reset();
  }
}

}  // namespace
