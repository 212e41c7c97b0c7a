#include "engine/plugin/Uni2bip.h"

#include <cstdint>
#include <cstring>

namespace {

// flat: the exponent field of `x` is 0 (zero or subnormal).
bool flat(double x) noexcept {
  uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0x7ff0000000000000ull) == 0;
}

}  // namespace

double pmap::uni2bip(double x) noexcept {
  if (flat(x)) x = 0.0;
  const double y = 2.0 * x - 1.0;
  return flat(y) ? 0.0 : y;
}
