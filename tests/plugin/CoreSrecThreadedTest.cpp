// The recorder under three threads: an audio thread capturing, a host
// thread writing the sync state and changing the rate, and the writer.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "engine/plugin/CoreSrec.h"
#include "tests/plugin/EngFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/Until.h"

namespace {

TEST(CoreSrecThread, CaptureSyncAndResizeMeetOnlyUnderTheirLocks) {
  TempDir dir;
  auto fake = std::make_shared<InstanceFake>();
  nullSlots(*fake);
  EngInit init;
  init.make = [fake](int32_t) { return std::shared_ptr<InstanceApi>(fake); };
  CoreHndl<CoreEngn> eng(new CoreEngn(std::move(init)));
  CoreHndl<CoreEnln> link(new CoreEnln(eng, false));
  CoreSrec s(link, CoreHndl<CorePmap>(new CorePmap()), CoreStrg((dir.path() + "/").c_str()), 0, 1, 200, 4);

  std::atomic<bool> done{false};
  std::thread audio([&] {
    std::vector<float> l(50, 0.25f), r(50, -0.25f);
    const void* ch[2] = {l.data(), r.data()};
    while (!done.load()) {
      s.captr(ch, 50, false, 2);
      std::this_thread::yield();
    }
  });
  std::thread host([&] {
    for (int i = 0; !done.load(); ++i) {
      s.wrsyn(true);
      if (i % 8 == 0) s.resiz(200 + i % 3);
      std::this_thread::yield();
    }
  });
  EXPECT_TRUE(until([&] { return s.files() >= 5; }));
  done = true;
  audio.join();
  host.join();
  s.stop();
  s.drain();
  namespace fs = std::filesystem;
  const std::string folder = s.folder().text();
  EXPECT_TRUE(fs::exists(folder + "PARAM.XML"));
  for (int n = 1; n <= 5; ++n) EXPECT_TRUE(fs::exists(folder + std::to_string(n) + ".T2K")) << n;
}

}  // namespace
