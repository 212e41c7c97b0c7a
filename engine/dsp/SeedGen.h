#pragma once
// Process-wide seed generator for dither and noise sources. Any thread may
// draw a seed at any time: the state is one atomic 32-bit counter advanced by
// a fixed odd step, and each draw hashes its own counter value with a
// bijective hash, so no value repeats within 2^32 draws and no draw takes a
// lock. The first draw starts the
// sequence from the clock, so separate runs differ.
#include <cstdint>

// nextseed: a new 32-bit seed.
uint32_t nextseed() noexcept;

// triple32: the 32-bit integer hash used by the dither generators.
inline uint32_t triple32(uint32_t x) noexcept {
  x ^= x >> 17;
  x *= 0xED5AD4BBu;
  x ^= x >> 11;
  x *= 0xAC4C1B51u;
  x ^= x >> 15;
  x *= 0x31848BABu;
  x ^= x >> 14;
  return x;
}
