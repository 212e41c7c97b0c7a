/*
 * Loads a library by path and records the size and checksum read just before the open, which samef
 * later computes again from the file to compare. Those records are written only after a successful
 * open, and closing drops the handle, which by itself makes samef false.
 */
#include "engine/dsp/CoreDls_.h"

#include <cstdio>
#include <string>

#include "engine/platform/Files.h"
#include "engine/platform/Module.h"
#include "engine/runtime/Crc32.h"
#include "engine/runtime/Logger.h"

bool CoreDls_::fsum(const CoreStrg& path, int64_t& size, int32_t& crc) {
  std::FILE* f = std::fopen(path.text(), "rb");
  if (f == nullptr) return false;
  unsigned char buf[16384];
  size = 0;
  crc = 0;
  // The checksum is carried from chunk to chunk, so the file never has to fit in memory: 40000
  // bytes are taken as 16384, 16384 and 7232.
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    if (n == 0) break;
    crc32up(buf, static_cast<int32_t>(n), crc);
    size += static_cast<int64_t>(n);
  }
  std::fclose(f);
  return true;
}

bool CoreDls_::load(const CoreStrg& path) {
  // The held library goes before the path is checked, so a refused path also leaves nothing
  // loaded.
  close();
  if (path.size() <= 0 || path.text()[0] != '/') return false;
  int64_t size = 0;
  int32_t crc = 0;
  if (!fsum(path, size, crc)) return false;
  std::string why;
  handle_ = plat::modOpen(path.text(), &why);
  if (handle_ == nullptr) {
    // A library another user could have changed is not run; said once.
    if (plat::modError() == plat::kModOrigin && plat::firstReport(why))
      logerr(CoreStrg("library not loaded from an unsafe place: ") + CoreStrg(why.c_str()), 1);
    return false;
  }
  path_ = path;
  size_ = size;
  crc_ = crc;
  return true;
}

void CoreDls_::close() noexcept {
  if (handle_ != nullptr) plat::modClose(handle_);
  handle_ = nullptr;
  size_ = -1;
}

bool CoreDls_::unlod() {
  const bool held = handle_ != nullptr;
  close();
  return held;
}

void* CoreDls_::sym(const char* name) const noexcept {
  return handle_ != nullptr && name != nullptr ? plat::modSym(handle_, name) : nullptr;
}

bool CoreDls_::samef(const CoreStrg& path) const {
  if (handle_ == nullptr || path != path_) return false;
  int64_t size = 0;
  int32_t crc = 0;
  return fsum(path, size, crc) && size == size_ && crc == crc_;
}
