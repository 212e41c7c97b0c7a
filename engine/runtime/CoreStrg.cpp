#include "engine/runtime/CoreStrg.h"

#include "engine/platform/Alloc.h"
#include "engine/platform/NumberText.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Size of the scratch buffer number text is formatted into first.
constexpr int kScratch = 256;

// Empty-text NUL used as the source of an empty write.
constexpr char kEmpty[] = "";

// A heap block freed on scope exit, for results too long for the scratch.
struct HeapText {
  char* p = nullptr;
  ~HeapText() { std::free(p); }
};

}  // namespace

CoreStrg::CoreStrg(const char* text) : CoreStrg(Fresh{}) { putat(text ? text : kEmpty, 0, -1, false); }

CoreStrg::CoreStrg(const CoreStrg& other) : CoreStrg(Fresh{}) { cpyat(other, 0); }

CoreStrg::CoreStrg(char c) : CoreStrg(Fresh{}) { setFormatted("%c", c); }

CoreStrg::CoreStrg(double v) : CoreStrg(Fresh{}) { setFormatted("%G", v); }

CoreStrg::CoreStrg(int v) : CoreStrg(Fresh{}) { setFormatted("%i", v); }

CoreStrg::CoreStrg(long v) : CoreStrg(Fresh{}) {
  setFormatted("%li", static_cast<long>(static_cast<std::int32_t>(v)));
}

CoreStrg::CoreStrg(double v, int digits) : CoreStrg(Fresh{}) {
  // The format is itself made by formatting, e.g. 2 gives "%.2f". A negative
  // precision is no valid printf format; it means "no precision", as a
  // negative '*' precision argument does.
  char fmt[32];
  if (digits >= 0)
    plat::formatC(fmt, sizeof fmt, "%%.%if", digits);
  else
    std::strcpy(fmt, "%f");
  format(fmt, v);
}

CoreStrg::CoreStrg(Lent, const char* literal) noexcept : CoreStrg(Fresh{}) { lend(literal); }

CoreStrg::~CoreStrg() { release(); }

void CoreStrg::lend(const char* literal) noexcept {
  release();
  const char* text = literal ? literal : kEmpty;
  const std::size_t n = std::strlen(text);
  // A literal is far shorter than the 32-bit length limit; the capacity is
  // the one CoreStrg(literal) would have allocated.
  data_ = const_cast<char*>(text);
  len_ = static_cast<std::int32_t>(n) + 1;
  cap_ = capacityFor(len_);
  txtmode_ = 1;
  lent_ = 1;
}

void CoreStrg::build(const char* literal) {
  release();
  if (len_ < 1 || cap_ < len_) throw std::bad_alloc();
  char* p = static_cast<char*>(plat::reallocRetry(nullptr, static_cast<std::size_t>(cap_)));
  if (!p) throw std::bad_alloc();
  std::strncpy(p, literal ? literal : kEmpty, static_cast<std::size_t>(len_));
  p[len_ - 1] = '\0';
  data_ = p;
}

void CoreStrg::release() noexcept {
  if (cap_ > 0 && lent_ == 0) std::free(data_);
  data_ = nullptr;
  lent_ = 0;
}

void CoreStrg::reserveFor(std::int64_t needed) {
  if (needed <= 0 || needed > INT32_MAX) throw std::bad_alloc();
  const auto need = static_cast<std::int32_t>(needed);
  if (lent_ != 0) {
    // A lent text moves into a buffer of the string's own, of the capacity
    // it reported (or the one `needed` takes), before anything is written.
    const std::int32_t newCap = need <= cap_ ? cap_ : capacityFor(need);
    if (newCap == 0) throw std::bad_alloc();
    char* p = static_cast<char*>(plat::reallocRetry(nullptr, static_cast<std::size_t>(newCap)));
    if (!p) throw std::bad_alloc();
    std::memcpy(p, data_, static_cast<std::size_t>(len_));
    data_ = p;
    cap_ = newCap;
    lent_ = 0;
    return;
  }
  if (data_ && need <= cap_) return;
  const std::int32_t newCap = capacityFor(need);
  if (newCap == 0) throw std::bad_alloc();
  // A string whose buffer was released still carries its old capacity; the
  // old pointer is gone, so it starts a new block.
  char* p = static_cast<char*>(plat::reallocRetry(data_, static_cast<std::size_t>(newCap)));
  if (!p) throw std::bad_alloc();
  data_ = p;
  cap_ = newCap;
}

char* CoreStrg::putat(const char* src, std::int32_t pos, std::int32_t n, bool binary) {
  if (pos < 0) throw std::out_of_range("CoreStrg::putat: negative position");
  if (!src) src = kEmpty;

  // Bytes to write, the terminating NUL counted, and how many come from src.
  std::int64_t m;
  std::int64_t fromSrc;
  if (binary) {
    if (n < 0) throw std::bad_alloc();
    m = n;
    fromSrc = (src == kEmpty) ? 0 : n;
  } else {
    const std::size_t textLen = n >= 0 ? strnlen(src, static_cast<std::size_t>(n)) : std::strlen(src);
    if (textLen >= static_cast<std::size_t>(INT32_MAX)) throw std::bad_alloc();
    m = static_cast<std::int64_t>(textLen) + 1;
    if (n >= 0 && n < m) m = n;
    fromSrc = m < static_cast<std::int64_t>(textLen) ? m : static_cast<std::int64_t>(textLen);
  }

  const std::int64_t start = pos == 0 ? 0 : std::int64_t{pos} - 1;
  const std::int64_t newLen = start + m;
  if (newLen <= 0 || newLen > INT32_MAX) throw std::bad_alloc();

  // The source may lie inside this string's own buffer (s += s); find it
  // again after the buffer has moved.
  const auto at = reinterpret_cast<std::uintptr_t>(src);
  const auto base = reinterpret_cast<std::uintptr_t>(data_);
  const bool inside = data_ && at >= base && at < base + static_cast<std::uintptr_t>(cap_);
  const std::ptrdiff_t offset = inside ? src - data_ : 0;
  const std::int32_t oldLen = data_ ? len_ : 0;
  reserveFor(newLen);
  if (inside) src = data_ + offset;

  // Bytes between the old end and the write position would otherwise be
  // whatever the allocator left there.
  if (start > oldLen) std::memset(data_ + oldLen, 0, static_cast<std::size_t>(start - oldLen));
  if (fromSrc > 0) std::memmove(data_ + start, src, static_cast<std::size_t>(fromSrc));
  if (m > fromSrc) std::memset(data_ + start + fromSrc, 0, static_cast<std::size_t>(m - fromSrc));
  if (binary) txtmode_ = 0;
  len_ = static_cast<std::int32_t>(newLen);
  data_[len_ - 1] = '\0';
  return data_;
}

