#include "engine/runtime/CoreMslt.h"

CoreMslt::CoreMslt(CoreStrg nm, CoreStrg alt) : name(""), altname("") {
  // Assignment copies only a constructed (tagged) source string.
  name = nm;
  altname = alt;
}

CoreStrg CoreMslt::dname() const {
  if (altname.size() <= 0 || altname == CoreStrg("0")) return name;
  return altname;
}
