// The recorder under three threads: an audio thread capturing, a host
// thread writing the sync state and changing the rate, and the writer; and a
// recorder whose writer thread could not be made, whose host calls still end.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "engine/platform/Thread.h"
#include "engine/plugin/CoreSrec.h"
#include "tests/plugin/EngFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/Until.h"

namespace {

// SrecEngine: an engine link over an instance fake, for a recorder.
struct SrecEngine {
  std::shared_ptr<InstanceFake> fake = std::make_shared<InstanceFake>();
  CoreHndl<CoreEngn> eng;
  CoreHndl<CoreEnln> link;
  SrecEngine() {
    nullSlots(*fake);
    EngInit init;
    init.make = [f = fake](int32_t) { return std::shared_ptr<InstanceApi>(f); };
    eng = CoreHndl<CoreEngn>(new CoreEngn(std::move(init)));
    link = CoreHndl<CoreEnln>(new CoreEnln(eng, false));
  }
};

TEST(CoreSrecThread, CaptureSyncAndResizeMeetOnlyUnderTheirLocks) {
  TempDir dir;
  SrecEngine e;
  CoreSrec s(e.link, CoreHndl<CorePmap>(new CorePmap()), CoreStrg((dir.path() + "/").c_str()), 0, 1, 200, 4);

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

// With no writer thread the capture handed over is written on the thread
// that waits for it: a host thread's drain, or its rate change (which drains
// before it replaces the buffers), ends with the capture on disk instead of
// waiting for a writer that never runs.
TEST(CoreSrecThread, WithoutAWriterTheHostCallWritesTheHandedCapture) {
  struct Case {
    const char* label;
    void (*call)(CoreSrec&);
  } cases[] = {
      {"drain", [](CoreSrec& s) { s.drain(); }},
      {"rate change", [](CoreSrec& s) { s.resiz(300); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    SrecEngine e;
    plat::failNextThreadStarts(1);  // the writer's thread cannot be made
    auto s = std::make_unique<CoreSrec>(e.link, CoreHndl<CorePmap>(new CorePmap()),
                                        CoreStrg((dir.path() + "/").c_str()), 0, 1, 200, 2);
    plat::failNextThreadStarts(0);
    std::vector<float> l(200, 0.25f), r(200, -0.25f);
    const void* ch[2] = {l.data(), r.data()};
    s->captr(ch, 200, false, 2);  // a full capture, interval 0: handed over

    std::atomic<bool> ended{false};
    std::thread host([&] {
      c.call(*s);
      ended.store(true);
    });
    const bool ends = until([&] { return ended.load(); });
    if (!ends) {
      // The host thread is stuck in the recorder: both are left behind so
      // that the test fails instead of hanging in their destructors.
      host.detach();
      (void)s.release();
      ADD_FAILURE() << "the host call waits for a writer that never runs";
      continue;
    }
    host.join();
    EXPECT_EQ(s->files(), 1);
    EXPECT_TRUE(std::filesystem::exists(std::string(s->folder().text()) + "1.T2K"));
  }
}

}  // namespace
