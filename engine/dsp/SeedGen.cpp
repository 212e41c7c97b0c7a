#include "engine/dsp/SeedGen.h"

#include <atomic>
#include <chrono>

namespace {

constexpr uint64_t kStep = 0x9E3779B97F4A7C15ull;  // odd: the counter visits every value

uint64_t startvalue() noexcept {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<uint64_t>(now) * kStep;
}

std::atomic<uint64_t>& counter() noexcept {
  static std::atomic<uint64_t> c{startvalue()};
  return c;
}

// mix64: a 64-bit finaliser, so neighbouring counter values give unrelated seeds.
uint64_t mix64(uint64_t z) noexcept {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

uint32_t nextseed() noexcept {
  const uint64_t v = counter().fetch_add(kStep, std::memory_order_relaxed) + kStep;
  return static_cast<uint32_t>(mix64(v) >> 32);
}
