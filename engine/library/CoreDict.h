#pragma once
// CoreDict: the category dictionary of the program libraries, read from its
// file under the data path.
//
// Least form: it keeps the file path and reads nothing, until the dictionary
// is built in full.
#include "engine/core/DictFace.h"
#include "engine/runtime/CoreStrg.h"

class CoreDict : public DictFace {
 public:
  explicit CoreDict(CoreStrg path) : path_(path) {}
  const CoreStrg& path() const noexcept { return path_; }

 private:
  CoreStrg path_;
};
