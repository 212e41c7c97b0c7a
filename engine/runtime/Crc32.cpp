/*
 * Folds bytes into a resumable checksum bit by bit, lowest bit first.
 */
#include "engine/runtime/Crc32.h"

namespace {
constexpr uint32_t kPolynomial = 0xEDB88320u;
}

void crc32up(const void* data, int32_t n, int32_t& crc) noexcept {
  if (n <= 0) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Undoes the inversion of the previous call, so pieces chain; a start of 0 becomes all ones.
  int32_t a = ~crc;
  for (int32_t i = 0; i < n; ++i) {
    a ^= static_cast<int32_t>(bytes[i]);
    for (int bit = 0; bit < 8; ++bit) {
      const bool low = (a & 1) != 0;
      // Arithmetic shift: the sign bit stays, unlike the common CRC-32.
      a = (a >> 1) ^ (low ? static_cast<int32_t>(kPolynomial) : 0);
    }
  }
  crc = ~a;
}
