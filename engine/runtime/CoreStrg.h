#pragma once
// CoreStrg: the engine's value string. Every text inside the engine is one.
//
// A string holds a heap buffer with `len` bytes in use, the terminating NUL
// included, so the empty text has len 1. The buffer grows in steps of 8 bytes:
// holding L bytes needs a capacity of (L & ~7) + 8. It never shrinks. In text
// mode the content ends at the first NUL; in binary mode the first len-1 bytes
// are content and may include zero bytes. Strings start in text mode; only a
// binary write, or copying or appending a binary string, makes one binary.
//
// Errors: allocation retries realloc 10 times in a row; when every attempt
// fails, and when a length cannot be represented in 32 bits or a result length
// would be 0 or less, the operation throws std::bad_alloc. The string then
// keeps its previous content (a failed constructor leaves no buffer).
//
// No internal locking: concurrent readers are fine, a writer needs exclusive
// access.
#include <cstdint>

class CoreStrg {
 public:
  // Marker for storage whose constructor has not run yet (all fields zero).
  struct Unbuilt {};
  // Marker for a preset string image: fields filled in, no buffer yet.
  struct Image {};

  // From a text; a null pointer gives the empty text.
  CoreStrg(const char* text = "");
  // Copy: a text-mode source copies its text, a binary source all its bytes
  // (and the copy is binary). A source with no buffer reads as the empty text.
  CoreStrg(const CoreStrg& other);
  // One-character text ("%c"); the NUL character gives the empty text.
  explicit CoreStrg(char c);
  // Number text in the C locale ("%G"), e.g. 1000000 gives "1E+06".
  explicit CoreStrg(double v);
  // Decimal text ("%i").
  explicit CoreStrg(int v);
  // Decimal text of a 32-bit long ("%li"): the value is taken modulo 2^32 as
  // a signed 32-bit number, as the engine's long is 32 bits wide.
  explicit CoreStrg(long v);
  // Fixed notation with `digits` decimals ("%.<digits>f"); a negative digit
  // count formats with the default precision.
  CoreStrg(double v, int digits);

  // Marker for a text lent by a string literal (see below).
  struct Lent {};
  // A text held in the bytes of `literal`, which must outlive the string (a
  // string literal), without a buffer of its own: for the many fields set up
  // front to a fixed text ("", "NULL", "0") that most instances never write.
  // Reads exactly as CoreStrg(literal) (content, len, cap, text mode); the
  // first write gives the string a buffer of its own, of the capacity it
  // reports, holding the text, before writing. A copy gets a buffer of its
  // own, as any copy does.
  CoreStrg(Lent, const char* literal) noexcept;

  // Storage not yet constructed: tag bytes 0 and 0, no buffer, len and cap 0.
  // Assigning from it leaves the target unchanged.
  constexpr explicit CoreStrg(Unbuilt) noexcept : tag_{0, 0}, data_(nullptr), len_(0), cap_(0), txtmode_(0) {}
  // A preset image: tagged, text mode, `len` as given, capacity by the growth
  // rule (0 when it cannot be represented), no buffer until build() runs.
  constexpr CoreStrg(Image, std::int32_t len) noexcept
      : tag_{0, 13}, data_(nullptr), len_(len), cap_(capacityFor(len)), txtmode_(1) {}

  ~CoreStrg();

  // Allocates the image's cap bytes and copies the literal into it: at most
  // len bytes, padded with NUL, with a NUL at index len-1. Throws
  // std::bad_alloc when len or cap is unusable or allocation fails 10 times;
  // the string then has no buffer.
  void build(const char* literal);
  // Frees the buffer when cap > 0 and clears it; len and cap stay.
  void release() noexcept;
  // lend: the content becomes the text of `literal` as the Lent constructor
  // holds it (text mode, len and cap of CoreStrg(literal)); a buffer of the
  // string's own is freed. For fields set to a fixed text as they are made.
  void lend(const char* literal) noexcept;
  // lent: the string holds a literal's bytes, not a buffer of its own.
  bool lent() const noexcept { return lent_ != 0; }

