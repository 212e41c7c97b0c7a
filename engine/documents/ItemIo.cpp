// Item input and output of the file-system manager: setting memory items,
// loading disk files into memory, opening, reading, seeking and the
// whole-content reads.
//
// Every read from a memory item or the whole-file buffer checks that the
// requested range lies inside the data, and no position can be moved below
// 0, so a bad offset from a file or a caller can never reach outside a
// buffer.
#include <sys/types.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/documents/CoreFsys.h"
#include "engine/documents/FsysHelpers.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/PathUtil.h"

namespace {

const CoreStrg kItemNone("0");

// range: [pos, pos + n) lies inside [0, size), n >= 0.
bool inRange(int64_t pos, int64_t n, int64_t size) { return n >= 0 && pos >= 0 && pos <= size && n <= size - pos; }

// fileSize: the size of an open file, from its end position; the file is
// left at its start. -1 when it cannot be taken or exceeds 32 bits.
int64_t fileSize(FILE* fp) {
  if (fseeko(fp, 0, SEEK_END) != 0) return -1;
  const off_t n = ftello(fp);
  if (fseeko(fp, 0, SEEK_SET) != 0) return -1;
  if (n < 0 || n > INT32_MAX) return -1;
  return static_cast<int64_t>(n);
}

}  // namespace

void CoreFsys::setit(int32_t id, const uint8_t* src, int32_t n, bool crypt_, CoreStrg source, bool keep, bool term) {
  CoreFsit* it = fndid(id);
  if (it == nullptr || n < 0 || (n > 0 && src == nullptr)) return;
  const bool pad = term && (n == 0 || src[n - 1] != 0xFF);
  if (pad && n == INT32_MAX) return;
  const int32_t size = pad ? n + 1 : n;
  it->closef();

  // The source may be the item's own buffer, which the new allocation frees.
  CorePbuf copy;
  const uint8_t* from = src;
  const uint8_t* old = it->bytes();
  if (n > 0 && old != nullptr && src >= old && src < old + it->data.count()) {
    copy.allcb(pool, n, CoreStrg("setit"));
    std::memcpy(copy.bytes(), src, static_cast<size_t>(n));
    from = copy.bytes();
  }

  // Out of memory until the new bytes are in place, so a failed allocation
  // leaves an item that is simply not held in memory.
  it->inmem = 0;
  it->size = 0;
  it->pos = 0;
  it->data.allcb(pool, size, CoreStrg("setit"));
  if (n > 0) std::memcpy(it->bytes(), from, static_cast<size_t>(n));
  if (pad) it->bytes()[n] = 0xFF;
  it->size = size;
  if (!keep) {
    it->crypt = crypt_ ? 1 : 0;
    it->source = source;
  }
  // Only the container loads mark entries trusted, and only while loading a
  // container from disk inside a trusted folder.
  it->trusted = trustload() == this && !keep && source != kItemNone ? 1 : 0;
  it->inmem = 1;
}

void CoreFsys::setim(int32_t id, const uint8_t* src, int32_t n) { setit(id, src, n, false, kItemNone, true, false); }

bool CoreFsys::loadi(int32_t id, bool skip, CoreStrg path) {
  CoreFsit* it = fndid(id);
  if (it == nullptr || (skip && it->inmem)) return false;
  if (path == kItemNone) {
    path = diskpath(it);
    if (!readable(path)) return false;
  }
  FILE* fp = fopenp(path, "rb");
  if (fp == nullptr) return false;
  const int64_t n = fileSize(fp);
  if (n < 0) {
    std::fclose(fp);
    return false;
  }
  it->inmem = 0;
  it->size = 0;
  try {
    it->data.allcb(pool, static_cast<int32_t>(n), path);
  } catch (...) {
    std::fclose(fp);
    throw;
  }
  const bool ok = n == 0 || std::fread(it->bytes(), static_cast<size_t>(n), 1, fp) == 1;
  std::fclose(fp);
  if (!ok) {
    it->dropd();
    return false;
  }
  it->size = static_cast<int32_t>(n);
  it->pos = 0;
  it->inmem = 1;
  return true;
}

