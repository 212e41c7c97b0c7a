/*
 * Opens shared libraries with the system loader, either from a path or from an image in memory,
 * and can list an ELF image's exported functions without loading it. modOpen has codeOrigin check
 * the path and loads the resolved one; modOpenBytes validates the header with elfCheck, copies the
 * bytes into a sealed memory file and loads that through /proc/self/fd. Failed opens leave a code
 * in a per-thread variable that modError returns. A successful open does not clear it, so it is
 * meaningful only after a null result.
 */
#include "engine/platform/Module.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/platform/Files.h"

namespace plat {

namespace {

// One per thread, so a failure in one thread cannot replace the code that another is about to
// read.
thread_local int32_t lastError = kModOk;

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
#error "no ELF machine number for this target"
#endif

// A table of `count` entries of `entsize` bytes at `offset` lies inside
// `size` bytes (without overflow).
bool inside(uint64_t offset, uint64_t count, uint64_t entsize, size_t size) noexcept {
  // The offset is tested first so that `size - offset` cannot wrap, and dividing avoids the
  // overflow of count * entsize. With size 100, offset 40 and entries of 24 bytes, 60 / 24 allows
  // 2 entries and a count of 3 is refused.
  if (offset > size) return false;
  if (count == 0) return true;
  if (entsize == 0 || count > (size - offset) / entsize) return false;
  return true;
}

// memcpy is used because the offset may not be aligned for T. There is no bounds check here:
// callers must have established that the bytes exist.
template <class T>
T readAt(const uint8_t* bytes, uint64_t offset) noexcept {
  T v;
  std::memcpy(&v, bytes + offset, sizeof v);
  return v;
}

// The error a refusal of the system loader stands for, from its message.
int32_t loaderError(const char* msg) noexcept {
  // dlerror gives text and no code, so known phrases are searched for and other messages count as
  // a plain refusal.
  if (msg == nullptr) return kModRefused;
  if (std::strstr(msg, "undefined symbol") != nullptr) return kModSymbol;
  if (std::strstr(msg, "cannot open shared object file") != nullptr) return kModNeeded;
  if (std::strstr(msg, "annot allocate memory") != nullptr) return kModMemory;
  return kModRefused;
}

}  // namespace

int32_t modError() noexcept { return lastError; }

void modSetError(int32_t code) noexcept { lastError = code; }

void* modOpen(const char* path, std::string* why) noexcept {
  try {
    struct stat st;
    if (path == nullptr || lstat(path, &st) != 0) {  // nothing there: missing, not refused
      lastError = kModNeeded;
      return nullptr;
    }
    std::string real, problem;
    if (!codeOrigin(path, real, problem)) {
      lastError = kModOrigin;
      // `why` is written for this refusal alone; the other failures leave it unchanged.
      if (why != nullptr) *why = problem;
      return nullptr;
    }
    // RTLD_NOW binds symbols during the load, so a missing function shows up here and not at its
    // first call. RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
    void* h = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) lastError = loaderError(dlerror());
    return h;
  } catch (...) {
    lastError = kModMemory;
    return nullptr;
  }
}

bool modPin(const void* symbol) noexcept {
  Dl_info info{};
  if (symbol == nullptr || dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return false;
  // No new load: the library's flags only gain "never unload"; the handle's
  // own reference is given back at once.
  void* h = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  // RTLD_NOLOAD gives null when the name dladdr reported is not that of a loaded library.
  if (h == nullptr) return false;
  dlclose(h);
  return true;
}

void* modSym(void* module, const char* name) noexcept { return module && name ? dlsym(module, name) : nullptr; }

void modClose(void* module) noexcept {
  if (module) dlclose(module);
}

bool elfCheck(const uint8_t* bytes, size_t size) noexcept {
  if (bytes == nullptr || size < sizeof(Elf64_Ehdr)) return false;
  const auto h = readAt<Elf64_Ehdr>(bytes, 0);
  if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) return false;
  if (h.e_ident[EI_CLASS] != ELFCLASS64 || h.e_ident[EI_DATA] != ELFDATA2LSB) return false;
  if (h.e_ident[EI_VERSION] != EV_CURRENT) return false;
  if (h.e_type != ET_DYN || h.e_machine != kMachine) return false;
  if (h.e_ehsize < sizeof(Elf64_Ehdr)) return false;
  // The entry size must match exactly, since tables are indexed by the size of the structure.
  if (h.e_phnum == 0 || h.e_phentsize != sizeof(Elf64_Phdr)) return false;
  if (!inside(h.e_phoff, h.e_phnum, h.e_phentsize, size)) return false;
  // Section headers are optional for loading, so an image without them passes.
  if (h.e_shnum != 0 && (h.e_shentsize != sizeof(Elf64_Shdr) || !inside(h.e_shoff, h.e_shnum, h.e_shentsize, size)))
    return false;
  return true;
}

