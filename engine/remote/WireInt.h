#pragma once
// Little-endian 32-bit integers of the remote wire formats (frame headers and
// message field sizes), independent of the machine's byte order.
#include <cstdint>

// putLe32: writes `v` at `p` as 4 little-endian bytes.
inline void putLe32(unsigned char* p, int32_t v) noexcept {
  const auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<unsigned char>(u);
  p[1] = static_cast<unsigned char>(u >> 8);
  p[2] = static_cast<unsigned char>(u >> 16);
  p[3] = static_cast<unsigned char>(u >> 24);
}

// getLe32: the 4 little-endian bytes at `p` as a signed value.
inline int32_t getLe32(const unsigned char* p) noexcept {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}
