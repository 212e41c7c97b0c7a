#pragma once
// Number text that does not depend on the process locale. A host may switch
// the process to a locale with a decimal comma; the engine's documents and
// displays still need "2.5", so every number the engine formats or parses goes
// through these functions, which always use the C locale's rules. Safe to call
// from any thread at any time.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace plat {

// isBlank: the C locale's white space (space, tab, LF, VT, FF, CR): what the
// number parsers below skip and the engine's texts are trimmed of.
constexpr bool isBlank(unsigned char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// formatC: snprintf with C-locale number text. Writes at most `size` bytes
// (always NUL-terminated when size > 0) and returns the length the full result
// would have, or a negative value when the format cannot be produced.
int formatC(char* buf, std::size_t size, const char* fmt, ...) noexcept
    __attribute__((format(printf, 3, 4)));

// vformatC: formatC taking a va_list.
int vformatC(char* buf, std::size_t size, const char* fmt, std::va_list args) noexcept
    __attribute__((format(printf, 3, 0)));

// parseDouble: strtod in the C locale: leading white space, optional sign,
// decimal, exponent, hexadecimal, "inf" or "nan" forms; 0 when no number
// stands at the start. When `end` is given it receives the first byte after
// the number (the start of `text` when there is none). A null text reads as 0.
double parseDouble(const char* text, const char** end = nullptr) noexcept;

// parseInt: atoi rules for a decimal 32-bit integer: leading white space,
// optional sign, digits up to the first other byte; 0 when there are none.
// Values outside the 32-bit range saturate at its limits. A null text reads as 0.
std::int32_t parseInt(const char* text) noexcept;

}  // namespace plat
