/*
 * Appends texts to a fixed buffer; numbers are formatted locally, then pass through the text
 * overload, which alone cuts and terminates.
 */
#include "engine/runtime/LogLine.h"

#include <charconv>
#include <cstring>

LogLine& LogLine::add(const char* text) noexcept {
  if (text == nullptr) return *this;
  // One byte stays reserved for the NUL, so len_ never exceeds kCap - 1 and this cannot wrap.
  const std::size_t room = kCap - 1 - len_;
  const std::size_t n = std::strlen(text);
  const std::size_t take = n < room ? n : room;
  std::memcpy(buf_ + len_, text, take);
  len_ += take;
  buf_[len_] = '\0';
  if (take < n) cut_ = true;
  return *this;
}

LogLine& LogLine::add(int64_t v) noexcept {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits - 1, v);
  *r.ptr = '\0';
  return add(digits);
}

LogLine& LogLine::add(double v) noexcept {
  char digits[32];
  const auto r = std::to_chars(digits, digits + sizeof digits - 1, v, std::chars_format::general, 6);
  if (r.ec != std::errc()) return add("?");
  *r.ptr = '\0';
  return add(digits);
}
