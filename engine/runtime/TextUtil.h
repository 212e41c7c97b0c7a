#pragma once
// Text helpers on CoreStrg: replacement, substrings, padding and centring for
// the fixed-width display fields, a five-character abbreviation, byte filters,
// the texts of missing values and the lookup of a value in an option list.
// No argument is changed; results are new strings in text mode (a result that
// is "the text unchanged" is a copy of the argument). Character positions are
// 1-based. A failed allocation throws std::bad_alloc.
#include "engine/runtime/CoreStrg.h"

#include <cstdint>

// replch: replace every byte `a` by `b` (a NUL `b` deletes them); zero bytes of
// the content are dropped.
CoreStrg replch(const CoreStrg& text, char a, char b);

// replall: replace the first occurrence of `pattern`, then search the new text
// again from its start, until the pattern no longer occurs (a run of it
// collapses). An empty pattern gives the text unchanged; a replacement that
// contains the pattern gives the single pass of replscan, since repeating
// would never end.
CoreStrg replall(const CoreStrg& text, const CoreStrg& pattern, const CoreStrg& replacement);

// replchg: replall that also sets `changed` to true when the result differs
// from the text; otherwise `changed` is left as it was, so one flag can
// collect several calls.
CoreStrg replchg(const CoreStrg& text, const CoreStrg& pattern, const CoreStrg& replacement, bool& changed);

// replscan: replace every occurrence in one left-to-right pass that never
// rescans written text; zero bytes are dropped. An empty pattern replaces
// nothing.
CoreStrg replscan(const CoreStrg& text, const CoreStrg& pattern, const CoreStrg& replacement);

// substr0: n characters from the 1-based start (start below 1 counts as 1;
// n <= 0 takes the rest); a start past the end gives a single space.
CoreStrg substr0(const CoreStrg& text, std::int32_t start, std::int32_t n);

// padleft: the text cut to n characters and right-aligned in a field of n by
// putting `fill` in front (n <= 0: the whole text; a NUL fill adds nothing).
CoreStrg padleft(const CoreStrg& text, std::int32_t n, char fill);

// padright: the text cut to n characters and left-aligned in a field of n by
// appending `fill`.
CoreStrg padright(const CoreStrg& text, std::int32_t n, char fill);

// center8: the text cut to 8 characters and centred in 8 (odd space on the left).
CoreStrg center8(const CoreStrg& text);

// center5: spaces put in front to centre the trimmed text in 5 characters;
// nothing is cut or appended.
CoreStrg center5(const CoreStrg& text);

// abbr5: a name shortened for a five-character field: its first word (with the
// space) when that fits, else 3 characters plus 2 of the rest with the
// upper-case vowels removed.
CoreStrg abbr5(const CoreStrg& text);

// filtch: commas turned into dots, then only the characters found in
// `allowed` kept.
CoreStrg filtch(const CoreStrg& text, const CoreStrg& allowed);

// bomstrip: after a UTF-16 little-endian byte-order mark (FF FE), the rest with
// every zero byte dropped; otherwise the text unchanged.
CoreStrg bomstrip(const CoreStrg& text);

// bytestxt: plain ASCII text from a byte buffer: zero bytes dropped, a UTF-16
// little-endian mark handled as bomstrip does, bytes of 128 and above dropped.
CoreStrg bytestxt(const void* bytes, std::int32_t count);

// inttxt: the integer in decimal ("%i").
CoreStrg inttxt(int v);

// nulltxt: "NULL" for the missing value "0" or a blank text, else the text.
CoreStrg nulltxt(const CoreStrg& text);

// zerotxt: "0 " for an empty text or "0", so a real zero does not read back as
// the missing value; else the text.
CoreStrg zerotxt(const CoreStrg& text);

// cmpvl: index of `value` in a list of `count` strings. Numeric: the entry
// nearest by absolute difference (the first on a tie). Text: the first entry
// equal after upper-casing and trimming both. When none is found the result
// is -1 with `notFoundFlag` set, else 0.
std::int32_t cmpvl(const CoreStrg& value, std::int32_t count, const CoreStrg* list, bool numeric, bool notFoundFlag);