bool CoreFsys::inmem(int32_t id) {
  const CoreFsit* it = fndid(id);
  return it != nullptr && it->inmem != 0;
}

CoreStrg CoreFsys::bytes(int32_t id) {
  const CoreFsit* it = fndid(id);
  if (it == nullptr || !it->inmem || it->bytes() == nullptr) return CoreStrg("");
  std::string s;
  s.reserve(static_cast<size_t>(it->size));
  for (int32_t i = 0; i < it->size; ++i) {
    const char c = static_cast<char>(it->bytes()[i]);
    if (c != 0) s.push_back(c);
  }
  return CoreStrg(s.c_str());
}

int32_t CoreFsys::datap(int32_t id, uint8_t*& out) {
  const CoreFsit* it = fndid(id);
  if (it == nullptr || !it->inmem) {
    out = nullptr;
    return 0;
  }
  out = it->bytes();
  return it->size;
}

bool CoreFsys::exist(CoreStrg name) {
  // A name that ends in a container reference goes through the registration,
  // which loads that container.
  const CoreStrg t = name.trim();
  if (t.size() > 0 && t.text()[t.size() - 1] == '}') {
    uint8_t existed = 0;
    const int32_t id = regit(existed, name, false, false, false, false);
    return inmem(id) || fexists(basedir, name);
  }
  // A name that names nothing is not registered: every question about a
  // missing name would add an item, and every later loose lookup (which walks
  // the items) would grow with them, square in a bank of missing programs.
  const CoreFsit* it = fndit(name);
  if (it != nullptr && it->inmem) return true;
  if (!fexists(basedir, name)) return false;
  if (it == nullptr) {
    uint8_t existed = 0;
    regit(existed, name, false, false, false, false);
  }
  return true;
}

bool CoreFsys::loadf(CoreStrg name, CoreStrg path, bool missing) {
  CoreLock g(lock);
  if (missing && exist(name)) return true;
  uint8_t existed = 0;
  const int32_t id = regit(existed, name, false, false, true, false);
  if (inmem(id)) return false;
  return loadi(id, true, path);
}

bool CoreFsys::open(int32_t id, CoreStrg mode, bool whole) {
  CoreFsit* it = fndid(id);
  if (it == nullptr) return false;
  if (it->inmem) {
    it->pos = 0;
    return true;
  }
  it->closef();
  const CoreStrg path = diskpath(it);
  if (!readable(path)) return false;
  it->mode = mode;
  FILE* fp = fopenp(path, mode.text());
  if (fp == nullptr) return false;
  it->file.setfp(fp, path);
  it->isopen = 1;
  if (!whole) return true;

  // Whole-file mode: the file is read once into the manager's buffer.
  const int64_t n = fileSize(fp);
  bool ok = n >= 0;
  if (ok) {
    wpos = 0;
    wsize = 0;
    wbuf.allcb(pool, static_cast<int32_t>(n), CoreStrg("wbuff"));
    ok = n == 0 || std::fread(wbuf.bytes(), static_cast<size_t>(n), 1, fp) == 1;
    ok = ok && fseeko(fp, 0, SEEK_SET) == 0;
  }
  if (!ok) {
    wbuf.free_();
    it->closef();
    return false;
  }
  wsize = static_cast<int32_t>(n);
  return true;
}

void CoreFsys::close(int32_t id, bool freeb) {
  CoreFsit* it = fndid(id);
  if (it == nullptr || !it->isopen) return;
  it->closef();
  if (freeb) {
    wbuf.free_();
    wpos = 0;
    wsize = 0;
  }
}

