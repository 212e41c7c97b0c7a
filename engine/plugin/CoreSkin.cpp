#include "engine/plugin/CoreSkin.h"

CoreSkin::CoreSkin(SkinArgs args) : args_(std::move(args)), doc_(""), pmap_(new CorePmap()), shared_(args_.patches) {}
