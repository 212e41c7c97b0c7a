#include "engine/platform/Module.h"

#include <dlfcn.h>

namespace plat {

void* modOpen(const char* path) noexcept { return path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr; }

void* modSym(void* module, const char* name) noexcept { return module && name ? dlsym(module, name) : nullptr; }

void modClose(void* module) noexcept {
  if (module) dlclose(module);
}

}  // namespace plat
