// The engine's effect library as an installation holds it, in the VST 2.4
// test host: a folder moved as a whole keeps its programs; a copy without its
// configuration or with a data folder that is gone says so on the error
// stream, offers only program 0 (audio passed through) and makes no folder;
// the log stays within its size bound over many open/close cycles.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"
#include "tests/tools/HostRun.h"
#include "tools/demo/DemoLibrary.h"
#include "tools/vsthost/VstHost.h"

using vsthost::VstHost;

namespace {

namespace fs = std::filesystem;

// install: the demo library in `folder` with a copy of the effect library
// beside its configuration.
void install(const std::string& folder) {
  std::string error;
  ASSERT_TRUE(DemoLibrary::write(folder, "talvoncore", error)) << error;
  fs::copy_file(TV_TALVONCORE, folder + "/talvoncore.so");
}

std::unique_ptr<VstHost> start(const std::string& library) {
  std::string error;
  auto h = VstHost::load(library, error);
  EXPECT_NE(h, nullptr) << error;
  if (h) {
    h->open();
    h->setRate(48000);
    h->setBlock(256);
    h->resume();
  }
  return h;
}

// EnvScope: an environment variable set for the life of the object.
class EnvScope {
 public:
  EnvScope(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = std::make_unique<std::string>(old);
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvScope() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  const char* name_;
  std::unique_ptr<std::string> old_;
};

int64_t sizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace

TEST(EngineInstall, AFolderMovedAsAWholeKeepsItsPrograms) {
  TempDir t;
  install(t / "first");
  fs::rename(t / "first", t / "moved");
  {
    auto h = start(t / "moved/talvoncore.so");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->numPrograms(), 1 + static_cast<int32_t>(DemoLibrary::programs().size()));
    EXPECT_GT(h->findProgram("Room"), 0);
    h->suspend();
    h->close();
  }
  EXPECT_FALSE(fs::exists(t / "first")) << "a folder was made at the old place";
}

TEST(EngineInstall, ABrokenInstallationSaysWhyAndOffersOnlyThePassThroughProgram) {
  // Table: a renamed copy of the effect (no configuration of its name) and a
  // configuration whose absolute data path names a folder that is gone.
  struct Case {
    const char* what;
    std::function<std::string(const TempDir&)> prepare;  // gives the library to load
    const char* said;
  };
  const Case cases[] = {
      {"a renamed copy without its configuration",
       [](const TempDir& t) {
         install(t / "fx");
         fs::copy_file(t / "fx/talvoncore.so", t / "fx/renamed.so");
         return t / "fx/renamed.so";
       },
       "no master configuration could be read from "},
      {"a data folder that is gone (an absolute data path of an earlier place)",
       [](const TempDir& t) {
         install(t / "fx");
         std::string cfg = DemoLibrary::masterConfig();
         const std::string relative = "<CURRENTDATAPATH>1</CURRENTDATAPATH><DATAPATH>data/</DATAPATH>";
         const size_t at = cfg.find(relative);
         EXPECT_NE(at, std::string::npos) << cfg;
         if (at != std::string::npos) cfg.replace(at, relative.size(), "<DATAPATH>" + (t / "gone/data/") + "</DATAPATH>");
         t.put("fx/talvoncore.xml", cfg);
         return t / "fx/talvoncore.so";
       },
       " does not exist: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string library = c.prepare(t);
    testing::internal::CaptureStderr();
    auto h = start(library);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(h);
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_EQ(h->numPrograms(), 1);
    // Program 0 passes the input through at the latency the effect reports.
    const auto latency = static_cast<size_t>(h->latency());
    hostrun::Chans in = hostrun::noise(8192, 99, 0.5);
    for (auto& ch : in) std::fill(ch.begin() + 4096, ch.end(), 0.0);
    const hostrun::Chans out = hostrun::run(*h, hostrun::Entry::Float, in, {256});
    ASSERT_LT(latency, 4096u);
    double diff = 0.0;
    for (size_t ch = 0; ch < 2; ++ch)
      for (size_t i = 0; i + latency < in[ch].size(); ++i)
        diff = std::max(diff, std::fabs(out[ch][i + latency] - in[ch][i]));
    EXPECT_LT(diff, 1e-6) << "program 0 passes audio through at latency " << latency;
    h->suspend();
    h->close();
    EXPECT_FALSE(fs::exists(t / "gone")) << "the missing data folder was made";
  }
}

TEST(EngineInstall, TheLogStaysWithinItsBoundOverAThousandOpenCloseCycles) {
  TempDir t;
  install(t / "fx");
  // The bound comes from the settings file (the user's, through
  // XDG_CONFIG_HOME): 16 KiB, so that the cycles fill it many times.
  constexpr int64_t kBound = 16384;
  t.put("config/talvon/settings.ini", "[Software\\Talvon\\Engine]\nLogLimit=" + std::to_string(kBound) + "\n");
  ::chmod((t / "config/talvon/settings.ini").c_str(), 0600);
  EnvScope config("XDG_CONFIG_HOME", t / "config");
  const std::string log = t / "fx/data/RUdezu.log";
  // One effect stays loaded, so that each cycle opens and closes an effect
  // rather than loading the library again.
  std::string error;
  auto keep = VstHost::load(t / "fx/talvoncore.so", error);
  ASSERT_TRUE(keep) << error;
  int64_t written = 0;
  int64_t last = 0;
  for (int cycle = 0; cycle < 1000; ++cycle) {
    auto h = start(t / "fx/talvoncore.so");
    ASSERT_TRUE(h);
    h->suspend();
    h->close();
    h.reset();
    const int64_t now = sizeOf(log);
    ASSERT_LE(now, kBound) << "cycle " << cycle;
    ASSERT_LE(sizeOf(log + ".1"), kBound) << "cycle " << cycle;
    written += now >= last ? now - last : now;
    last = now;
  }
  EXPECT_GT(written, 10 * kBound) << "the cycles must write the log well past its bound";
  EXPECT_GT(sizeOf(log + ".1"), 0) << "the older file is kept";
  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}
