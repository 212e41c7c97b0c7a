// The effect's direct-processor list.
#include "engine/plugin/CoreDirc.h"
#include "engine/plugin/CoreDire.h"
#include "engine/plugin/CoreDirf.h"
#include "engine/plugin/CoreTvlg.h"
#include "engine/runtime/CoreLock.h"

// An unknown type leaves `made` null, yet the entry is still appended and takes an index, so later
// indexes count it.
int32_t CoreTvlg::newdirp(int32_t type) {
  CoreDiro* made = nullptr;
  switch (type) {
    case CoreDiro::kModule:
      made = new CoreDire();
      break;
    case CoreDiro::kRange:
      made = new CoreDirc();
      break;
    case CoreDiro::kFollower:
      made = new CoreDirf();
      break;
    default:
      break;
  }
  CoreHndl<CoreDiro> held(made);
  CoreLock guard(dirlock_);
  dirs_.push_back(held);
  // Read under the same lock as the append, so the index is that of the entry just added.
  return static_cast<int32_t>(dirs_.size()) - 1;
}

std::optional<CoreHndl<CoreDiro>> CoreTvlg::dirp(int32_t n) {
  CoreLock guard(dirlock_);
  if (n < 0 || n >= static_cast<int32_t>(dirs_.size()) || !dirs_[static_cast<std::size_t>(n)].valid()) return std::nullopt;
  return dirs_[static_cast<std::size_t>(n)];
}

void CoreTvlg::dirclr() {
  // Swapped out under the lock, the old handles are released only after the guard has gone.
  std::vector<CoreHndl<CoreDiro>> gone;
  {
    CoreLock guard(dirlock_);
    gone.swap(dirs_);
  }
}
