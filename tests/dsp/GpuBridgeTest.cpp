// The GPU bridge binding: load order, the failure cases (absent, incomplete,
// failing, no device) and the absolute-path rule. The libraries are the
// processor bridge TvCuBr03 and the test-only stub bridges, copied under the
// names the binding looks for into a fresh folder per case.
#include "engine/dsp/CoreCudb.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"

namespace fs = std::filesystem;

namespace {

// The build gives this program our bridge library and its three stubs.
const char* const kReal = TV_CUBR03_PATH;
const char* const kIncomplete = TV_CUBR_STUB_INCOMPLETE;
const char* const kFailing = TV_CUBR_STUB_FAILING;
const char* const kNoDevice = TV_CUBR_STUB_NODEVICE;

// What lies in the folder under one of the two names.
enum class Lib { None, Real, Incomplete, Failing, NoDevice, Garbage };

class GpuBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* lib : {kReal, kIncomplete, kFailing, kNoDevice}) ASSERT_TRUE(fs::exists(lib)) << lib;
  }
  void place(Lib what, const char* name) {
    const fs::path to = fs::path(dir_) / name;
    const char* from = nullptr;
    switch (what) {
      case Lib::None: return;
      case Lib::Real: from = kReal; break;
      case Lib::Incomplete: from = kIncomplete; break;
      case Lib::Failing: from = kFailing; break;
      case Lib::NoDevice: from = kNoDevice; break;
      case Lib::Garbage: {
        std::ofstream(to) << "not a library";
        return;
      }
    }
    fs::copy_file(from, to);
  }
  const TempDir tmp_;
  const std::string dir_ = tmp_.path();
};

struct OrderCase {
  const char* what;
  Lib first;   // libTvCuBr03.so
  Lib second;  // libTvCuBr01.so
  const char* loads;  // file name loaded, or nullptr
};

TEST_F(GpuBridge, LoadOrderAndFailureCases) {
  const OrderCase cases[] = {
      {"bridge absent", Lib::None, Lib::None, nullptr},
      {"first name only", Lib::Real, Lib::None, "libTvCuBr03.so"},
      {"fallback name only", Lib::None, Lib::Real, "libTvCuBr01.so"},
      {"both: the first wins", Lib::Real, Lib::Real, "libTvCuBr03.so"},
      {"first fails its check: the second is not tried", Lib::Failing, Lib::Real, nullptr},
      {"first lacks a function: refused, second not tried", Lib::Incomplete, Lib::Real, nullptr},
      {"first cannot be loaded: the second is", Lib::Garbage, Lib::Real, "libTvCuBr01.so"},
      {"fallback fails its check", Lib::None, Lib::Failing, nullptr},
      {"fallback incomplete", Lib::None, Lib::Incomplete, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    place(c.first, CoreCudb::kFiles[0]);
    place(c.second, CoreCudb::kFiles[1]);
    CoreCudb b(dir_);
    EXPECT_FALSE(b.tried());
    const bool want = c.loads != nullptr;
    EXPECT_EQ(want, b.load_());
    EXPECT_EQ(want, b.loaded());
    if (want) {
      EXPECT_EQ(dir_ + "/" + c.loads, b.file());
      EXPECT_TRUE(b.tried());
      EXPECT_EQ(1, b.devcs());
      EXPECT_FALSE(b.versn().empty());
      EXPECT_NE(nullptr, b.fn().cnm17);
    } else {
      EXPECT_EQ("", b.file());
      EXPECT_EQ(0, b.devcs());
      EXPECT_EQ("", b.versn());
      EXPECT_EQ(nullptr, b.fn().cnm17) << "no function of a refused library stays bound";
      EXPECT_FALSE(b.start());
      EXPECT_FALSE(b.started());
    }
  }
}

TEST_F(GpuBridge, AbsentIsRememberedButAFailedCheckIsRetried) {
  CoreCudb absent(dir_);
  EXPECT_FALSE(absent.load_());
  EXPECT_TRUE(absent.tried()) << "no file: not tried again";
  place(Lib::Real, CoreCudb::kFiles[0]);
  EXPECT_FALSE(absent.load_());

  fs::remove(fs::path(dir_) / CoreCudb::kFiles[0]);
  place(Lib::Failing, CoreCudb::kFiles[0]);
  CoreCudb failing(dir_);
  EXPECT_FALSE(failing.load_());
  EXPECT_FALSE(failing.tried()) << "a failed check unloads and clears tried";
  fs::remove(fs::path(dir_) / CoreCudb::kFiles[0]);
  place(Lib::Real, CoreCudb::kFiles[0]);
  EXPECT_TRUE(failing.load_()) << "the next load tries again";
}

TEST_F(GpuBridge, NoDeviceLoadsButReportsNone) {
  place(Lib::NoDevice, CoreCudb::kFiles[0]);
  CoreCudb b(dir_);
  EXPECT_TRUE(b.load_());
  EXPECT_EQ(0, b.devcs());
}

TEST_F(GpuBridge, StartRunsInitOnceAndUnloadClearsEverything) {
  place(Lib::Real, CoreCudb::kFiles[0]);
  CoreCudb b(dir_);
  EXPECT_FALSE(b.started());
  EXPECT_TRUE(b.start());
  EXPECT_TRUE(b.started());
  EXPECT_TRUE(b.start());
  b.unlod();
  EXPECT_FALSE(b.loaded());
  EXPECT_FALSE(b.tried());
  EXPECT_FALSE(b.started());
  EXPECT_EQ(nullptr, b.fn().devcs);
  EXPECT_TRUE(b.load_()) << "loads again after an unload";
}

TEST_F(GpuBridge, NeverSearchesOutsideAnAbsoluteFolder) {
  for (const char* folder : {"", ".", "relative/dir"}) {
    CoreCudb b(folder);
    EXPECT_FALSE(b.load_()) << "folder '" << folder << "'";
  }
  // The default folder is lib/ beside the module the engine code lives in,
  // where the kernel libraries are installed.
  CoreCudb def;
  const fs::path self = fs::canonical("/proc/self/exe");
  EXPECT_EQ((self.parent_path() / "lib").string(), def.folder());
}

}  // namespace
