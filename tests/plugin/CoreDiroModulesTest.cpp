// Direct processors over the modules and followers of a booted instance
// that loaded a program with two DC-offset modules and a follower: a module
// processor delays by the latency it reports and adds its module's offset,
// the same output the module gives driven on its own; a range sums the
// latencies; a follower reads and resets; a program load makes them pass
// through until they are bound again.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/plugin/CoreDirc.h"
#include "engine/plugin/CoreDire.h"
#include "engine/plugin/CoreDirf.h"
#include "tests/plugin/ModRig.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

void prd(CoreDiro& d, double** in, double** out, int32_t n) { d.prd64(in, out, n); }
void prd(CoreDiro& d, float** in, float** out, int32_t n) { d.prd32(in, out, n); }

// run: `d` over the whole signal in blocks of `block`, both channels the
// same input (and the same output); the left output.
template <class T>
std::vector<T> run(CoreDiro& d, const std::vector<T>& in, std::size_t block) {
  std::vector<T> l(in.size()), r(in.size());
  for (std::size_t at = 0; at < in.size(); at += block) {
    const int32_t n = static_cast<int32_t>(std::min(block, in.size() - at));
    T* ip[2] = {const_cast<T*>(in.data()) + at, const_cast<T*>(in.data()) + at};
    T* op[2] = {l.data() + at, r.data() + at};
    prd(d, ip, op, n);
  }
  EXPECT_EQ(l, r);
  return l;
}

// Kinds: one processor of each kind bound to the rig's instance: module 0,
// modules 0 and 1, follower 0.
struct Kinds {
  CoreDire e;
  CoreDirc c;
  CoreDirf f;
  bool bound = false;
  explicit Kinds(ModRig& rig) {
    c.setrg(0, 1);
    const bool be = e.bindp(0, 0, rig.eng), bc = c.bindp(0, 0, rig.eng), bf = f.bindp(0, 0, rig.eng);
    bound = be && bc && bf;
  }
};

TEST(CoreDiroModules, ModuleProcessorDelaysByItsLatencyAndMatchesTheModuleDrivenDirectly) {
  ModRig rig;
  ASSERT_TRUE(rig.ok());
  struct Case {
    const char* label;
    int32_t slot;
    double offset;
  };
  for (const Case& c : {Case{"first module", 0, ModRig::kOffset1}, Case{"second module", 1, ModRig::kOffset2}}) {
    SCOPED_TRACE(c.label);
    CoreDire d;
    ASSERT_TRUE(d.bindp(0, c.slot, rig.eng));
    const int32_t lat = d.getvl(573);
    EXPECT_EQ(lat, rig.mod(c.slot).stb().latency);
    EXPECT_GT(lat, 0);
    EXPECT_EQ(d.getvl(572), -1);
    const std::vector<double> in = testsig::impulse(1024, 100, 0.5);
    const std::vector<double> out = run(d, in, 64);
    for (std::size_t i = static_cast<std::size_t>(lat); i < out.size(); ++i)
      ASSERT_NEAR(out[i], in[i - static_cast<std::size_t>(lat)] + c.offset, 1e-12) << i;

    // The same module of a second instance, driven directly, gives the
    // same samples.
    ModRig twin;
    ASSERT_TRUE(twin.ok());
    CoreMins& m = twin.mod(c.slot);
    m.setbk(twin.inst->getbl(10, nullptr), twin.inst->getbi(84, nullptr));
    std::vector<double> l(in), r(in);
    for (std::size_t at = 0; at < in.size(); at += 64) m.prcrt(l.data() + at, r.data() + at, nullptr, nullptr, 64);
    EXPECT_EQ(out, l);
  }
}

TEST(CoreDiroModules, FloatPathFollowsTheDoublePath) {
  ModRig rig;
  ASSERT_TRUE(rig.ok());
  CoreDire d;
  ASSERT_TRUE(d.bindp(0, 0, rig.eng));
  const int32_t lat = d.getvl(573);
  std::vector<float> in(777, 0.0f);
  in[50] = 0.25f;
  // Blocks that do not divide the module's frames.
  const std::vector<float> out = run(d, in, 37);
  for (std::size_t i = static_cast<std::size_t>(lat); i < out.size(); ++i)
    ASSERT_NEAR(out[i], in[i - static_cast<std::size_t>(lat)] + ModRig::kOffset1, 1e-6) << i;
}

