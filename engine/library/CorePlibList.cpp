// The library listing: one line per used slot, for the engine log.
#include <string>

#include "engine/library/CorePlib.h"
#include "engine/runtime/CoreLock.h"

namespace {

const char* flag(uint8_t f) { return f != 0 ? "1" : "0"; }

}  // namespace

// Each line carries the slot's own index, so unused slots leave gaps in the numbers: with slots 0
// and 3 used and an empty prefix, the lines start with "0- " and "3- ". The lock covers the whole
// walk, so all lines show one state.
CoreStrg CorePlib::lstng(CoreStrg prefix) {
  std::string out;
  CoreLock hold(lock_);
  for (uint32_t i = 0; i < slots_.count(); ++i) {
    const CorePent& p = slots_.at(i);
    if (p.used == 0) continue;
    out += prefix.text();
    out += std::to_string(i);
    out += "- ";
    out += p.name.text();
    out += "-V(";
    out += p.vecfile.text();
    out += ")-P(";
    out += p.file.text();
    out += ")-A(";
    out += p.altfile.text();
    out += ")-S(";
    out += p.entvec.text();
    out += ")-VALREQ";
    out += flag(p.valreq);
    out += "-PACKED";
    out += flag(p.crypted);
    out += "-CACHED";
    out += flag(p.hdronly);
    out += '\n';
  }
  return CoreStrg(out.c_str());
}
