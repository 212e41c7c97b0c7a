/*
 * Copies a library image, has the platform loader open that copy, and resolves exported names
 * through the resulting handle; the kept bytes also serve the fallback name search and the
 * comparison with another image.
 */
#include "engine/dsp/CoreDll_.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "engine/platform/Module.h"

CoreDll_::CoreDll_(const uint8_t* bytes, int64_t size) {
  if (bytes == nullptr || size <= 0) {
    plat::modSetError(plat::kModHeader);
    return;
  }
  image_.assign(bytes, bytes + size);
  handle_ = plat::modOpenBytes(image_.data(), image_.size());
}

CoreDll_::~CoreDll_() { plat::modClose(handle_); }

void* CoreDll_::getpa(CoreStrg name) {
  if (handle_ == nullptr) return nullptr;
  if (void* p = plat::modSym(handle_, name.text())) return p;
  // Reached only after the exact lookup fails; the first case-insensitive match ends the search
  // even if its own lookup gives null.
  std::vector<std::string> names;
  if (plat::elfExports(image_.data(), image_.size(), names)) {
    for (const std::string& n : names)
      if (strcasecmp(n.c_str(), name.text()) == 0) {
        if (void* p = plat::modSym(handle_, n.c_str())) return p;
        break;
      }
  }
  plat::modSetError(plat::kModSymbol);
  return nullptr;
}

bool CoreDll_::sameb(const uint8_t* bytes, int64_t size) const {
  if (bytes == nullptr || size < 0 || static_cast<uint64_t>(size) != image_.size()) return false;
  return size == 0 || std::memcmp(bytes, image_.data(), image_.size()) == 0;
}
