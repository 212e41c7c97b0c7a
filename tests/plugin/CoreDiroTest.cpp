// Direct processors bound to a real instance behind the engine object:
// ranges and follower numbers that cannot bind are refused, an empty range
// binds with latency 0, and a program load started after the binding makes
// a bound processor pass its input through until it is bound again.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/plugin/CoreDirc.h"
#include "engine/plugin/CoreDire.h"
#include "engine/plugin/CoreDirf.h"
#include "engine/plugin/CoreEngn.h"
#include "engine/remote/CorePrct.h"
#include "tests/core/AudioRig.h"

namespace {

struct Bound {
  AudioRig rig;
  std::shared_ptr<CorePrct> inst;
  CoreHndl<CoreEngn> eng;
  Bound() {
    inst = std::make_shared<CorePrct>(rig.init(1, rig.master("")), rig.make());
    EngInit init;
    auto held = inst;
    init.make = [held](int32_t) { return std::shared_ptr<InstanceApi>(held); };
    eng = CoreHndl<CoreEngn>(new CoreEngn(std::move(init)));
  }
};

TEST(CoreDiro, RangesAndNumbersThatCannotBindAreRefused) {
  Bound b;
  ASSERT_GT(b.eng->count(), 0);
  struct Case {
    const char* label;
    int32_t first, last;
    bool binds;
  };
  const Case ranges[] = {{"empty range", 3, 2, true}, {"backwards past empty", 3, 1, false},
                         {"negative first", -1, 0, false}, {"past the slots", 0, 12, false}};
  for (const Case& c : ranges) {
    SCOPED_TRACE(c.label);
    CoreDirc d;
    d.setrg(c.first, c.last);
    EXPECT_EQ(d.bindp(0, 0, b.eng), c.binds);
    EXPECT_EQ(d.bound(), c.binds);
    EXPECT_EQ(d.getvl(573), 0);
    EXPECT_EQ(d.getvl(572), -1);
  }
  struct Sub {
    const char* label;
    int32_t inst, sub;
  };
  for (const Sub& s : {Sub{"follower 16", 0, 16}, Sub{"negative follower", 0, -1}, Sub{"missing instance", 5, 0}}) {
    SCOPED_TRACE(s.label);
    CoreDirf f;
    EXPECT_FALSE(f.bindp(s.inst, s.sub, b.eng));
    EXPECT_EQ(f.getvx(578), 0.0);
    f.setvl(577, 0);  // nothing to reset, nothing touched
  }
  CoreDire e;
  EXPECT_FALSE(e.bindp(0, 0, b.eng)) << "no prepared module in slot 0";
  EXPECT_FALSE(e.bindp(0, 12, b.eng));
  EXPECT_FALSE(e.bindp(0, 0, CoreHndl<CoreEngn>())) << "no engine";
}

TEST(CoreDiro, ProgramLoadAfterBindingPassesThroughUntilBoundAgain) {
  Bound b;
  CoreDirc d;
  d.setrg(0, -1);
  ASSERT_TRUE(d.bindp(0, 0, b.eng));
  std::vector<double> in(16, 0.5), out(16, 0.0);
  double* ip[2] = {in.data(), in.data()};
  double* op[2] = {out.data(), out.data()};
  d.prd64(ip, op, 16);
  EXPECT_EQ(out, in);
  EXPECT_TRUE(d.bound());

  // A program load raises the program generation as it starts (the rig's
  // library holds no program file, so this one then fails).
  const uint32_t gen = b.inst->generation().now();
  b.inst->loadp(1, false, false, false, false);
  ASSERT_NE(b.inst->generation().now(), gen);
  std::vector<float> fin(16, 0.25f), fout(16, 0.0f);
  float* fip[2] = {fin.data(), fin.data()};
  float* fop[2] = {fout.data(), fout.data()};
  d.prd32(fip, fop, 16);
  EXPECT_EQ(fout, fin) << "passes through";
  EXPECT_FALSE(d.bound()) << "the run cleared the bound flag";

  ASSERT_TRUE(d.bindp(0, 0, b.eng));
  EXPECT_TRUE(d.bound());
}

}  // namespace
