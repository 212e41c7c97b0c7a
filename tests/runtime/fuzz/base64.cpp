// libFuzzer target for Base64 decoding: the input is decoded into a buffer of
// exactly the documented size (three quarters of the length, rounded up) and
// through a memory stream; both must give the same bytes. Nothing may crash,
// overrun or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/runtime/Base64.h"
#include "engine/runtime/CoreBstr.h"
#include "engine/runtime/CoreHndl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const auto n = static_cast<int32_t>(size);
  // A heap block of exactly the documented size, so a write past it is seen.
  std::vector<uint8_t> dest((size * 3 + 3) / 4);
  uint32_t count = 0;
  const uint32_t got = b64dec(reinterpret_cast<const char*>(data), n, dest.data(), count);
  if (got != count || got > dest.size()) std::abort();

  CoreHndl<CoreBstr> src(new CoreBstr());
  if (size > 0) src->write(data, n);
  CoreHndl<CoreBstr> out = b64strm(src);
  if (out->mem.count() != got) std::abort();
  if (got > 0 && std::memcmp(out->mem.at(0), dest.data(), got) != 0) std::abort();
  return 0;
}
