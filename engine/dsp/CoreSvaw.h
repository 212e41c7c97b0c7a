#pragma once
// CoreSvaw: work item that builds one CoreSvca tree (ksetbld1 from depth 0)
// on a thread of a worker pool and writes the root, or null, to its result
// slot. Work items that share a holder must be given the same lock; the
// holder's own lock keeps its additions apart.
#include <cstdint>

#include "engine/dsp/KsetBuild.h"
#include "engine/runtime/CoreThwk.h"

class CoreSvaw : public CoreThwk {
 public:
  CoreSvaw(CoreHndl<CorePool> pool, CoreHndl<CoreFsys> fsys, CoreSvhl& holder, CoreList<nmtext>& list, int32_t rate,
           int32_t klen, CoreStrg key, CoreStrg prefix, CoreStrg bpsuf, CoreStrg fsuf, CoreStrg pathpfx,
           CoreSema* lock, CoreSvca** result)
      : pool_(pool), fsys_(fsys), holder_(holder), list_(list), rate_(rate), klen_(klen), key_(key),
        prefix_(prefix), bpsuf_(bpsuf), fsuf_(fsuf), pathpfx_(pathpfx), lock_(lock), result_(result) {}

  // work: builds the tree; a build that throws (no memory) gives null.
  void work() override;

 private:
  CoreHndl<CorePool> pool_;
  CoreHndl<CoreFsys> fsys_;
  CoreSvhl& holder_;
  CoreList<nmtext>& list_;
  int32_t rate_;
  int32_t klen_;
  CoreStrg key_, prefix_, bpsuf_, fsuf_, pathpfx_;
  CoreSema* lock_;
  CoreSvca** result_;
};
