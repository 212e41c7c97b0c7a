#pragma once
// ZuqCopy: a copy of the built wrapper bundle in a temporary folder, for the
// tests that load it in a VST3 host.
#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"

// ZuqCopy: the built bundle copied as <name>.vst3 (module renamed with it);
// with `identity`, a first document redirecting to <name>.xml in Resources
// that holds it.
// The bundle's two large libraries (the plug-in module and the engine,
// hundreds of megabytes each in a sanitizer build, and tests running side
// by side each hold a copy) are hard links to the built files in the first
// copy a process makes, where the temporary folder is on their file system;
// neither file is ever written. Later copies in the same process copy them:
// a process loading a second link of a file it has loaded is given the
// first one again, with the first copy's folder.
struct ZuqCopy {
  TempDir dir;
  std::string bundle, module;

  explicit ZuqCopy(const std::string& name, const std::string& identity = "") {
    namespace fs = std::filesystem;
    static std::atomic<int> made{0};
    const bool link = made.fetch_add(1) == 0;
    const fs::path built = fs::path(TV_ZUQ_MODULE).parent_path().parent_path().parent_path();
    const fs::path builtModule = built / "Contents/x86_64-linux/ZUQ.so";
    const fs::path builtEngine = built / "Contents/Resources/talvoncore.so";
    bundle = dir / (name + ".vst3");
    module = bundle + "/Contents/x86_64-linux/" + name + ".so";
    fs::create_directories(bundle);
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(built)) {
      const fs::path to = e.path() == builtModule ? fs::path(module) : fs::path(bundle) / fs::relative(e.path(), built);
      if (e.is_directory()) {
        fs::create_directories(to);
        continue;
      }
      bool linked = false;
      if (link && (e.path() == builtModule || e.path() == builtEngine)) {
        std::error_code ec;
        fs::create_hard_link(e.path(), to, ec);
        linked = !ec;
      }
      if (!linked) fs::copy_file(e.path(), to);
    }
    if (!identity.empty()) {
      dir.put(name + ".vst3/Contents/Resources/zz.xml", "<MASTER><REDIRECTPARENTLEVEL>0</REDIRECTPARENTLEVEL></MASTER>");
      dir.put(name + ".vst3/Contents/Resources/" + name + ".xml", "<MASTER>" + identity + "</MASTER>");
    }
  }
};
