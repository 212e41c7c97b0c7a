#pragma once
// DictFace: the category dictionary an engine instance hands to its program
// libraries; the libraries turn category names into display texts with it.
#include "engine/runtime/CoreStrg.h"

class DictFace {
 public:
  virtual ~DictFace() = default;
  // lookp: the display text of `key` in `group`, or the key itself when the
  // dictionary has none (always, for this empty base). Both are passed
  // upper-cased and trimmed.
  virtual CoreStrg lookp(CoreStrg group, CoreStrg key) {
    (void)group;
    return key;
  }
};
