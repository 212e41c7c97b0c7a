// talvon-render: renders a WAV file through an effect library loaded as a
// host loads it; see Render.h and tools/README.md.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/render/Render.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  RenderOptions o;
  std::string error;
  if (!Render::parse(args, o, error)) {
    std::fprintf(stderr, "talvon-render: %s", error.c_str());
    return 2;
  }
  RenderReport r;
  bool ok = false;
  try {
    ok = Render::run(o, r, error);
  } catch (const std::exception& e) {
    error = std::string("stopped: ") + e.what();
  }
  if (!ok) {
    std::fprintf(stderr, "talvon-render: %s\n", error.c_str());
    return 1;
  }
  std::fputs(Render::text(o, r).c_str(), stdout);
  return 0;
}
