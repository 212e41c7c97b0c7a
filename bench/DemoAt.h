#pragma once
// demoAt: the demo program library in a temporary folder with the effect
// library beside it, DSPBUFFER and HOSTBUFFER set to `dsp` instead of the
// demo's 1024; one folder per size for the whole run (empty when it could
// not be written). For the benchmarks that play the effect in the test host.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"
#include "tools/demo/DemoLibrary.h"

inline std::string demoAt(int32_t dsp) {
  static std::map<int32_t, std::unique_ptr<TempDir>> dirs;
  auto& dir = dirs[dsp];
  if (!dir) {
    dir = std::make_unique<TempDir>();
    std::string error;
    std::error_code ec;
    if (!DemoLibrary::write(dir->path(), "talvoncore", error)) return {};
    std::filesystem::copy_file(TV_TALVONCORE, *dir / "talvoncore.so", ec);
    const std::string config = *dir / "talvoncore.xml";
    std::ifstream in(config);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* key : {"DSPBUFFER", "HOSTBUFFER"}) {
      const std::string from = std::string("<") + key + ">1024<";
      const size_t at = text.find(from);
      if (at != std::string::npos)
        text.replace(at, from.size(), std::string("<") + key + ">" + std::to_string(dsp) + "<");
    }
    std::ofstream(config, std::ios::trunc) << text;
  }
  return dir->path();
}