TEST(CoreDiroModules, RangeSumsTheLatenciesOfItsModules) {
  ModRig rig;
  ASSERT_TRUE(rig.ok());
  const int32_t l1 = rig.mod(0).stb().latency, l2 = rig.mod(1).stb().latency;
  struct Case {
    const char* label;
    int32_t first, last;
    int32_t latency;
    double offset;
  };
  const Case cases[] = {
      {"empty range", 1, 0, 0, 0.0},
      {"first only", 0, 0, l1, ModRig::kOffset1},
      {"second only", 1, 1, l2, ModRig::kOffset2},
      {"both", 0, 1, l1 + l2, ModRig::kOffset1 + ModRig::kOffset2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CoreDirc d;
    d.setrg(c.first, c.last);
    ASSERT_TRUE(d.bindp(0, 0, rig.eng));
    EXPECT_EQ(d.getvl(573), c.latency);
    const std::vector<double> in = testsig::impulse(2048, 300, 0.5);
    const std::vector<double> out = run(d, in, 64);
    for (std::size_t i = static_cast<std::size_t>(c.latency) + 64; i < out.size(); ++i)
      ASSERT_NEAR(out[i], in[i - static_cast<std::size_t>(c.latency)] + c.offset, 1e-12) << i;
  }
  CoreDirc unset;  // a range slot without a module does not bind
  unset.setrg(0, 2);
  EXPECT_FALSE(unset.bindp(0, 0, rig.eng));
}

TEST(CoreDiroModules, FollowerReadsTheInstanceAndResets) {
  ModRig rig;
  ASSERT_TRUE(rig.ok());
  CoreDirf f;
  ASSERT_TRUE(f.bindp(0, 0, rig.eng));
  EXPECT_EQ(f.getvl(573), 0);
  EXPECT_EQ(f.getvx(578), rig.inst->program()->getevf(0)->reading());
  rig.play(0.5, 48000 / 4);
  const double level = f.getvx(578);
  EXPECT_NE(level, 0.0) << "the follower moved with the instance's input";
  EXPECT_EQ(level, rig.inst->program()->getevf(0)->reading());
  EXPECT_EQ(f.getvx(577), 0.0) << "only 578 reads";
  f.setvl(577, 0);
  EXPECT_TRUE(f.bound()) << "a reset keeps the binding";
  rig.play(0.0, 48000 / 4);
  EXPECT_EQ(f.getvx(578), 0.0) << "silence brings it back down";
  rig.play(0.5, 48000 / 4);
  EXPECT_EQ(f.getvx(578), level) << "and the same input up again";
  CoreDirf unused;
  EXPECT_FALSE(unused.bindp(0, 1, rig.eng)) << "the second follower is not in use";
}

TEST(CoreDiroModules, ProgramLoadMakesEveryKindPassThroughUntilBoundAgain) {
  ModRig rig;
  ASSERT_TRUE(rig.ok());
  Kinds k(rig);
  ASSERT_TRUE(k.bound);
  ASSERT_TRUE(rig.reload());
  const std::vector<double> in = testsig::impulse(256, 10, 0.5);
  struct Case {
    const char* label;
    CoreDiro* d;
  };
  for (const Case& x : {Case{"module", &k.e}, Case{"range", &k.c}}) {
    SCOPED_TRACE(x.label);
    EXPECT_EQ(run(*x.d, in, 64), in) << "passes through";
    EXPECT_FALSE(x.d->bound());
    ASSERT_TRUE(x.d->bindp(0, 0, rig.eng));
    EXPECT_NE(run(*x.d, in, 64), in) << "runs the new program's modules";
  }
  EXPECT_EQ(k.f.getvx(578), 0.0) << "an outdated follower reads nothing";
  EXPECT_FALSE(k.f.bound());
  EXPECT_TRUE(k.f.bindp(0, 0, rig.eng));
}

TEST(CoreDiroModules, BoundRunsAllocateNothingAfterWarmUp) {
  ModRig rig;
  ASSERT_TRUE(rig.ok());
  Kinds k(rig);
  ASSERT_TRUE(k.bound);
  std::vector<double> dl(96, 0.1), dr(96, 0.2);
  std::vector<float> fl(96, 0.1f), fr(96, 0.2f);
  double* d[2] = {dl.data(), dr.data()};
  float* fp[2] = {fl.data(), fr.data()};
  auto once = [&] {
    for (CoreDiro* p : {static_cast<CoreDiro*>(&k.e), static_cast<CoreDiro*>(&k.c)}) {
      p->prd64(d, d, 96);
      p->prd32(fp, fp, 37);
    }
    (void)k.f.getvx(578);
  };
  for (int i = 0; i < 4; ++i) once();
  AllocGuard guard;
  for (int i = 0; i < 8; ++i) once();
  guard.disarm();
  EXPECT_EQ(guard.count(), 0) << guard.report();
}

}  // namespace
