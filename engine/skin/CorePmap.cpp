/*
 * Forwards the three-text records to names_, filling each one after addnw has returned it.
 */
#include "engine/skin/CorePmap.h"

void CorePmap::addnm(const CoreStrg& a, const CoreStrg& b, const CoreStrg& c) {
  Names* n = names_.addnw();
  n->a = a;
  n->b = b;
  n->c = c;
}

void CorePmap::clrnm() { names_.delall(); }

int32_t CorePmap::nmcount() { return names_.count(); }