bool elfExports(const uint8_t* bytes, size_t size, std::vector<std::string>& names) {
  names.clear();
  if (!elfCheck(bytes, size)) return false;
  const auto h = readAt<Elf64_Ehdr>(bytes, 0);
  // Without section headers the loop does not run, and the result is true with no names.
  for (uint16_t i = 0; i < h.e_shnum; ++i) {
    const auto s = readAt<Elf64_Shdr>(bytes, h.e_shoff + uint64_t{i} * sizeof(Elf64_Shdr));
    if (s.sh_type != SHT_DYNSYM) continue;
    if (s.sh_entsize != sizeof(Elf64_Sym) || s.sh_link >= h.e_shnum) return false;
    if (!inside(s.sh_offset, s.sh_size / sizeof(Elf64_Sym), sizeof(Elf64_Sym), size)) return false;
    // sh_link is the index of the string table that holds the symbols' names; it was checked
    // against e_shnum above.
    const auto str = readAt<Elf64_Shdr>(bytes, h.e_shoff + uint64_t{s.sh_link} * sizeof(Elf64_Shdr));
    if (str.sh_type != SHT_STRTAB || !inside(str.sh_offset, str.sh_size, 1, size)) return false;
    const uint64_t count = s.sh_size / sizeof(Elf64_Sym);
    for (uint64_t k = 0; k < count; ++k) {
      const auto sym = readAt<Elf64_Sym>(bytes, s.sh_offset + k * sizeof(Elf64_Sym));
      const unsigned type = ELF64_ST_TYPE(sym.st_info), bind = ELF64_ST_BIND(sym.st_info);
      // What remains after these three tests are functions defined in this image, with global or
      // weak binding and default visibility.
      if (type != STT_FUNC && type != STT_GNU_IFUNC) continue;
      if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
      if (sym.st_shndx == SHN_UNDEF || ELF64_ST_VISIBILITY(sym.st_other) != STV_DEFAULT) continue;
      // This also keeps the length passed to memchr at 1 or more.
      if (sym.st_name >= str.sh_size) return false;
      // The name must end inside its string table.
      const char* first = reinterpret_cast<const char*>(bytes + str.sh_offset + sym.st_name);
      const void* end = std::memchr(first, 0, str.sh_size - sym.st_name);
      if (end == nullptr) return false;
      names.emplace_back(first, static_cast<const char*>(end));
    }
    return true;
  }
  return true;
}

void* modOpenBytes(const uint8_t* bytes, size_t size) noexcept {
  if (!elfCheck(bytes, size)) {
    lastError = kModHeader;
    return nullptr;
  }
  // Without MFD_ALLOW_SEALING the seals added below would be refused.
  int fd = memfd_create("talvon-module", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    lastError = kModMemory;
    return nullptr;
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      lastError = kModMemory;
      return nullptr;
    }
    done += static_cast<size_t>(n);
  }
  // Sealed: nothing can change the bytes between the check and the mapping.
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    close(fd);
    lastError = kModMemory;
    return nullptr;
  }
  // The loader knows objects by the path they were opened with: a
  // descriptor number that an earlier image, since closed, was loaded by
  // would hand back that image. Such a number is traded for a free one.
  char path[40];
  void* h = nullptr;
  for (int tries = 0;; ++tries) {
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    // RTLD_NOLOAD returns a handle only when the path is already loaded, and that handle holds a
    // reference that must be given back.
    void* earlier = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (earlier == nullptr) break;
    dlclose(earlier);
    // The duplicate gets the lowest free number above `fd`, so the search moves upwards; after 256
    // trades it gives up.
    const int other = tries < 256 ? fcntl(fd, F_DUPFD_CLOEXEC, fd + 1) : -1;
    close(fd);
    if (other < 0) {
      lastError = kModMemory;
      return nullptr;
    }
    fd = other;
  }
  h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  // The mappings outlive the descriptor, so it is closed whether or not the load succeeded.
  close(fd);
  if (h == nullptr) {
    lastError = loaderError(dlerror());
    return nullptr;
  }
  return h;
}

}  // namespace plat
