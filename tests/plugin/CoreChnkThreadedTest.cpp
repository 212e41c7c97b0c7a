#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/plugin/ChunkRig.h"
#include "tests/support/TempDir.h"
#include "tests/support/Until.h"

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
//
// The holder's lock is not fair: a controller that takes it again at once
// could keep the host waiting for as long as it runs. So the controller lets
// the host in when it asks, and the host copies its bytes once more only
// after a state file request has been served since it took them (the
// requests alternate between writing and reading the file).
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
    std::atomic<bool> hostWaits{false};
    std::atomic<int> served{0};
    std::thread controller([&] {
      while (!stop.load()) {
        if (hostWaits.load()) {
          hostWaits.wait(true);
          continue;
        }
        rig.chnk->savst(nullptr, nullptr);
        served.fetch_add(1);
      }
    });
    // The rounds, in a function of their own: after a failed assertion the
    // controller is still stopped and joined.
    auto rounds = [&] {
      for (int round = 0; round < 20; ++round) {
        void* p = nullptr;
        hostWaits.store(true);
        const int32_t n = rig.chnk->getck(&p);
        hostWaits.store(false);
        hostWaits.notify_one();
        ASSERT_GT(n, 0);
        const std::string first(static_cast<const char*>(p), static_cast<std::size_t>(n));
        // A whole state file request served while the host holds its bytes:
        // the one under way may have begun before, the next one has not.
        const int since = served.load();
        ASSERT_TRUE(until([&] { return served.load() >= since + 2; }));
        const std::string again(static_cast<const char*>(p), static_cast<std::size_t>(n));
        EXPECT_EQ(first, again);
      }
    };
    rounds();
    stop.store(true);
    controller.join();
  }
}
