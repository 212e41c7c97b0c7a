// The context's file manager: releasing its last engine handle destroys the
// engine after the manager's lock and before the manager itself.
#include <gtest/gtest.h>

#include "engine/plugin/CoreFsyt.h"
#include "tests/plugin/EngFixture.h"

namespace {

// WatchFake: checks the manager's state when the engine drops its instance.
class WatchFake : public InstanceFake {
 public:
  CoreFsyt* fs = nullptr;
  bool* seen = nullptr;
  ~WatchFake() override {
    if (fs == nullptr || seen == nullptr) return;
    *seen = true;
    EXPECT_EQ(fs->lock(), nullptr);              // the lock went first
    EXPECT_GE(fs->getid(CoreStrg("item")), 0);  // the manager is still whole
  }
};

}  // namespace

TEST(CoreFsyt, LastHandleDestroysEngineBetweenLockAndManager) {
  bool seen = false;
  auto* fs = new CoreFsyt(CoreHndl<CorePool>(new CorePool), CoreStrg("/tmp/"));
  uint8_t existed = 0;
  fs->regit(existed, CoreStrg("item"), false, true, true, false);
  {
    auto watch = std::make_shared<WatchFake>();
    nullSlots(*watch);
    watch->fs = fs;
    watch->seen = &seen;
    EngInit init;
    init.make = [watch](int32_t) { return std::shared_ptr<InstanceApi>(watch); };
    fs->engine() = CoreHndl<CoreEngn>(new CoreEngn(std::move(init)));
  }
  EXPECT_NE(fs->lock(), nullptr);
  EXPECT_FALSE(seen);
  delete fs;
  EXPECT_TRUE(seen);
}

TEST(CoreFsyt, SharedEngineOutlivesTheManager) {
  auto watch = std::make_shared<InstanceFake>();
  nullSlots(*watch);
  EngInit init;
  init.make = [watch](int32_t) { return std::shared_ptr<InstanceApi>(watch); };
  CoreHndl<CoreEngn> keep(new CoreEngn(std::move(init)));
  {
    CoreFsyt fs(CoreHndl<CorePool>(new CorePool), CoreStrg(""));
    fs.engine() = keep;
    EXPECT_EQ(keep.count(), 2);
  }
  EXPECT_EQ(keep.count(), 1);
  EXPECT_EQ(keep->count(), 1);
}
