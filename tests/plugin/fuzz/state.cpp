// libFuzzer target for the state document of all instances: any byte
// sequence is restored into an engine object over three quiet instances (the
// set's MULTI, SETUPn and plug-in host sections split among them), which
// then writes the document again. Nothing may crash, overrun, leak or throw.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/plugin/CoreEngs.h"
#include "engine/runtime/Logger.h"
#include "tests/plugin/fuzz/QuietInstance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CoreHndl<CoreEngn> engine = [] {
    loginit(-1);
    return EngineOver(3);
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  CoreEngs& e = static_cast<CoreEngs&>(*engine);
  e.setck(CoreStrg(text.c_str()), static_cast<int32_t>(size), 0, false);
  CoreStrg out("");
  (void)e.getck(out, 0, 0);
  return 0;
}
