#pragma once
// CoreMitm: menu item record: one 132-byte record of a popup menu as the
// editor reads it from the effect and sends a choice back: the index of its
// parent record in the same buffer (-1 at the top level) and a 128-byte
// text. It is the effect's popup row itself, so both sides share one layout.
#include "engine/plugin/CorePmtb.h"
#include "engine/plugin/CorePmsg.h"

using CoreMitm = CorePopi;
static_assert(sizeof(CoreMitm) == CorePmsg::kItemSize, "menu item record layout");
