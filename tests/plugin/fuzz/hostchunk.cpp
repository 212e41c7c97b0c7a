// libFuzzer target for the chunks a host hands back: the first byte picks the
// chunk holder's mode (plain text, the packed forms and their container
// kinds), the rest is the chunk as the host stores it. The holder unpacks it
// and hands the state text to an engine object over quiet instances, then
// builds its own chunk again. Nothing may crash, overrun, leak or throw.
#include <cstddef>
#include <cstdint>

#include "engine/plugin/CoreChnk.h"
#include "engine/runtime/Logger.h"
#include "tests/plugin/fuzz/QuietInstance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static CoreHndl<CoreEngn> engine = [] {
    loginit(-1);
    return EngineOver(1);
  }();
  CoreChnk holder(engine, data[0] % 9);
  holder.setck(data + 1, static_cast<int32_t>(size - 1));
  void* out = nullptr;
  (void)holder.getck(&out);
  return 0;
}
