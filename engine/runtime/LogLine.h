#pragma once
// LogLine: one log line's text put together in a fixed buffer, for the
// threads that may not allocate (the audio path): texts and numbers are
// appended in place, and what does not fit is cut. Handed to logmsg or
// logerr, an audio thread's line goes into the logger's queue with one copy.
#include <cstddef>
#include <cstdint>

#include "engine/runtime/LogQueue.h"

class LogLine {
 public:
  LogLine() noexcept = default;
  explicit LogLine(const char* text) noexcept { add(text); }

  // add: appends a text (null: nothing), a whole number in decimals, or a
  // number in the shortest of fixed and exponent notation with six
  // significant digits, as far as the buffer reaches.
  LogLine& add(const char* text) noexcept;
  LogLine& add(int64_t v) noexcept;
  LogLine& add(int32_t v) noexcept { return add(static_cast<int64_t>(v)); }
  LogLine& add(double v) noexcept;

  const char* text() const noexcept { return buf_; }
  std::size_t size() const noexcept { return len_; }
  // cut: some of what was added did not fit.
  bool cut() const noexcept { return cut_; }

 private:
  static constexpr std::size_t kCap = LogQueue::kText;
  char buf_[kCap] = {};
  std::size_t len_ = 0;
  bool cut_ = false;
};
