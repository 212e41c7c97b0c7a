/*
 * Copies a counted byte buffer into text; strnlen bounds the scan, so no terminating NUL is
 * needed.
 */
#include "engine/documents/StrBytes.h"

#include <cstring>
#include <string>

CoreStrg strbytes(const void* bytes, int32_t n) {
  if (bytes == nullptr || n <= 0) return CoreStrg();
  const char* p = static_cast<const char*>(bytes);
  const std::size_t k = strnlen(p, static_cast<std::size_t>(n));
  return CoreStrg(std::string(p, k).c_str());
}