int32_t CoreFsys::read(int32_t id, void* dest, int32_t n, bool whole) {
  CoreFsit* it = fndid(id);
  if (it == nullptr || n < 0) return 0;
  if (it->inmem) {
    if (it->pos < 0 || it->pos >= it->size || !inRange(it->pos, n, it->size)) return 0;
    if (n > 0) std::memcpy(dest, it->bytes() + it->pos, static_cast<size_t>(n));
    it->pos += n;
    return 1;
  }
  if (!it->isopen || it->file.fp == nullptr) return 0;
  if (whole) {
    if (!inRange(wpos, n, wsize) || (n > 0 && wbuf.bytes() == nullptr)) return 0;
    if (n > 0) std::memcpy(dest, wbuf.bytes() + wpos, static_cast<size_t>(n));
    wpos += n;
    return 1;
  }
  return static_cast<int32_t>(std::fread(dest, static_cast<size_t>(n), 1, it->file.fp));
}

int32_t CoreFsys::seek(int32_t id, int32_t offset, int32_t origin, bool whole) {
  CoreFsit* it = fndid(id);
  if (it == nullptr || origin < 0 || origin > 2) return -1;
  if (it->inmem) {
    const int64_t base = origin == 0 ? 0 : origin == 1 ? it->pos : static_cast<int64_t>(it->size) - 1;
    const int64_t target = base + offset;
    if (target < 0 || target >= it->size) return -1;
    it->pos = target;
    return 0;
  }
  if (!it->isopen || it->file.fp == nullptr) return -1;
  if (whole) {
    const int64_t base = origin == 0 ? 0 : origin == 1 ? wpos : wsize;
    const int64_t target = base + offset;
    if (target < 0 || target > INT32_MAX) return -1;
    wpos = static_cast<int32_t>(target);
    return 0;
  }
  static const int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  return fseeko(it->file.fp, offset, kWhence[origin]) == 0 ? 0 : -1;
}

int32_t CoreFsys::skip_(int32_t id, int64_t offset) {
  CoreFsit* it = fndid(id);
  if (it == nullptr) return -1;
  if (it->inmem) {
    int64_t target = 0;
    if (__builtin_add_overflow(it->pos, offset, &target) || target < 0 || target >= it->size) return -1;
    it->pos = target;
    return 0;
  }
  if (!it->isopen || it->file.fp == nullptr) return -1;
  return fseeko(it->file.fp, static_cast<off_t>(offset), SEEK_CUR) == 0 ? 0 : -1;
}

int64_t CoreFsys::tell(int32_t id, bool whole) {
  CoreFsit* it = fndid(id);
  if (it == nullptr) return -1;
  if (it->inmem) return it->pos;
  if (!it->isopen || it->file.fp == nullptr) return -1;
  if (whole) return wpos;
  return static_cast<int64_t>(ftello(it->file.fp));
}

CoreStrg CoreFsys::getas(CoreStrg name, bool& opened, bool keep) {
  CoreStrg result = kItemNone;
  uint8_t existed = 0;
  const int32_t id = regit(existed, name, true, false, false, false);
  opened = open(id, CoreStrg("rb"), false);
  if (opened) {
    // The end position of a memory item is its last byte, so its text holds
    // every byte but the last; an empty item (end -1) gives the empty text.
    seek(id, 0, 2, false);
    const int64_t n = tell(id, false);
    if (n < 0 || n >= INT32_MAX) {
      result = CoreStrg("");
    } else {
      CorePbuf buf;
      buf.allcb(pool, static_cast<int32_t>(n) + 1, CoreStrg("getas"));
      seek(id, 0, 0, false);
      if (n > 0) read(id, buf.bytes(), static_cast<int32_t>(n), false);
      buf.bytes()[n] = 0;
      result = CoreStrg(reinterpret_cast<const char*>(buf.bytes()));
    }
    close(id, false);
  }
  if (keep && !inmem(id)) {
    setit(id, reinterpret_cast<const uint8_t*>(result.text()), result.size() > 0 ? result.size() : 0, true, kItemNone,
          false, false);
  }
  return result;
}

CoreXmln* CoreFsys::ldxml(CoreHndl<CoreXml_> doc, CoreStrg name) {
  uint8_t existed = 0;
  const int32_t id = regit(existed, name, false, false, false, false);
  loadi(id, true, kItemNone);
  if (!doc.valid()) return nullptr;
  // An item that could not be loaded reads as a missing text: no root.
  return doc->load(inmem(id) ? bytes(id) : kItemNone, false, false);
}
