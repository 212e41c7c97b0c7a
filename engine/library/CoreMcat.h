#pragma once
// CoreMcat: the module catalogue of the data path's module folder.
//
// Least form: it keeps its folder and catalogues no module, until the
// catalogue is built in full.
#include "engine/core/McatFace.h"
#include "engine/runtime/CoreStrg.h"

class CoreMcat : public McatFace {
 public:
  CoreMcat(CoreStrg datadir, CoreStrg subpath) : folder_(datadir + subpath) {}
  int32_t count() override { return 0; }
  bool path(const CoreStrg&, CoreStrg&, CoreStrg&, CoreStrg&) override { return false; }
  const CoreStrg& folder() const noexcept { return folder_; }

 private:
  CoreStrg folder_;
};
