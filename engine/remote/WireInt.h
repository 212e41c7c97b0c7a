#pragma once
// Little-endian 32-bit integers of the remote wire formats (frame headers and
// message field sizes), independent of the machine's byte order, and the
// step that hands a frame's payload on to its reader.
#include <cstdint>
#include <cstring>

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

// takePayload: moves what a reader still wants (`left` bytes to `out`) from
// the frame payload `frame` of `length` bytes read up to `pos`, as far as it
// goes; advances `pos` and `out` and lowers `left`.
inline void takePayload(const unsigned char* frame, int32_t length, int32_t& pos, unsigned char*& out,
                        int32_t& left) noexcept {
  const int32_t c = length - pos < left ? length - pos : left;
  if (c <= 0) return;
  std::memcpy(out, frame + pos, static_cast<std::size_t>(c));
  out += c;
  pos += c;
  left -= c;
}
