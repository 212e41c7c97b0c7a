#pragma once
// CoreFsyt: the plug-in context's file-system manager: a manager that also
// keeps a handle to the engine object and a lock of its own for the context.
// No operation of the manager reads them. Teardown order: the lock, then the
// engine handle (the last release destroys the engine object), then the
// manager itself.
#include <memory>

#include "engine/documents/CoreFsys.h"
#include "engine/plugin/CoreEngn.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"

class CoreFsyt : public CoreFsys {
 public:
  CoreFsyt(CoreHndl<CorePool> pool, CoreStrg dir);
  ~CoreFsyt() override;

  CoreHndl<CoreEngn>& engine() noexcept { return engine_; }
  // lock: the context's lock; null once teardown has destroyed it.
  CoreSema* lock() noexcept { return lock_.get(); }

 private:
  CoreHndl<CoreEngn> engine_;
  std::unique_ptr<CoreSema> lock_;
};