  // text: the content, or "" when there is no buffer. Never null.
  const char* text() const noexcept { return data_ ? data_ : ""; }
  // size: number of characters, len - 1 (-1 for a string with no buffer and len 0).
  std::int32_t size() const noexcept { return len_ - 1; }
  std::int32_t len() const noexcept { return len_; }
  std::int32_t cap() const noexcept { return cap_; }
  // txtmode: true in text mode, false in binary mode.
  bool txtmode() const noexcept { return txtmode_ != 0; }
  // tagged: the tag bytes mark a constructed string (0 and 13).
  bool tagged() const noexcept { return tag_[0] == 0 && tag_[1] == 13; }

  // putat: writes `src` from the 1-based position `pos` (0 replaces the
  // content; len appends) and drops whatever stood at or after it. A text
  // write takes the text up to its NUL, at most n bytes counting the NUL when
  // n >= 0, and keeps the mode; a binary write takes exactly n bytes (the last
  // one becomes the NUL) and makes the string binary. A gap left by a position
  // past the end is filled with NUL bytes. `src` may point into this string.
  // Returns the buffer. Throws std::out_of_range for a negative position and
  // std::bad_alloc as described above.
  char* putat(const char* src, std::int32_t pos, std::int32_t n, bool binary);
  // cpyat: writes another string at `pos` through putat: its text for a
  // text-mode source, all its len bytes as a binary write for a binary one.
  void cpyat(const CoreStrg& other, std::int32_t pos);

  // Copies the source when it is tagged as constructed; otherwise the target
  // keeps its content. A text source keeps the target's mode.
  CoreStrg& operator=(const CoreStrg& other);
  // Appends another string (a binary one makes this string binary).
  CoreStrg& operator+=(const CoreStrg& other);
  // A copy of this string with `other` appended.
  CoreStrg operator+(const CoreStrg& other) const;

  // Comparison; the left operand's mode decides. Text mode: unsigned bytes up
  // to the first difference (strcmp order). Binary mode: unsigned bytes over
  // the shorter content, then the shorter string first. There are no
  // greater-than operators: swap the operands.
  bool operator==(const CoreStrg& other) const noexcept;
  bool operator!=(const CoreStrg& other) const noexcept;
  bool operator<(const CoreStrg& other) const noexcept;
  bool operator<=(const CoreStrg& other) const noexcept;

  // upper / lower: the text with ASCII letters mapped to upper / lower case;
  // every other byte is kept.
  CoreStrg upper() const;
  CoreStrg lower() const;
  // mid: up to `count` characters from the 1-based `start` (below 1 counts as
  // 1), stopping at a NUL; count <= -2 takes all. A start past the last
  // character gives a string with no buffer (len 0, size -1). Count -1 is
  // refused with std::bad_alloc.
  CoreStrg mid(std::int32_t start, std::int32_t count) const;
  // trim: the text without leading and trailing space, tab, LF, VT, FF, CR.
  CoreStrg trim() const;
  // todbl: the text read as a double with strtod rules in the C locale.
  double todbl() const noexcept;
  // toint: the text read as a decimal 32-bit integer with atoi rules
  // (saturating at the 32-bit limits).
  std::int32_t toint() const noexcept;
  // find: 1-based position of the first occurrence of `other`'s text, 0 when
  // absent; an empty text is found at 1.
  std::int32_t find(const CoreStrg& other) const noexcept;
  // format: replaces the content with the double formatted by a printf format
  // (C-locale number text); keeps the mode. Results of any length are produced
  // safely.
  void format(const char* fmt, double v);

 private:
  // Capacity that holds `needed` bytes: the next multiple of 8 above it, or 0
  // when that does not fit in 32 bits.
  static constexpr std::int32_t capacityFor(std::int32_t needed) noexcept {
    return needed > INT32_MAX - 8 ? 0 : (needed & ~7) + 8;
  }

  // A tagged, text-mode string with no buffer.
  struct Fresh {};
  constexpr explicit CoreStrg(Fresh) noexcept : tag_{0, 13}, data_(nullptr), len_(0), cap_(0), txtmode_(1) {}

  // Makes room for `needed` bytes by the capacity rule; keeps the content.
  void reserveFor(std::int64_t needed);
  // Replaces the content with printf output in the C locale.
  void setFormatted(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Three-way comparison by the rules of the left operand (this).
  int compare(const CoreStrg& other) const noexcept;

  std::uint8_t tag_[2];
  char* data_;
  std::int32_t len_;
  std::int32_t cap_;
  std::uint8_t txtmode_;
  std::uint8_t lent_ = 0;  // data_ points at a literal: never written, never freed
};
