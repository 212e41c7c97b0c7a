#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/plugin/ChunkRig.h"
#include "tests/support/TempDir.h"

namespace {
// Alternating: asks for writing state file 2, then reading it, and so on.
class Alternating : public InstanceFake {
 public:
  int16_t getbh(int32_t c, CoreCidx* ix) override {
    if (c == 498) return (n_++ % 2) == 0 ? -2 : 2;
    return InstanceFake::getbh(c, ix);
  }

 private:
  std::atomic<int> n_{0};
};
}  // namespace

// The host copies the bytes of its last request while the controller thread
// writes and reads numbered state files through the same holder: the bytes
// the host holds never change under it.
TEST(CoreChnkThreaded, HostCopyWhileStateFilesRun) {
  struct Case {
    const char* label;
    int32_t mode;
  } cases[] = {{"packed", 2}, {"raw", 9}};
  TempDir dir;
  const std::string big = "<SETUP><BIG>" + std::string(1 << 18, 'x') + "</BIG></SETUP>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChunkRig rig(c.mode, big, dir / "state.dat", std::make_shared<Alternating>());
    std::atomic<bool> stop{false};
    std::thread controller([&] {
      while (!stop.load()) rig.chnk->savst(nullptr, nullptr);
    });
    for (int round = 0; round < 20; ++round) {
      void* p = nullptr;
      const int32_t n = rig.chnk->getck(&p);
      ASSERT_GT(n, 0);
      const std::string first(static_cast<const char*>(p), static_cast<std::size_t>(n));
      std::this_thread::yield();
      const std::string again(static_cast<const char*>(p), static_cast<std::size_t>(n));
      EXPECT_EQ(first, again);
    }
    stop.store(true);
    controller.join();
  }
}
