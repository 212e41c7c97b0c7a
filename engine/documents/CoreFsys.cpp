// The file-system manager: construction and teardown, registration and
// lookup of item names, container references in braces, directories.
#include "engine/documents/CoreFsys.h"

#include <cstring>
#include <utility>

#include "engine/documents/FsysHelpers.h"
#include "engine/platform/Files.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/PathKey.h"
#include "engine/runtime/PathUtil.h"

namespace {

const CoreStrg kNone("0");
const CoreStrg kNull("NULL");

// text of an id, the id index's key.
CoreStrg idkey(int32_t id) { return CoreStrg(static_cast<int>(id)); }

bool isSep(char c) { return c == '/' || c == '\\'; }

}  // namespace

ContainerKeys& fsyskeys() {
  static ContainerKeys keys;
  return keys;
}

CoreFsys::CoreFsys(CoreHndl<CorePool> pool_, CoreStrg dir, bool single_)
    : keycodes(fsyskeys().codes),
      keys(fsyskeys().keys),
      wkey(kNull),
      lastct(kNull),
      pool(pool_),
      basedir(dir),
      seconddir(dir),
      toctext(kNull),
      single(single_ ? 1 : 0),
      cipher(new FsysCipher()),
      ldlock(new CoreSema()) {}

CoreFsys::CoreFsys(CoreHndl<CorePool> pool_) : CoreFsys(pool_, CoreStrg(""), false) {}

CoreFsys::~CoreFsys() {
  cipher.reset();
  clear();
  // Wake a user waiting for the load lock: take it when free and give it back
  // at once; a held lock is left to its holder.
  if (ldlock.valid() && ldlock->tryac()) ldlock->relse();
  wbuf.free_();
}

void CoreFsys::clear() {
  // The indexes go first so that no lookup can reach a record being deleted.
  {
    CoreLock g(names.ilock);
    names.reset();
  }
  {
    CoreLock g(ids.ilock);
    ids.reset();
  }
  items.delall();
}

bool CoreFsys::confined(const CoreStrg& name) {
  const CoreStrg t = name.trim();
  const char* s = t.text();
  const int32_t n = t.size() > 0 ? t.size() : 0;
  if (n == 0) return true;
  if (isSep(s[0])) return false;
  if (n >= 2 && s[1] == ':') return false;
  // ".." as a whole component, between separators or at either end.
  int32_t start = 0;
  for (int32_t i = 0; i <= n; ++i) {
    if (i == n || isSep(s[i])) {
      if (i - start == 2 && s[start] == '.' && s[start + 1] == '.') return false;
      start = i + 1;
    }
  }
  return true;
}

CoreFsit* CoreFsys::fndid(int32_t id) {
  FsysEnt* e = ids.find(idkey(id));
  return e != nullptr ? e->item : nullptr;
}

CoreFsit* CoreFsys::fndit(CoreStrg name) {
  if (FsysEnt* e = names.find(pathkey(name))) return e->item;
  const CoreStrg query = name.trim().upper();
  // An empty query occurs in every name, and an empty name in every query:
  // neither may decide a loose match.
  if (query.size() <= 0) return nullptr;
  const int32_t n = items.count();
  for (int32_t row = 0; row < n; ++row) {
    CoreFsit* it = items.at(row);
    if (it == nullptr || it->name.size() <= 0) continue;
    if (std::strstr(query.text(), it->name.text()) != nullptr || std::strstr(it->name.text(), query.text()) != nullptr)
      return it;
  }
  return nullptr;
}

int32_t CoreFsys::getid(CoreStrg name) {
  const CoreFsit* it = fndit(name);
  return it != nullptr ? it->id : -1;
}

CoreStrg CoreFsys::rowit(int32_t row, int32_t& id) {
  const CoreFsit* it = items.at(row);
  if (it == nullptr) {
    id = -1;
    return CoreStrg("");
  }
  id = it->id;
  return it->name;
}

bool CoreFsys::ldref(CoreStrg cname) {
  if (!confined(cname)) return false;
  const CoreStrg key = pathkey(cname);
  if (loaded.findn(key) != nullptr) return false;
  if (!ldfil(slashes(seconddir + cname))) return false;
  loaded.insnm(key);
  return true;
}

bool CoreFsys::addct(CoreStrg name) {
  // Container names come from documents: one that could leave the base
  // directory is never opened.
  if (!confined(name)) {
    logerr(CoreStrg("container refused: the name leaves the folder: ") + name, 1);
    return false;
  }
  const CoreStrg key = pathkey(name);
  CoreLock g(lock);
  if (opened.findn(key) != nullptr) return false;
  if (!fexists(basedir, slashes(name.trim()))) return false;
  opened.insnm(key);
  return true;
}

