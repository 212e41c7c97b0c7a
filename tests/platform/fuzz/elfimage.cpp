// The header check and the export-name reader on any bytes; nothing is
// ever loaded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform/Module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)plat::elfCheck(data, size);
  std::vector<std::string> names;
  (void)plat::elfExports(data, size, names);
  return 0;
}
