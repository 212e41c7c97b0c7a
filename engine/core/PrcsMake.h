#pragma once
// PrcsMake: the makers an engine instance builds its program object, program
// and preset libraries, dictionary, module catalogue and key index with. The
// engine passes the real ones; tests pass their own. A maker left empty leaves
// its member empty, except the program's, which defaults to the program object
// itself.
#include <functional>

#include "engine/core/DictFace.h"
#include "engine/core/KidxFace.h"
#include "engine/core/McatFace.h"
#include "engine/core/PlibFace.h"
#include "engine/program/CoreProg.h"

struct PrcsMake {
  std::function<CoreHndl<CoreProg>(ProgArgs)> prog;
  std::function<CoreHndl<PlibFace>(const PlibArgs&)> plib;
  // dict: from data path + DICTIONARYSUBPATH + DICTIONARYROMNAME.
  std::function<CoreHndl<DictFace>(CoreStrg path)> dict;
  // mcat: from the data path and MODULESUBPATH.
  std::function<CoreHndl<McatFace>(CoreStrg datadir, CoreStrg subpath)> mcat;
  std::function<CoreHndl<KidxFace>()> kidx;
};
