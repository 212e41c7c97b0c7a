#pragma once
// Loading a shared library at run time and resolving its functions, from a
// file on disk or from an image held in memory. Loading from memory checks
// the image's header first and hands the bytes to the system loader through
// a sealed anonymous file, so relocations, needed libraries and
// initialisation are the system loader's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Reasons a load or a lookup failed, as the thread's last module error.
enum ModError : int32_t {
  kModOk = 0,
  kModOrigin = 5,       // the image came from a place that is not trusted
  kModMemory = 14,      // no memory or no descriptor for the image
  kModNeeded = 126,     // a library the image needs is missing
  kModSymbol = 127,     // an undefined symbol, or an export that is absent
  kModHeader = 193,     // the header check refused the image
  kModRefused = 1114,   // the system loader refused the image otherwise
};

// modError: the calling thread's last module error (kModOk at start).
int32_t modError() noexcept;
// modSetError: sets the calling thread's last module error.
void modSetError(int32_t code) noexcept;

// modOpen: loads the library at `path` (resolving every symbol now, keeping
// them local to it); null when it cannot be loaded. The path is checked with
// codeOrigin (Files.h) first and the library loaded from the checked path:
// a library that is a symbolic link, or that another user could change or
// replace, is refused with the last module error kModOrigin and `why` (when
// given) saying which component and why. A bare name is taken in the current
// directory, never searched for on the system's library path.
void* modOpen(const char* path, std::string* why = nullptr) noexcept;

// modOpenBytes: loads a library image of `size` bytes from memory: after the
// header check the bytes go into a sealed anonymous file that the loader
// maps by its descriptor; the descriptor is closed before returning. Null on
// failure, with the last module error set (193, 14, 126, 127 or 1114).
void* modOpenBytes(const uint8_t* bytes, size_t size) noexcept;

// modSym: the address of the exported symbol `name`, or null.
void* modSym(void* module, const char* name) noexcept;

// modClose: unloads a library opened with modOpen or modOpenBytes; null is
// ignored.
void modClose(void* module) noexcept;

// modPin: keeps the already loaded library that holds `symbol` in the
// process until it ends, even when the library that pulled it in is
// unloaded (libraries whose process-wide tables must outlive our own
// unloading). False when the address lies in no library.
bool modPin(const void* symbol) noexcept;

// elfCheck: the header check: ELF magic, 64 bits, little-endian, a shared
// object for this machine, program and section header tables inside the
// bytes. Reads only the bytes; never loads anything.
bool elfCheck(const uint8_t* bytes, size_t size) noexcept;

// elfExports: the names of the functions the image's dynamic symbol table
// exports (defined, global or weak, default visibility), in table order.
// Every offset is checked against the bytes; false when the image fails the
// header check or its table does not lie inside the bytes.
bool elfExports(const uint8_t* bytes, size_t size, std::vector<std::string>& names);

}  // namespace plat
