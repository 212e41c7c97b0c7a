/*
 * Collects module descriptions from a folder and hands out their file, category and data sub-path.
 * The constructor lists the folder and passes each file to rdmod, which stores a record under the
 * module's name; path then finds a record by name and modat by position. Both leave their output
 * arguments untouched when they return false.
 */
#include "engine/library/CoreMcat.h"

#include "engine/documents/CoreXml_.h"
#include "engine/documents/CoreXmln.h"
#include "engine/runtime/CoreVect.h"
#include "engine/runtime/FileUtil.h"
#include "engine/runtime/PathUtil.h"
#include "engine/runtime/TextUtil.h"

CoreStrg mcatkey(CoreStrg name) {
  return replall(replall(name, CoreStrg("/"), CoreStrg("")), CoreStrg("\\"), CoreStrg(""));
}

CoreMcat::CoreMcat(CoreStrg datadir, CoreStrg subpath) {
  // Returns before folder_ is set, so folder() then gives an empty text.
  if (subpath.size() <= 0) return;
  folder_ = datadir;
  CoreVect<CoreStrg> names;
  int32_t n = 0;
  // No separator is added here or before the file names below.
  const CoreStrg dir = datadir + subpath;
  dirlist(dir, CoreStrg("*.XML"), names, n, CoreStrg("0"));
  for (int32_t i = 0; i < n; ++i) rdmod(dir + *names.at(static_cast<uint32_t>(i)));
}

void CoreMcat::rdmod(CoreStrg file) {
  try {
    CoreXml_ doc;
    CoreXmln* root = doc.rdfil(file, false);
    if (root == nullptr || !root->haskv(CoreStrg("MODULE")) || root->getst(CoreStrg("MODULE")) == CoreStrg("0")) return;
    const CoreXmln* mod = root->findc(CoreStrg("MODULE"));
    // Files without NAME share the key "NULL", so the test below keeps just the first of them.
    const CoreStrg name = mod->haskv(CoreStrg("NAME")) ? mod->getst(CoreStrg("NAME")) : CoreStrg("NULL");
    // Built by one thread: the test and the insert need no common hold.
    if (mods_.findn(name) != nullptr) return;
    Rec* r = mods_.insnm(name);
    r->file = filename(file, false);
    r->datasub = mod->haskv(CoreStrg("DATASUBPATH")) ? mod->getst(CoreStrg("DATASUBPATH")) : CoreStrg("NULL");
    r->category = mod->haskv(CoreStrg("CATEGORY")) ? mod->getst(CoreStrg("CATEGORY")) : CoreStrg("");
  } catch (...) {
    // Unreadable or malformed: the file adds nothing.
  }
}

bool CoreMcat::path(const CoreStrg& name, CoreStrg& file, CoreStrg& category, CoreStrg& datasub) {
  // The asked name is reduced first: "A/B" is searched as "AB".
  const Rec* r = mods_.findn(mcatkey(name));
  if (r == nullptr) return false;
  file = r->file;
  category = r->category;
  datasub = r->datasub;
  return true;
}

bool CoreMcat::modat(int32_t i, CoreStrg& name, CoreStrg& datasub) {
  const Rec* r = mods_.at(i);
  if (r == nullptr) return false;
  name = r->name;
  datasub = r->datasub;
  return true;
}
