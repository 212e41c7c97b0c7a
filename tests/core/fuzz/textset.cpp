// libFuzzer target for the text settings an instance takes (setbs): the
// first byte picks one of the text codes a host or editor may set, the
// second an element or module index, the rest is the text. Each text is set
// on one booted instance and the text read back. Nothing may crash, overrun,
// leak or throw out of the switch; names that leave the data folder are
// refused by the codes themselves.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "tests/core/fuzz/FuzzInstance.h"

namespace {
// The text codes the instance's text switch sets.
constexpr int32_t kCodes[] = {9,   13,  18,  39,  56,  62,  64,  87,  90,  91,  100, 103, 104, 105, 116, 119,
                              126, 127, 128, 139, 140, 141, 142, 167, 170, 171, 176, 177, 197, 198, 201, 202,
                              203, 204, 210, 211, 223, 224, 233, 234, 237, 238, 252, 253, 261, 344, 345, 353,
                              383, 408, 440, 494, 495, 507, 556, 559};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  CorePrcs& p = FuzzInstance::get();
  const int32_t code = kCodes[data[0] % std::size(kCodes)];
  CoreCidx ix{static_cast<int32_t>(data[1] % 24) - 2, static_cast<int32_t>(data[1] / 24) - 1};
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  p.setbs(code, CoreStrg(text.c_str()), &ix);
  (void)p.getbs(code, &ix);
  return 0;
}
