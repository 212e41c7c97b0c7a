#include "engine/remote/CoreAblk.h"

#include <cstdlib>
#include <cstring>

#include "engine/runtime/CoreAnsx.h"

namespace {
// The slack taken beyond the data: room for the heap pointer and the step to
// the next 16-byte boundary.
constexpr std::size_t kAblkSlack = 24;
}  // namespace

void CoreAblk::resze(int64_t n) {
  free_();
  if (n < 1) return;
  if (n > int64_t{UINT32_MAX} - static_cast<int64_t>(kAblkSlack)) throw CoreAnsx(CoreStrg("Byte block too large"));
  void* raw = std::malloc(static_cast<std::size_t>(n) + kAblkSlack);
  if (raw == nullptr) throw CoreAnsx(CoreStrg("Memory request failed for a byte block"));
  const auto base = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
  auto* data = reinterpret_cast<unsigned char*>((base + 15) & ~uintptr_t{15});
  std::memcpy(data - sizeof(void*), &raw, sizeof raw);
  std::memset(data, 0, static_cast<std::size_t>(n));
  data_ = data;
  size_ = static_cast<uint32_t>(n);
}

void CoreAblk::free_() noexcept {
  if (data_ != nullptr) {
    void* raw;
    std::memcpy(&raw, data_ - sizeof(void*), sizeof raw);
    std::free(raw);
  }
  data_ = nullptr;
  size_ = 0;
}
