#pragma once
// CoreDls_: disk library: one shared library loaded from an absolute path on
// disk. Remembers the size and checksum of the file it loaded so that a
// reload of an unchanged file can keep the library already open.
#include <cstdint>

#include "engine/dsp/CoreDllb.h"
#include "engine/runtime/CoreStrg.h"

class CoreDls_ : public CoreDllb {
 public:
  CoreDls_() = default;
  ~CoreDls_() override { close(); }

  // load: unloads any library held, then loads `path` (absolute paths only;
  // an empty or relative one would search the system's library path and
  // loads nothing). True when it loaded.
  bool load(const CoreStrg& path);
  // close: unloads the library; nothing when none is held.
  void close() noexcept;
  // sym: the address of the exported symbol, or null.
  void* sym(const char* name) const noexcept;
  // samef: same file: true when a library is held that was loaded from
  // `path` and the file there still has the same size and checksum.
  bool samef(const CoreStrg& path) const;
  bool loaded() const noexcept { return handle_ != nullptr; }
  const CoreStrg& path() const noexcept { return path_; }

  void* getpa(CoreStrg name) override { return sym(name.text()); }
  void lodfl(CoreStrg name) override { load(name); }
  bool unlod() override;
  bool isldd() const override { return loaded(); }

  // fsum: size and checksum of a file's bytes; false when it cannot be read.
  static bool fsum(const CoreStrg& path, int64_t& size, int32_t& crc);

 private:
  void* handle_ = nullptr;
  CoreStrg path_;
  int64_t size_ = -1;
  int32_t crc_ = 0;
};