int32_t CoreFsys::regit(uint8_t& existed, CoreStrg name, bool crypt_, bool exact, bool indexed, bool comp,
                        bool confine) {
  existed = 0;
  // A name ending in "{container}" names an item inside that container.
  const CoreStrg t = name.trim();
  if (t.size() > 0 && t.text()[t.size() - 1] == '}') {
    CoreStrg outside;
    CoreStrg inside;
    if (bracesplit(t, outside, inside)) {
      ldref(inside);
      name = outside;
    }
  }
  if (confine && !confined(name)) return -1;

  const CoreStrg key = pathkey(name);
  const CoreStrg norm = name.trim().upper();
  const CoreStrg trimmed = name.trim();

  CoreFsit* found = nullptr;
  if (exact) {
    if (indexed) {
      if (FsysEnt* e = names.find(key)) found = e->item;
    }
  } else {
    found = fndit(name);
  }
  if (found != nullptr) {
    existed = 1;
    return found->id;
  }

  // A new record, complete before any other thread can see it.
  CoreFsit* it = new CoreFsit();
  it->key = key;
  it->name = norm;
  it->trimmed = trimmed;
  it->crypt = crypt_ ? 1 : 0;
  it->comp = comp ? 1 : 0;
  it->source = kNone;
  {
    // The id is taken under the list lock, so that registrations racing on
    // one manager still get ids of their own.
    CoreLock g(items.lock);
    try {
      items.array.insert(it, -1);
    } catch (...) {
      delete it;
      throw;
    }
    it->id = nextid;
    nextid = nextid == INT32_MAX ? 0 : nextid + 1;
  }
  if (indexed && key != kNone && key.size() > 0) {
    if (FsysEnt* e = names.insrt(key)) e->item = it;
  }
  if (FsysEnt* e = ids.insrt(idkey(it->id))) e->item = it;
  return it->id;
}

void CoreFsys::dropit(int32_t id) {
  CoreFsit* it = fndid(id);
  if (it == nullptr) return;
  if (FsysEnt* e = names.find(it->key); e != nullptr && e->item == it) names.remov(it->key);
  ids.remov(idkey(id));
  {
    CoreLock g(items.lock);
    for (int32_t row = items.array.count() - 1; row >= 0; --row) {
      if (items.array[row] == it) {
        items.array.remove(row);
        break;
      }
    }
  }
  delete it;
}

void CoreFsys::setdr(CoreStrg d) {
  if (!d.tagged()) return;
  basedir = d;
  if (seconddir == CoreStrg("")) seconddir = d;
}

void CoreFsys::setsd(CoreStrg d) { seconddir = d; }

void CoreFsys::setrr(std::vector<std::string> roots) { readroots = std::move(roots); }

void CoreFsys::settr(std::vector<std::string> roots) { trustroots = std::move(roots); }

const CoreFsys*& CoreFsys::trustload() noexcept {
  thread_local const CoreFsys* loading = nullptr;
  return loading;
}

bool CoreFsys::trusted(int32_t id) {
  const CoreFsit* it = fndid(id);
  return it != nullptr && it->inmem != 0 && it->trusted != 0;
}

bool CoreFsys::readable(const CoreStrg& path) const {
  if (readroots.empty()) return true;
  for (const std::string& r : readroots)
    if (plat::within(path.text(), r.c_str())) return true;
  logmsg(CoreStrg("read refused, outside the data folders: ") + path, 1, 2);
  return false;
}

void CoreFsys::crypt(uint8_t* buf, int32_t n, CoreStrg key) {
  if (buf == nullptr || n <= 0 || !cipher.valid()) return;
  rc4crypt(cipher->state, buf, n, key.text(), key.size() > 0 ? key.size() : 0);
}

int32_t CoreFsys::regit(CoreStrg name, uint8_t& existed, int32_t mode1, int32_t mode2, int32_t mode3, int32_t mode4,
                        CoreStrg, CoreStrg, CoreStrg) {
  return regit(existed, name, mode1 != 0, mode2 != 0, mode3 != 0, mode4 != 0);
}

int32_t CoreFsys::loadi(int32_t id, int32_t mode, CoreStrg text) {
  loadi(id, mode != 0, text);
  const CoreFsit* it = fndid(id);
  return it != nullptr && it->inmem ? it->size : -1;
}

bool CoreFsys::memitem(int32_t id, const uint8_t*& bytes_, int32_t& size) {
  const CoreFsit* it = fndid(id);
  if (it == nullptr || !it->inmem || it->bytes() == nullptr || it->size <= 0) return false;
  bytes_ = it->bytes();
  size = it->size;
  return true;
}
