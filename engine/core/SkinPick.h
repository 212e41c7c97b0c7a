#pragma once
// SkinPick: the random choice of a skin from a folder listing: a seeded
// linear congruential generator of 15-bit values (0..32767) of the instance's
// own, so the pick depends on nothing but the seed and always lands inside
// the listing.
#include <cstdint>

class SkinPick {
 public:
  static constexpr int32_t kMax = 32767;

  explicit SkinPick(uint32_t seed) noexcept : state_(seed) {}

  // next: the next value, 0..32767.
  int32_t next() noexcept {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int32_t>((state_ >> 16) & 0x7FFFu);
  }
  // index: entry int((n - 1) x next / 32767) of a listing of n >= 1 entries,
  // always in 0..n-1; 0 for n < 1.
  int32_t index(int32_t n) noexcept {
    if (n < 1) return 0;
    return static_cast<int32_t>(static_cast<double>(n - 1) * next() / static_cast<double>(kMax));
  }

 private:
  uint32_t state_;
};
