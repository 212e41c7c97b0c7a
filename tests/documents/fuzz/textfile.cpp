// libFuzzer target for text-line files. The input after its first byte is
// written to a file and read as lines cut at the separator the first byte
// chooses; the lines, without their line ends, are written to a second file,
// read again and must come back the same. Nothing may crash, overrun or leak.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/documents/CoreTxtf.h"
#include "tests/support/TempDir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const TempDir dir;  // removed with its files when the run ends
  static const std::string in = dir / "lines-in", out = dir / "lines-out";
  const char seps[4] = {13, 10, 8, 0};
  const char sep = seps[data[0] & 3];
  FILE* f = std::fopen(in.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  CoreTxtf t;
  t.sep = sep;
  if (!t.read(CoreStrg(in.c_str()))) std::abort();
  CoreTxtf w;
  w.sep = sep;
  for (std::int32_t i = 0; i < t.lines.count(); ++i) {
    const CoreStrg& line = *t.lines.at(i);
    if (line.size() <= 0 || line.text()[line.size() - 1] != sep) std::abort();
    *w.lines.addnw() = line.mid(1, line.size() - 1);
  }
  w.flush(CoreStrg(out.c_str()));
  if (w.cursor != static_cast<std::int32_t>(t.lines.count())) std::abort();
  CoreTxtf back;
  back.sep = sep;
  if (!back.read(CoreStrg(out.c_str()))) std::abort();
  if (back.lines.count() != t.lines.count()) std::abort();
  for (std::int32_t i = 0; i < t.lines.count(); ++i) {
    if (!(*back.lines.at(i) == *t.lines.at(i))) std::abort();
  }
  return 0;
}
