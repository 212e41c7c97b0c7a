// libFuzzer target for typed-number reading: the input is read as a typed
// value, as a note name, and the value read is formatted as a byte count and
// as a sort key. Nothing may crash, overrun or leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/runtime/NumParse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  int flag = 0;
  const double v = parsenum(data, static_cast<std::int32_t>(size), flag);
  const std::string text(reinterpret_cast<const char*>(data), size);
  double freq = 0;
  (void)notefreq(CoreStrg(text.c_str()), freq);
  (void)hastext(CoreStrg(text.c_str()), CoreStrg("K"));
  (void)sizetxt(v);
  (void)numkey(v, freq);
  return 0;
}
