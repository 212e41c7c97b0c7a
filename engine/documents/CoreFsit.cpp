// The item record of the file-system manager.
#include "engine/documents/CoreFsit.h"

void CoreFsit::closef() noexcept {
  if (file.fp != nullptr) file.close();
  isopen = 0;
}

void CoreFsit::dropd() noexcept { data.free_(); }
