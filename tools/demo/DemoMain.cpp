// talvon-demo: writes the demo program library folder.
//
//   talvon-demo <folder> [--engine <base name>] [--no-skin]
//
// The engine's base name (default "talvoncore") names the master
// configuration, which the engine looks for beside its own library.
// --no-skin leaves the editor's skin out (the configuration names none).
#include <cstdio>
#include <string>

#include "tools/demo/DemoLibrary.h"
#include "tools/skinart/SkinArt.h"

int main(int argc, char** argv) {
  std::string folder;
  std::string engine = "talvoncore";
  DemoLibrary::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--engine" && i + 1 < argc) {
      engine = argv[++i];
    } else if (a == "--no-skin") {
      options.skin = false;
    } else if (!a.empty() && a[0] != '-' && folder.empty()) {
      folder = a;
    } else {
      std::fprintf(stderr, "usage: talvon-demo <folder> [--engine <base name>] [--no-skin]\n");
      return 2;
    }
  }
  if (folder.empty()) {
    std::fprintf(stderr, "usage: talvon-demo <folder> [--engine <base name>] [--no-skin]\n");
    return 2;
  }
  std::string error;
  const bool written = DemoLibrary::write(folder, engine, error, options);
  skinart::release();
  if (!written) {
    std::fprintf(stderr, "talvon-demo: %s\n", error.c_str());
    return 1;
  }
  std::printf("demo library written to %s\n", folder.c_str());
  for (const auto& p : DemoLibrary::programs()) std::printf("  program %s (%s)\n", p.name.c_str(), p.file.c_str());
  return 0;
}
