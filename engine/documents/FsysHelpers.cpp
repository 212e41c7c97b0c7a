// File helpers and bulk operations over the file-system manager's items.
#include "engine/documents/FsysHelpers.h"

#include <cstdio>
#include <cstring>

#include "engine/documents/CoreXml_.h"
#include "engine/platform/Files.h"
#include "engine/runtime/Base64.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/FileUtil.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/PathUtil.h"

namespace {

// The text "0" stands for "no value" here: an item without a container source, an XML item without
// a tree, and unused name arguments of load, setit and save.
const CoreStrg kFsNone("0");

// The extension argument of unlex and rldex: upper-cased and trimmed.
CoreStrg extkey(const CoreStrg& ext) { return ext.upper().trim(); }

// A container item of that extension: it came from a container (source
// text other than "0").
bool fromContainer(const CoreFsit* it, const CoreStrg& ext) {
  // ext is compared as given, so unlex and rldex pass it through extkey first.
  return it != nullptr && fileext(it->name) == ext && it->source != kFsNone;
}

}  // namespace

// Tests by opening for reading, so a file that exists but cannot be opened counts as missing. dir
// and name are joined without a separator; dir must bring its own.
bool fexists(CoreStrg dir, CoreStrg name) {
  FILE* fp = fopenp(dir + name, "rb");
  if (fp == nullptr) return false;
  std::fclose(fp);
  return true;
}

// Tries first, then dirs in index order, and stops at the first hit. found receives the directory
// alone, not the joined path, and is emptied when nothing matches.
bool fsfind(CoreStrg first, CoreVect<CoreStrg>& dirs, CoreStrg name, CoreStrg& found) {
  if (fexists(first, name)) {
    found = first;
    return true;
  }
  for (uint32_t i = 0; i < dirs.count(); ++i) {
    if (fexists(*dirs.at(i), name)) {
      found = *dirs.at(i);
      return true;
    }
  }
  found = CoreStrg("");
  return false;
}

// One bad item does not stop the export: it turns the result false and the loop goes on. Items not
// in memory are passed over and leave the result as it is.
bool CoreFsys::xport(bool json) {
  bool all = true;
  const int32_t n = items.count();
  for (int32_t row = 0; row < n; ++row) {
    CoreFsit* it = items.at(row);
    if (it == nullptr || !it->inmem) continue;
    // Names come from documents and containers: one that would leave the
    // base directory is never written, neither directly nor through a
    // symbolic link inside it (the link's target would be overwritten).
    if (!confined(it->name)) {
      all = false;
      continue;
    }
    if (plat::linkInside(basedir.text(), it->name.text())) {
      logerr(CoreStrg("export refused: a symbolic link lies on the path of ") + it->name, 1);
      all = false;
      continue;
    }
    const CoreStrg path = basedir + it->name;
    bool written = false;
    // Making the directories, parsing and writing share one try per item, so a throw from any of
    // them marks just this item as unwritten.
    try {
      mkdirs(path);
      if (fileext(path) == CoreStrg(".XML")) {
        // An item that does not read as a document is not written, and
        // the export goes on with the next item.
        CoreHndl<CoreXml_> doc(new CoreXml_());
        const CoreXmln* root = doc->parse(bytes(it->id));
        const CoreStrg body = root != nullptr ? doc->text(true, false, json) : CoreStrg("0");
        // A null root has become the text "0" above and is refused here, so no file holding a bare
        // "0" is written in place of a document.
        written = body != kFsNone && savef(path, body, json);
      } else {
        written = wrbytes(path, it->bytes(), it->size);
      }
    } catch (...) {
      written = false;
    }
    if (!written) logerr(CoreStrg("export: item not written: ") + it->name, 2);
    all = all && written;
  }
  return all;
}