void CoreStrg::cpyat(const CoreStrg& other, std::int32_t pos) {
  if (!other.data_)
    putat(kEmpty, pos, -1, false);
  else if (other.txtmode_)
    putat(other.data_, pos, other.len_, false);  // bounded by its NUL at len-1
  else
    putat(other.data_, pos, other.len_, true);
}

CoreStrg& CoreStrg::operator=(const CoreStrg& other) {
  if (other.tagged()) cpyat(other, 0);
  return *this;
}

CoreStrg& CoreStrg::operator+=(const CoreStrg& other) {
  cpyat(other, data_ ? len_ : 0);
  return *this;
}

CoreStrg CoreStrg::operator+(const CoreStrg& other) const {
  CoreStrg out(*this);
  out += other;
  return out;
}

int CoreStrg::compare(const CoreStrg& other) const noexcept {
  const char* a = text();
  const char* b = other.text();
  if (txtmode_) {
    const int c = std::strcmp(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // A string with no buffer counts as the empty text.
  const std::int32_t la = data_ ? len_ : 1;
  const std::int32_t lb = other.data_ ? other.len_ : 1;
  const std::int32_t k = (la < lb ? la : lb) - 1;
  if (k > 0) {
    const int c = std::memcmp(a, b, static_cast<std::size_t>(k));
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return la < lb ? -1 : (la > lb ? 1 : 0);
}

bool CoreStrg::operator==(const CoreStrg& other) const noexcept { return compare(other) == 0; }
bool CoreStrg::operator!=(const CoreStrg& other) const noexcept { return compare(other) != 0; }
bool CoreStrg::operator<(const CoreStrg& other) const noexcept { return compare(other) < 0; }
bool CoreStrg::operator<=(const CoreStrg& other) const noexcept { return compare(other) <= 0; }

CoreStrg CoreStrg::upper() const {
  CoreStrg out(text());
  for (char* p = out.data_; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  return out;
}

CoreStrg CoreStrg::lower() const {
  CoreStrg out(text());
  for (char* p = out.data_; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  return out;
}

CoreStrg CoreStrg::mid(std::int32_t start, std::int32_t count) const {
  if (start < 1) start = 1;
  CoreStrg out{Fresh{}};
  if (!data_ || start >= len_) return out;  // past the end: no buffer, size -1
  const char* from = data_ + (start - 1);
  const auto available = static_cast<std::int64_t>(strnlen(from, static_cast<std::size_t>(len_ - start)));
  std::int64_t take = available;
  if (count >= 0 && count < take) take = count;
  // Count -1 asks for a length of 0, which is refused like any other.
  const std::int64_t n = count == -1 ? 0 : take + 1;
  out.putat(from, 0, static_cast<std::int32_t>(n), false);
  return out;
}

CoreStrg CoreStrg::trim() const {
  const char* b = text();
  while (*b && plat::isBlank(*b)) ++b;
  const char* e = b + std::strlen(b);
  while (e > b && plat::isBlank(e[-1])) --e;
  CoreStrg out{Fresh{}};
  out.putat(b, 0, static_cast<std::int32_t>(e - b) + 1, false);
  return out;
}

double CoreStrg::todbl() const noexcept { return plat::parseDouble(text()); }

std::int32_t CoreStrg::toint() const noexcept { return plat::parseInt(text()); }

std::int32_t CoreStrg::find(const CoreStrg& other) const noexcept {
  const char* hay = text();
  const char* hit = std::strstr(hay, other.text());
  return hit ? static_cast<std::int32_t>(hit - hay) + 1 : 0;
}

void CoreStrg::format(const char* fmt, double v) { setFormatted(fmt, v); }

void CoreStrg::setFormatted(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  std::va_list again;
  va_copy(again, args);
  char scratch[kScratch];
  const int n = plat::vformatC(scratch, sizeof scratch, fmt, args);
  va_end(args);
  if (n < 0 || n >= INT32_MAX) {
    va_end(again);
    throw std::bad_alloc();
  }
  if (n < kScratch) {
    va_end(again);
    putat(scratch, 0, n + 1, false);
    return;
  }
  // Longer than the scratch: format again into a block of the exact size.
  HeapText big;
  big.p = static_cast<char*>(plat::reallocRetry(nullptr, static_cast<std::size_t>(n) + 1));
  if (!big.p) {
    va_end(again);
    throw std::bad_alloc();
  }
  plat::vformatC(big.p, static_cast<std::size_t>(n) + 1, fmt, again);
  va_end(again);
  putat(big.p, 0, n + 1, false);
}
