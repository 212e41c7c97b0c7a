#pragma once
// strbytes: the text held in a counted byte buffer, for stored names and
// texts read from containers, host chunks and the engine core.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

// strbytes: string from bytes: the bytes up to, not including, the first NUL
// among the first n, or all n when none is NUL; a text-mode string. A count
// of 0 or less, or a null buffer, gives the empty text.
CoreStrg strbytes(const void* bytes, int32_t n);