// Drops the data of matching items but keeps their rows, names and sources. The cleared inmem flag
// is what rldex later looks for to bring them back.
void CoreFsys::unlex(CoreStrg ext) {
  const CoreStrg x = extkey(ext);
  for (int32_t row = items.count() - 1; row >= 0; --row) {
    CoreFsit* it = items.at(row);
    if (!fromContainer(it, x) || !it->inmem) continue;
    it->closef();
    it->dropd();
    it->inmem = 0;
  }
  loaded.delall();
}

void CoreFsys::rldex(CoreStrg ext) {
  const CoreStrg x = extkey(ext);
  for (int32_t row = items.count() - 1; row >= 0; --row) {
    CoreFsit* it = items.at(row);
    // inmem is tested afresh on each row, so when one load fills several items of the same
    // container, the remaining rows do not load it again.
    if (!fromContainer(it, x) || it->inmem) continue;
    load(it->source, kFsNone, true, CoreHndl<CoreFsys>(), false, nullptr, 0, false);
  }
  loaded.delall();
}

// Only sets the comp flag; the bytes stay as they are. pakit calls this after setit and before
// save, since an item not yet in memory would be missed.
void CoreFsys::cmpal() {
  for (int32_t row = items.count() - 1; row >= 0; --row) {
    CoreFsit* it = items.at(row);
    if (it != nullptr && it->inmem) it->comp = 1;
  }
}

CoreList<CoreStrg>& CoreFsys::mpath(CoreList<CoreStrg>& out) {
  const int32_t n = items.count();
  for (int32_t row = 0; row < n; ++row) {
    const CoreFsit* it = items.at(row);
    if (it == nullptr || !it->inmem) continue;
    *out.addnw() = basedir + it->name;
  }
  return out;
}

// Unlike mpath, which adds to the list it is given, this resizes out to the number of paths and
// overwrites its elements.
CoreVect<CoreStrg>& CoreFsys::mpatv(CoreVect<CoreStrg>& out) {
  CoreList<CoreStrg> paths;
  mpath(paths);
  CoreLock g(paths.lock);
  out.resize(static_cast<uint32_t>(paths.array.count()));
  for (int32_t i = 0; i < paths.array.count(); ++i) *out.at(static_cast<uint32_t>(i)) = *paths.array[i];
  return out;
}

// Loads the container into a temporary manager and adds the matching names to out. ext is not
// normalised here, unlike in unlex, so it must already have the form fileext gives.
void cntls(CoreHndl<CorePool> pool, CoreStrg path, CoreStrg ext, CoreList<CoreStrg>& out) {
  CoreHndl<CoreFsys> fs(new CoreFsys(pool));
  fs->load(path, kFsNone, false, CoreHndl<CoreFsys>(), false, nullptr, 0, false);
  const int32_t n = fs->count();
  for (int32_t row = 0; row < n; ++row) {
    int32_t id = -1;
    const CoreStrg name = fs->rowit(row, id);
    if (fileext(name) == ext) *out.addnw() = name;
  }
}

// The order matters: regit yields the id, setit attaches the bytes to it, cmpal flags the item,
// and save then writes the one-item container to strm.
bool pakit(CoreHndl<CorePool> pool, const uint8_t* bytes, int32_t n, CoreHndl<CoreBstr> strm, CoreStrg name,
           int32_t version) {
  CoreHndl<CoreFsys> fs(new CoreFsys(pool));
  uint8_t existed = 0;
  const int32_t id = fs->regit(existed, name, true, false, false, false);
  fs->setit(id, bytes, n, true, kFsNone, false, false);
  fs->cmpal();
  fs->save(kFsNone, strm, 1, version);
  return true;
}

bool flstr(CoreHndl<CorePool> pool, CoreHndl<CoreBstr> strm, CoreStrg path) {
  CoreHndl<CoreFsys> fs(new CoreFsys(pool));
  fs->loadf(path, path, false);
  const int32_t id = fs->getid(path);
  uint8_t* data = nullptr;
  const int32_t size = fs->datap(id, data);
  if (!fs->inmem(id) || !strm.valid()) return false;
  // An empty file succeeds without a write; otherwise write must return 1.
  return size == 0 || strm->write(data, size) == 1;
}

