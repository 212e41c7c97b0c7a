#pragma once
// EngineDir: a generated demo library folder with a copy of an effect library
// beside its configuration, the way a host installation holds it. The effect
// library takes the name "talvoncore.so", so it finds the demo library's
// master configuration. Programs that use it link tv_demo.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"
#include "tools/demo/DemoLibrary.h"

struct EngineDir {
  TempDir dir;
  std::string library = dir / "talvoncore.so";

  // effect: the built effect library to copy in.
  explicit EngineDir(const std::string& effect) {
    std::string error;
    EXPECT_TRUE(DemoLibrary::write(dir.path(), "talvoncore", error)) << error;
    std::filesystem::copy_file(effect, library);
  }
};
