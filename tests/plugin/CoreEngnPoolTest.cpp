// The engine object hands out its first instance's memory pool as a new
// counted handle; instances that keep no pool of the engine library's kind
// give an empty one.
#include <gtest/gtest.h>

#include <memory>

#include "engine/plugin/CoreEngn.h"
#include "engine/remote/CorePrct.h"
#include "tests/core/AudioRig.h"
#include "tests/plugin/EngFixture.h"

namespace {

TEST(CoreEngnInst0, CountedHandleToTheFirstInstancesPool) {
  AudioRig rig;
  auto inst = std::make_shared<CorePrct>(rig.init(1, rig.master("<FORCEOFFSET>00</FORCEOFFSET>")), rig.make());
  EngInit init;
  init.make = [inst](int32_t) { return std::shared_ptr<InstanceApi>(inst); };
  CoreEngn eng(std::move(init));
  const int32_t before = inst->memorypool().count();
  {
    CoreHndl<CorePool> p = eng.inst0();
    ASSERT_TRUE(p.valid());
    EXPECT_EQ(p.get(), inst->memorypool().get());
    EXPECT_EQ(inst->memorypool().count(), before + 1);
  }
  EXPECT_EQ(inst->memorypool().count(), before);

  EngRig fakes(makeFakes(2));
  EXPECT_FALSE(fakes.eng->inst0().valid());
}

}  // namespace
