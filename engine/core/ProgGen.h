#pragma once
// ProgGen: the program generation of an instance: raised each time a
// program load starts, so a holder of pointers into the program can tell
// that the modules it bound to may have been replaced.
#include <atomic>
#include <cstdint>

class ProgGen {
 public:
  void raise() noexcept { n_.fetch_add(1, std::memory_order_acq_rel); }
  uint32_t now() const noexcept { return n_.load(std::memory_order_acquire); }

 private:
  std::atomic<uint32_t> n_{0};
};
