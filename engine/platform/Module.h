#pragma once
// Loading a shared library at run time and resolving its functions.

namespace plat {

// modOpen: loads the library at `path` (resolving every symbol now, keeping
// them local to it); null when it cannot be loaded. Callers pass absolute
// paths: a bare name would search the system's library path.
void* modOpen(const char* path) noexcept;

// modSym: the address of the exported symbol `name`, or null.
void* modSym(void* module, const char* name) noexcept;

// modClose: unloads a library opened with modOpen; null is ignored.
void modClose(void* module) noexcept;

}  // namespace plat
