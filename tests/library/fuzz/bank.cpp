// libFuzzer target for the program library's bank and chunk documents: the
// first byte picks the reader (a bank document loaded into a bank, or a
// chunk document read into slots) and its options, the rest is the
// document. The library reads below an empty data folder with its cache
// off, so every program a bank names is missing; the slots it fills are
// listed and the first one's chunk written again. Nothing may crash,
// overrun, leak or throw.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/documents/CoreXml_.h"
#include "engine/runtime/Logger.h"
#include "tests/library/PlibRig.h"

namespace {

// The data folder, made once; each input gets a fresh library over it.
struct Folder {
  TempDir dir;
  Folder() { loginit(-1); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static Folder folder;
  PlibOpts o;
  o.cacheon = 0;
  CorePlib lib(plibargs(folder.dir.path(), o));
  const std::uint8_t op = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((op & 1) == 0) {
    (void)lib.ldbnk(CoreStrg("0"), (op >> 1) & 3, 1, (op & 8) ? 48.0 : 0.0, (op & 16) ? 1.0 : 0.0,
                    (op & 32) ? 1 : 0, 0, CoreStrg(text.c_str()));
  } else {
    bool lazy = false, ignore = false;
    CoreHndl<CoreXmlb> patch(new CoreXml_());
    const int32_t slot = lib.chkrd(CoreStrg(text.c_str()), (op & 2) != 0, lazy, ignore, (op & 4) ? 0 : -1,
                                   (op & 8) != 0, (op & 16) ? &patch : nullptr);
    if (slot >= 0) (void)lib.chkwr(slot, (op & 32) != 0, patch);
  }
  (void)lib.lstng(CoreStrg(">"));
  return 0;
}
