// libFuzzer target for text-line files. The input after its first byte is
// written to a file and read as lines cut at the separator the first byte
// chooses; the lines are written back to a second file, read again and must
// come back the same. Nothing may crash, overrun or leak.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/documents/CoreTxtf.h"

namespace {

std::string scratch(const char* what) {
  return "/tmp/tvfuzz-" + std::to_string(static_cast<long>(getpid())) + "-" + what;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::string in = scratch("lines-in"), out = scratch("lines-out");
  const char seps[4] = {13, 10, 8, 0};
  const char sep = seps[data[0] & 3];
  FILE* f = std::fopen(in.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  CoreTxtf t;
  t.sep = sep;
  if (!t.read(CoreStrg(in.c_str()))) std::abort();
  t.flush(CoreStrg(out.c_str()));
  CoreTxtf back;
  back.sep = sep;
  if (!back.read(CoreStrg(out.c_str()))) std::abort();
  if (back.lines.count() != t.lines.count()) std::abort();
  for (std::uint32_t i = 0; i < t.lines.count(); ++i) {
    if (!(*back.lines.at(i) == *t.lines.at(i))) std::abort();
  }
  return 0;
}
