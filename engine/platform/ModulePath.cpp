#include "engine/platform/ModulePath.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace plat {

namespace {
// An address inside this module.
void anchor() {}
}  // namespace

std::string modulePath(const void* address) noexcept {
  try {
    Dl_info info{};
    if (!address) address = reinterpret_cast<const void*>(&anchor);
    if (dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return std::string();
    char real[PATH_MAX];
    if (realpath(info.dli_fname, real)) return real;
    // The main program may be reported by the name it was started with.
    const ssize_t n = readlink("/proc/self/exe", real, sizeof real - 1);
    if (n <= 0) return std::string();
    real[n] = '\0';
    return real;
  } catch (...) {
    return std::string();
  }
}

}  // namespace plat
