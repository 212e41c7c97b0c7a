// libFuzzer target for split lists. The input after its first byte is cut at
// the separator the first byte chooses; joining the lines and cutting again
// must give the same lines. Nothing may crash, overrun or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/documents/CoreSplt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char seps[4] = {8, 9, ';', ','};
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  CoreSplt s(seps[data[0] & 3]);
  if (!s.split(CoreStrg(text.c_str()))) return 0;
  (void)s.line(-1);
  (void)s.line(static_cast<std::int32_t>(s.count()));
  CoreSplt again(s.sep());
  if (!again.split(s.join())) {
    if (s.count() != 0) std::abort();  // only the text "0" is refused
    return 0;
  }
  if (again.count() != s.count()) std::abort();
  for (std::uint32_t i = 0; i < s.count(); ++i) {
    if (!(again.line(static_cast<std::int32_t>(i)) == s.line(static_cast<std::int32_t>(i)))) std::abort();
  }
  if ((data[0] & 4) != 0) (void)s.at(s.count() + (data[0] >> 4));
  return 0;
}
