#include "engine/plugin/CoreSkin.h"

CoreSkin::CoreSkin(SkinArgs args) : args_(std::move(args)), doc_(""), pmap_(new CorePmap()), shared_(args_.patches) {
  // One routing layer whose tables are all defaults: every host parameter
  // (value, name, label and display text) reaches the first instance at its
  // own number. Without tables the engine routes host parameters nowhere.
  auto tables = std::make_shared<CorePtbl>();
  tables->layers = 1;
  ptbl_ = std::move(tables);
}
