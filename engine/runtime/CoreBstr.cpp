/*
 * Moves raw bytes to and from either a C file or a growing memory image, with the mode choosing
 * the branch on each call. Only the memory branches use the shared position, so reading back what
 * was just written needs pos set back first. fopenbs builds the file-mode variant by handing an
 * opened stream to a CoreFile.
 */
#include "engine/runtime/CoreBstr.h"

#include <cstring>

#include <sys/stat.h>

#include "engine/platform/Files.h"

CoreBstr::CoreBstr() = default;

void CoreBstr::close() {
  if (mode == kFile) {
    file.reset();
  } else if (mode == kMemory && mem.count() > 0) {
    mem.clear();
  }
  mode = kClosed;
}

int32_t CoreBstr::write(const void* bytes, int32_t n) {
  switch (mode) {
    case kFile: {
      if (n < 0 || !file.valid() || file->fp == nullptr) return 0;
      // fwrite reports 0 items for a zero size, which would look like a failure below.
      if (n == 0) return 1;
      return std::fwrite(bytes, static_cast<size_t>(n), 1, file->fp) == 1 ? 1 : 0;
    }
    case kMemory: {
      if (n < 0 || pos < 0) return 0;
      // Computed in 64 bits: the end must stay a valid position.
      const int64_t end = int64_t{pos} + n;
      if (end > INT32_MAX) return 0;
      const uint32_t old = mem.count();
      if (old < end) {
        // Growing comes before the copy. With 4 bytes held and pos 6, writing 2 bytes grows the
        // image to 8 and zeroes bytes 4 and 5.
        mem.grow(static_cast<uint32_t>(end));
        // A write past the end leaves a gap; it reads as zeros.
        if (static_cast<uint32_t>(pos) > old) std::memset(mem.at(old), 0, static_cast<uint32_t>(pos) - old);
      }
      if (n > 0) std::memcpy(mem.at(static_cast<uint32_t>(pos)), bytes, static_cast<size_t>(n));
      pos = static_cast<int32_t>(end);
      return 1;
    }
    default:
      return -1;
  }
}

int32_t CoreBstr::read(void* dest, int32_t n) {
  switch (mode) {
    case kFile: {
      if (n < 0 || !file.valid() || file->fp == nullptr) return 0;
      if (n == 0) return 1;
      return std::fread(dest, static_cast<size_t>(n), 1, file->fp) == 1 ? 1 : 0;
    }
    case kMemory: {
      eof = 0;
      if (n < 0 || pos < 0) {
        eof = 1;
        return 0;
      }
      int64_t end = int64_t{pos} + n;
      // A short read still delivers the tail: 10 bytes held, pos 8 and n 4 copy 2 bytes, move pos
      // to 10, set eof and return 0.
      if (end > int64_t{mem.count()}) end = mem.count();
      int64_t got = 0;
      if (end > pos) {
        got = end - pos;
        std::memcpy(dest, mem.at(static_cast<uint32_t>(pos)), static_cast<size_t>(got));
        pos = static_cast<int32_t>(end);
      }
      if (got == n) return 1;
      eof = 1;
      return 0;
    }
    default:
      return -1;
  }
}

CoreHndl<CoreBstr> fopenbs(const CoreStrg& name, int64_t& size) {
  CoreHndl<CoreBstr> h(new CoreBstr());
  h->mode = CoreBstr::kClosed;
  size = -1;
  FILE* fp = plat::openFile(name.text(), "rb");
  if (fp == nullptr) return h;
  struct stat st {};
  // At this point no CoreFile owns the stream yet, so a rejected file must be closed by hand.
  if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(fp);
    return h;
  }
  CoreHndl<CoreFile> f(new CoreFile());
  f->setfp(fp, name);
  h->file = f;
  h->mode = CoreBstr::kFile;
  size = static_cast<int64_t>(st.st_size);
  return h;
}
