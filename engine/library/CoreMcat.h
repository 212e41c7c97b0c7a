#pragma once
// CoreMcat: the module catalogue of an engine instance: one record per module
// description file ("*.XML" in data folder + module sub-path, XML subset or
// JSON form, with a MODULE section), keyed by the module's NAME. Built once;
// read-only afterwards.
//
// The first file that defines a NAME wins; a file without NAME defines
// "NULL". Records are stored under NAME as read while lookups use mcatkey, so
// a NAME holding a slash or a backslash is never found. A missing folder, or
// an empty module sub-path, leaves the catalogue empty; unreadable or
// malformed files and files without MODULE are skipped.
//
// The record list is a sorted locked list; each access takes its lock for
// the element it reads.
#include <cstdint>

#include "engine/core/McatFace.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreStrg.h"

// mcatkey: the catalogue key of a module name: every "/" and then every "\"
// removed.
CoreStrg mcatkey(CoreStrg name);

class CoreMcat : public McatFace {
 public:
  CoreMcat(CoreStrg datadir, CoreStrg subpath);
  CoreMcat(const CoreMcat&) = delete;
  CoreMcat& operator=(const CoreMcat&) = delete;

  // rdmod: reads one description file into the catalogue.
  void rdmod(CoreStrg file);

  // McatFace
  int32_t count() override { return mods_.count(); }
  bool path(const CoreStrg& name, CoreStrg& file, CoreStrg& category, CoreStrg& datasub) override;
  CoreStrg folder() override { return folder_; }
  bool modat(int32_t i, CoreStrg& name, CoreStrg& datasub) override;

 private:
  struct Rec {
    CoreStrg name;
    CoreStrg datasub{"NULL"};
    CoreStrg file;
    CoreStrg category;
  };
  CoreStrg folder_{""};
  CoreList<Rec> mods_;
};
