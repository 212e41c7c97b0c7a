#include "engine/editor/CoreBitm.h"

#include <cairo.h>

#include "engine/editor/SharedPixels.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/FileUtil.h"
#include "engine/runtime/PathUtil.h"
#include "engine/skin/CoreSkin.h"

namespace {

// ondisk: the item of `name` in the file system would be read from disk:
// it is not one of the manager's memory items.
bool ondisk(CoreFsys& fs, const CoreStrg& name) {
  const int32_t id = fs.getid(name);
  return id < 0 || !fs.inmem(id);
}

// readable: the name may be read from the file system: confined, and a disk
// file only when it is a regular file of a skin's size (a FIFO or a device
// would block or never end).
bool readable(CoreFsys& fs, const CoreStrg& name) {
  if (!CoreFsys::confined(name)) return false;
  return !ondisk(fs, name) || CoreSkin::skinfile(fs.fpath(name));
}

}  // namespace

CoreBitm::~CoreBitm() {
  setPlatform(nullptr);
  bmcclr(cache_);
}

void CoreBitm::usedecoder() { setbmpdecoder(&SharedPixels::asplatform); }

bool CoreBitm::ldfsy(CoreHndl<CoreFsys> fsys, CoreStrg path, CoreStrg name) {
  name_ = name;
  if (!fsys.valid() || !readable(*fsys, path)) return false;
  void* platform = bmpitem(*fsys, path);
  if (platform == nullptr) return false;
  setPlatform(static_cast<cairo_surface_t*>(platform));
  return true;
}

CoreBmce* bmcins(CoreList<CoreBmce>& list, CoreStrg key) { return list.insnm(key); }

void bmcclr(CoreList<CoreBmce>& list) { list.delall(); }

void bmcprn(CoreList<CoreBmce>& list) {
  CoreLock g(list.lock);
  for (int32_t i = list.array.count(); i-- > 0;) {
    CoreBmce* e = list.array[i];
    if (e != nullptr && e->bitmap.count() > 1) continue;
    list.array.remove(i);
    delete e;
  }
}

void bmload(CoreBitm* pool, CoreList<CoreBmce>& editor, CoreHndl<CoreFsys> fsys, CoreStrg name, CoreBitm** out,
            int32_t id, CoreHndl<CoreFsys> second, bool force) {
  if (out != nullptr) *out = nullptr;
  if (pool == nullptr || !fsys.valid()) return;
  const CoreStrg base = fsys->dir();
  // 1. Missing: no file named, or none the file system may give.
  // The file kind is checked before the existence test, which opens the
  // file (a FIFO would block it).
  const bool missing = !force && (name == CoreStrg("0") || !readable(*fsys, name) || !fsys->exist(name));
  // 2. Path and id.
  CoreStrg path;
  if (!missing) {
    path = pathjoin(name, pool->suffix());
    id = 0;
  }
  // 3. Key.
  const CoreStrg key = base.upper() + CoreStrg("_") + path.upper() + CoreStrg("_") + CoreStrg(static_cast<int>(id));
  // 4. Cache lookup: the last entry of the key, reused only when it is the
  // same request.
  CoreList<CoreBmce>& cache = pool->cache();
  CoreBmce* e = cache.findn(key);
  if (e == nullptr || !(e->path.upper() == path.upper()) || !(e->base.upper() == base.upper()) || e->id != id) {
    e = bmcins(cache, key);
    e->path = path;
    e->base = base;
    e->id = id;
    e->bitmap = CoreHndl<CoreBitm>(new CoreBitm(false));
    // 5. A new file entry loads its pixels, the second file system first.
    if (id == 0 && path.size() > 0 && !(path == CoreStrg("0"))) {
      const bool done = second.valid() && e->bitmap->ldfsy(second, path, name);
      if (!done) e->bitmap->ldfsy(fsys, path, name);
    }
  }
  // 6. Registration in the editor's list, once per key.
  if (editor.findn(e->name) == nullptr) {
    CoreBmce* r = bmcins(editor, e->name);
    r->path = e->path;
    r->base = e->base;
    r->id = e->id;
    r->bitmap = e->bitmap;
  }
  // 7.
  if (out != nullptr) *out = e->bitmap.get();
}
