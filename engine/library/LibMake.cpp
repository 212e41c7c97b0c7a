/*
 * Binds the library interfaces of an engine instance to the classes that implement them here: each
 * maker builds a new object per call and returns it in a handle.
 */
#include "engine/library/LibMake.h"

#include "engine/library/CoreDict.h"
#include "engine/library/CoreKidx.h"
#include "engine/library/CoreMcat.h"
#include "engine/library/CorePlib.h"

PrcsMake libmake() {
  PrcsMake m;
  m.prog = [](ProgArgs a) { return CoreHndl<CoreProg>(new CoreProg(std::move(a))); };
  m.plib = [](const PlibArgs& a) { return CoreHndl<PlibFace>(new CorePlib(a)); };
  m.dict = [](CoreStrg path) { return CoreHndl<DictFace>(new CoreDict(path)); };
  m.mcat = [](CoreStrg dir, CoreStrg sub) { return CoreHndl<McatFace>(new CoreMcat(dir, sub)); };
  m.kidx = [] { return CoreHndl<KidxFace>(new CoreKidx()); };
  return m;
}
