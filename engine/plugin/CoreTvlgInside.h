#pragma once
#include <atomic>

#include "engine/plugin/CoreTvlg.h"

// Inside: the in-flight count of calls that touch the engine without a lock.
// Counting in before reading the disabled flag (both sequentially
// consistent) pairs with close, which sets the flag before it reads the
// count: either the call sees the flag, or close sees the call and waits.
class CoreTvlg::Inside {
 public:
  explicit Inside(CoreTvlg& fx) noexcept : fx_(fx) {
    fx_.inside_.fetch_add(1, std::memory_order_seq_cst);
    ok = fx_.disabled_.load(std::memory_order_seq_cst) == 0;
  }
  ~Inside() { fx_.inside_.fetch_sub(1, std::memory_order_seq_cst); }
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;
  bool ok = false;

 private:
  CoreTvlg& fx_;
};
