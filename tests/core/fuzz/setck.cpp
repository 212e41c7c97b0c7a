// libFuzzer target for the state chunk an instance restores (the host's
// chunk text handed to setck): any byte sequence is restored into one booted
// instance, which then writes its chunk again. Nothing may crash, overrun,
// leak or throw out of setck; a failing restore keeps the instance usable.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/core/fuzz/FuzzInstance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CorePrcs& p = FuzzInstance::get();
  const std::string text(reinterpret_cast<const char*>(data), size);
  p.setck(CoreStrg(text.c_str()), static_cast<int32_t>(size), 0);
  CoreStrg out("");
  (void)p.getck(out, 0);
  return 0;
}
