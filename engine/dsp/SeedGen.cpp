#include "engine/dsp/SeedGen.h"

#include <atomic>
#include <chrono>

namespace {

constexpr uint32_t kStep = 0x9E3779B9u;  // odd: the counter visits every 32-bit value

uint32_t startvalue() noexcept {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return triple32(static_cast<uint32_t>(now) ^ static_cast<uint32_t>(static_cast<uint64_t>(now) >> 32));
}

std::atomic<uint32_t>& counter() noexcept {
  static std::atomic<uint32_t> c{startvalue()};
  return c;
}

}  // namespace

// Each draw takes its own counter value and hashes it with triple32, which is
// a bijection of 32-bit values: distinct counter values give distinct seeds,
// so no seed repeats within 2^32 draws.
uint32_t nextseed() noexcept { return triple32(counter().fetch_add(kStep, std::memory_order_relaxed) + kStep); }
