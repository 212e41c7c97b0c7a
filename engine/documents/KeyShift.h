#pragma once
// The keyed character shift of the scrambled document dialects.
//
// Every element name and value of a scrambled document is written with its
// upper-case letters and digits shifted forward by the bytes of a key; the
// readers shift them back with dscrm. The key position runs over the key's
// bytes and then one position past its end, which counts as the byte 0, so
// it cycles with period (key length + 1) and every (key length + 1)-th
// character is left as it stands. Every other byte (lower-case letters,
// punctuation, bytes above 127) passes unchanged but still advances the key
// position.
#include "engine/runtime/CoreStrg.h"

// dscrm: descramble: shifts the upper-case letters and digits of `text` back
// by the key bytes, in place: a letter c becomes 'A' + ((c - k - 'A') mod 26),
// a digit '0' + ((c - k - '0') mod 10), with k the unsigned key byte at the
// current key position and mod the remainder from 0 to m - 1. An empty key
// changes nothing. A text-mode string is shifted up to its first NUL, a
// binary one over all its bytes. Throws std::bad_alloc when the string cannot
// be rewritten.
void dscrm(CoreStrg& text, const CoreStrg& key);
