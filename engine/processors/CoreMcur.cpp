/*
 * Reads the live instance's document under a lock its destructor needs.
 */
#include "engine/processors/CoreMcur.h"

#include "engine/processors/CoreMins.h"

CoreStrg CoreMcur::curdoc(uint32_t i) {
  CoreLock g(lock);
  if (current == nullptr) return CoreStrg("");
  return current->doctx(i);
}
