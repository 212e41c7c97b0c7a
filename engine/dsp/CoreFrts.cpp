/*
 * Sets up a segment's base state, including the name linked engines match segments by.
 */
#include "engine/dsp/CoreFrts.h"

#include <cstdio>

CoreFrts::CoreFrts(CorePool* pool, int32_t S, char kind) : pool_(pool), name_s(name_(S, kind)), S_(S) {}

CoreStrg CoreFrts::name_(int32_t S, char kind) {
  char text[24];
  // 256 and 'N' give 00000256N; any 32-bit S fits the buffer.
  std::snprintf(text, sizeof text, "%08d%c", static_cast<int>(S), kind);
  return CoreStrg(text);
}
