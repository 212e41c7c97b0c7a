#pragma once
// CoreModl: loadable module: a handle on a disk library and the table of its
// numbered entries. Entries 12 to 16 are "cmpin", "cmpcl", "cmpst", "cmpgt"
// and "cmppr"; the others have no name and never resolve. Releasing the last
// handle closes the library.
#include <cstdint>

#include "engine/dsp/CoreDls_.h"
#include "engine/runtime/CoreHndl.h"

class CoreModl {
 public:
  static constexpr int32_t kEntries = 17;

  // CoreModl: an empty module; give it a library with attach.
  CoreModl() = default;
  ~CoreModl() { close(); }
  CoreModl(const CoreModl&) = delete;
  CoreModl& operator=(const CoreModl&) = delete;

  // attach: binds the disk library and resolves every named entry.
  void attach(CoreHndl<CoreDls_> lib);
  // resol: resolve: true when entry i is usable.
  bool resol(int32_t i) const noexcept { return entry(i) != nullptr; }
  // entry: the address of entry i, or null.
  void* entry(int32_t i) const noexcept { return i >= 0 && i < kEntries ? entries_[i] : nullptr; }
  // close: forgets the entries and lets go of the library.
  void close();
  // ename: the exported name of entry i, or null when it has none.
  static const char* ename(int32_t i) noexcept;
  const CoreHndl<CoreDls_>& library() const noexcept { return lib_; }

 private:
  CoreHndl<CoreDls_> lib_;
  void* entries_[kEntries] = {};
};
