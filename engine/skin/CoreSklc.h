#pragma once
// CoreSklc: the process's layouts, one for each skin read: the skin models
// that read equal inputs (the same document tree, the same ALT flag; see
// CoreSkin) hold one layout between them. The cache holds its layouts
// weakly: the last model that holds one frees it, and the next model that
// reads that skin makes it again.
//
// Its lock is taken when a model hands over the layout it read (at an
// instance's open) and when the last holder of a layout lets it go (at a
// close), never by a reader of a layout.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/skin/CoreSkly.h"

class CoreSklc {
 public:
  CoreSklc() = delete;

  // share: the layout held under `key` while one lives (`made` is then
  // freed), otherwise `made`, held under `key` from now on.
  static std::shared_ptr<const CoreSkly> share(const std::string& key, std::unique_ptr<CoreSkly> made);
  // live: the layouts the cache holds that some model still holds.
  static int32_t live();
};
