#include "engine/platform/NumberText.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace plat {

namespace {

// The C locale as a locale object, made once and kept for the life of the
// process (threads may still be formatting while static objects are destroyed).
locale_t cLocale() noexcept {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t{});
  return loc;
}

// Switches the calling thread to the C locale for its lifetime; other threads
// keep whatever locale they use.
class ThreadCLocale {
 public:
  ThreadCLocale() noexcept {
    if (locale_t c = cLocale()) old_ = uselocale(c);
  }
  ~ThreadCLocale() {
    if (old_) uselocale(old_);
  }
  ThreadCLocale(const ThreadCLocale&) = delete;
  ThreadCLocale& operator=(const ThreadCLocale&) = delete;

 private:
  locale_t old_{};
};

}  // namespace

int vformatC(char* buf, std::size_t size, const char* fmt, std::va_list args) noexcept {
  if (!fmt) return -1;
  ThreadCLocale c;
  return std::vsnprintf(buf, size, fmt, args);
}

int formatC(char* buf, std::size_t size, const char* fmt, ...) noexcept {
  std::va_list args;
  va_start(args, fmt);
  int n = vformatC(buf, size, fmt, args);
  va_end(args);
  return n;
}

double parseDouble(const char* text, const char** end) noexcept {
  if (!text) {
    if (end) *end = text;
    return 0.0;
  }
  char* stop = nullptr;
  double v = 0.0;
  if (locale_t c = cLocale()) {
    v = strtod_l(text, &stop, c);
  } else {
    ThreadCLocale guard;
    v = std::strtod(text, &stop);
  }
  if (end) *end = stop;
  return v;
}

std::int32_t parseInt(const char* text) noexcept {
  if (!text) return 0;
  while (plat::isBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = (*text++ == '-');
  // Accumulate the magnitude in 64 bits and stop growing it once it is past
  // the 32-bit range, so long digit runs cannot overflow.
  constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (magnitude <= limit) magnitude = magnitude * 10 + (*text - '0');
  }
  std::int64_t v = negative ? -magnitude : magnitude;
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace plat
