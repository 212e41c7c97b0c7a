#pragma once
// CoreDllb: library base: a loaded library behind five operations, so that
// owners hold a library from disk and one from memory alike. The base holds
// nothing: it finds no function, loads nothing and holds no image.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

class CoreDllb {
 public:
  CoreDllb() = default;
  virtual ~CoreDllb() = default;
  CoreDllb(const CoreDllb&) = delete;
  CoreDllb& operator=(const CoreDllb&) = delete;

  // getpa: get proc address: the exported function `name`, or null.
  virtual void* getpa(CoreStrg name) {
    (void)name;
    return nullptr;
  }
  // lodfl: load file: loads the library file `name`.
  virtual void lodfl(CoreStrg name) { (void)name; }
  // unlod: unload: true when a library was held and unloaded.
  virtual bool unlod() { return false; }
  // isldd: is loaded.
  virtual bool isldd() const { return false; }
  // sameb: same bytes: true when the library holds exactly this image.
  virtual bool sameb(const uint8_t* bytes, int64_t size) const {
    (void)bytes;
    (void)size;
    return false;
  }
};
