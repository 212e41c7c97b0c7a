// The remote-capable instance builds the instance of its fifteen values with
// the engine's own libraries, and goes with all it took from the pool.
#include <gtest/gtest.h>

#include "engine/library/CorePlib.h"
#include "engine/remote/CorePrct.h"
#include "tests/core/PrcsRig.h"

TEST(CorePrct, BuildsTheInstanceOfItsValues) {
  PrcsRig rig;
  const int64_t before = rig.pool->allocated();
  {
    CorePrct p(rig.init(1, rig.master("<HDIMMAX>2</HDIMMAX><PRESETSUBPATH>PRESETS/</PRESETSUBPATH>"
                                      "<SETUPROMNAME>SETUP.XML</SETUPROMNAME>")));
    ASSERT_FALSE(p.failed());
    EXPECT_EQ(p.instance, 1);
    EXPECT_EQ(p.callrate, 48000);
    EXPECT_EQ(p.units.size(), 3u);
    ASSERT_TRUE(p.plib.valid());
    const auto* lib = dynamic_cast<CorePlib*>(p.plib.get());
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(std::string(lib->args().datadir.text()), rig.datadir);
    EXPECT_TRUE(p.presets.valid());
    EXPECT_EQ(p.presetcount, 0);  // the least library holds no programs
    EXPECT_TRUE(p.dict.valid() && p.mcat.valid() && p.kidx.valid() && p.prog.valid());
  }
  EXPECT_EQ(rig.pool->allocated(), before);
}
