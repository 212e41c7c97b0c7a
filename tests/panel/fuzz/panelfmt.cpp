// Fuzz target: numeric field formats, glyph sets and values. The input is
// split at the first two zero bytes into a format, a glyph set and the rest,
// whose bytes give the value, the width, the alignment and the period.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/panel/CoreLbar.h"
#include "engine/panel/CoreNfld.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  const size_t a = all.find('\0');
  if (a == std::string::npos) return 0;
  const size_t b = all.find('\0', a + 1);
  if (b == std::string::npos) return 0;
  const std::string format = all.substr(0, a), glyphs = all.substr(a + 1, b - a - 1), rest = all.substr(b + 1);
  double v = 0.0;
  if (rest.size() >= sizeof v) std::memcpy(&v, rest.data(), sizeof v);
  const int32_t width = rest.size() > 8 ? static_cast<uint8_t>(rest[8]) % 80 - 5 : 5;
  const int32_t align = rest.size() > 9 ? static_cast<uint8_t>(rest[9]) % 5 : 0;
  const int32_t period = rest.size() > 10 ? static_cast<uint8_t>(rest[10]) % 5 - 1 : 0;
  CoreNfld f;
  f.setup(CoreStrg(glyphs.c_str()), CoreStrg(glyphs.empty() ? "" : glyphs.substr(0, 1).c_str()), align, period);
  for (int i = 0; i < 3; ++i) {
    f.fmtvl(CoreStrg(format.c_str()), v, width);
    for (int32_t j = -1; j <= f.text().size(); ++j) (void)f.glyph(j);
  }
  const CoreLbar bar{6, 6, 20, 36};
  (void)bar.text_(v);
  return 0;
}
