#pragma once
// Base64 decoding of container images that arrive as text.
//
// Decoding accepts the characters of the standard alphabet only (ASCII letters,
// digits, "+" and "/"); it stops before the first "=" and before the first
// other character, line breaks and blanks included, and ignores what follows.
// Invalid input is not reported: the bytes decoded so far are the result.
#include <cstdint>

#include "engine/runtime/CoreBstr.h"
#include "engine/runtime/CoreHndl.h"

// b64dec: Base64 decode: decodes at most `n` characters of `src` into `dest`,
// which must hold at least three quarters of `n` bytes, rounded up. Returns
// the number of bytes written and stores it in `outCount` as well. A final
// group of k (2 or 3) characters gives k - 1 bytes; a single one gives none.
uint32_t b64dec(const char* src, int32_t n, uint8_t* dest, uint32_t& outCount);

// b64strm: Base64 stream: a new memory stream (under a new handle) holding
// the decoded bytes of the source stream's memory image, positioned at its
// end. The source stream is left unchanged; the handle taken by value is
// released when the call ends. Throws std::bad_alloc when memory runs out.
CoreHndl<CoreBstr> b64strm(CoreHndl<CoreBstr> src);
