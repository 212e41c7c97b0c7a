/*
 * Builds the context's lock with the manager and drops it before the engine handle.
 */
#include "engine/plugin/CoreFsyt.h"

#include <utility>

CoreFsyt::CoreFsyt(CoreHndl<CorePool> pool, CoreStrg dir)
    : CoreFsys(std::move(pool), std::move(dir), false), lock_(std::make_unique<CoreSema>()) {}

CoreFsyt::~CoreFsyt() {
  lock_.reset();
  engine_.reset();
}
