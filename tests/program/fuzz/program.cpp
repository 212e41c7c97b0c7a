// libFuzzer target for program documents through the program loader: any
// byte sequence is parsed as a program document (XML or JSON) and loaded
// into one program object as the engine's load step does (both call forms,
// chosen by the first byte).
// Vector files are read from an empty folder, so every kernel is missing.
// Only a document the reader refuses may end the input early; nothing may
// crash, overrun, leak or throw out of the loader.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "engine/documents/CoreXml_.h"
#include "engine/program/CoreProg.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/Logger.h"
#include "tests/program/ProgRig.h"
#include "tests/support/TempDir.h"

namespace {

struct Loader {
  TempDir dir;
  ProgRig rig;
  CoreProg prog;
  Loader() : prog(args(rig, dir)) { loginit(-1); }
  static ProgArgs args(ProgRig& r, const TempDir& d) {
    r.fsys->setdr(CoreStrg((d.path() + "/").c_str()));
    ProgArgs a = r.args();
    a.vecdir = CoreStrg((d.path() + "/").c_str());
    a.datadir = a.vecdir;
    return a;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static Loader one;
  const bool native = (data[0] & 1) != 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  CoreXml_ doc;
  const CoreXmln* root = nullptr;
  try {
    root = doc.parse(CoreStrg(text.c_str()));
  } catch (const CoreAnsx&) {
    return 0;
  }
  one.prog.minblockdim = 64;
  try {
    (void)(native ? one.prog.load_(root, true, false, false, true, 0, 0)
                  : one.prog.load_(root, false, (data[0] & 2) != 0, (data[0] & 4) != 0, false, 0, 0));
  } catch (const std::bad_alloc&) {
  }
  one.prog.reset();
  return 0;
}