// Reads a container from the stream's current position to its end: with 100 bytes and pos 40, load
// gets 60 bytes starting at index 40. pos itself is not moved here. A return of 0 means failure or
// an empty item.
int32_t unpak(CoreHndl<CoreFsys> fsys, CoreHndl<CoreBstr> strm, uint8_t*& data, CoreStrg& name) {
  data = nullptr;
  if (!fsys.valid() || !strm.valid()) return 0;
  const int32_t total = static_cast<int32_t>(strm->mem.count());
  const int32_t from = strm->pos;
  if (from < 0 || from >= total) return 0;
  const uint8_t* image = strm->mem.at(static_cast<uint32_t>(from));
  if (!fsys->load(kFsNone, kFsNone, true, CoreHndl<CoreFsys>(), false, image, total - from, true)) return 0;
  CoreList<CoreStrg> paths;
  fsys->mpath(paths);
  // Takes the first in-memory item in row order, so fsys should hold none before the call, or an
  // older item would be returned instead.
  CoreStrg* first = paths.at(0);
  if (first == nullptr) return 0;
  name = *first;
  uint8_t existed = 0;
  const int32_t id = fsys->regit(existed, name, true, false, false, false);
  if (!fsys->inmem(id)) return 0;
  return fsys->datap(id, data);
}

// Gives the part of an entry before its first bar: "ab|c|d" gives "ab". Without a bar the whole
// entry is the name; a bar at the very start leaves the name empty.
void entnm(CoreStrg entry, CoreStrg& name) {
  const char* s = entry.text();
  const char* bar = std::strchr(s, '|');
  if (bar == nullptr) {
    name = entry;
    return;
  }
  name = CoreStrg("");
  if (bar > s) name.putat(s, 0, static_cast<int32_t>(bar - s) + 1, false);
}

// Looks for a container embedded as base64 in the last blank-separated word of a text file, marked
// by a leading H. out is emptied first, so every early return hands back an empty handle with
// found false.
CoreHndl<CoreFsys> ldemb(CoreHndl<CoreFsys>& out, CoreHndl<CorePool> pool, CoreStrg path, bool& found, CoreStrg& text) {
  found = false;
  out = CoreHndl<CoreFsys>();
  if (!fexists(CoreStrg(""), path)) return out;
  const CoreStrg whole = readtxtf(path);
  const char* s = whole.text();
  const int32_t len = whole.size() > 0 ? whole.size() : 0;
  int32_t blank = len - 1;
  while (blank >= 0 && s[blank] != ' ') --blank;
  const int32_t word = blank + 1;  // first character of the last word
  // In "ab Hxyz" len is 7, blank 2 and word 3, so "xyz" goes to the decoder. A text ending in a
  // blank gives word == len and is refused, as is an empty file.
  if (word >= len || s[word] != 'H') return out;

  // text is set before decoding, so it changes even when the image then fails to load. Without a
  // blank it keeps the whole content, marker word included.
  if (blank >= 0) {
    text = CoreStrg("");
    text.putat(s, 0, blank + 2, false);
  } else {
    text = whole;
  }
  CoreHndl<CoreBstr> encoded(new CoreBstr());
  encoded->write(s + word + 1, len - word - 1);
  CoreHndl<CoreBstr> decoded = b64strm(encoded);
  CoreHndl<CoreFsys> fs(new CoreFsys(pool));
  const int32_t n = static_cast<int32_t>(decoded->mem.count());
  const uint8_t* image = n > 0 ? decoded->mem.at(0) : nullptr;
  // The new manager reaches out only after a successful load, so found and a filled handle go
  // together.
  if (n > 0 && fs->load(kFsNone, kFsNone, true, CoreHndl<CoreFsys>(), false, image, n, false)) {
    found = true;
    out = fs;
  }
  return out;
}
