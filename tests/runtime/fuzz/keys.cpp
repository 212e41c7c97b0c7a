// libFuzzer target for the container key file. The input is written to a file
// and read as a key file. A file that reads must leave 21-character keys and
// a capture code of the table; a refused one must change nothing and name
// its problem. Nothing may crash, overrun or leak.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/runtime/ContainerKeys.h"
#include "tests/support/TempDir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  static const TempDir dir;  // removed with its files when the run ends
  static const std::string path = dir / "keys";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  const ContainerKeys defaults;
  ContainerKeys k;
  CoreStrg error;
  if (k.readkeys(CoreStrg(path.c_str()), error)) {
    for (int32_t i = 0; i < ContainerKeys::kCount; ++i) {
      if (k.keys[i].size() != ContainerKeys::kKeyLength && !(k.keys[i] == defaults.keys[i])) std::abort();
    }
    if (k.keyof(k.capture) < 0) std::abort();
  } else {
    if (error.size() <= 0) std::abort();
    for (int32_t i = 0; i < ContainerKeys::kCount; ++i) {
      if (!(k.keys[i] == defaults.keys[i])) std::abort();
    }
    if (!(k.capture == defaults.capture)) std::abort();
  }
  return 0;
}
