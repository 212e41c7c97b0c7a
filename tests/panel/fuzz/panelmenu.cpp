// Fuzz target: menu documents from the engine. The input is the text of
// the menu setting; the display reads it into a popup menu's tree and
// flattens the tree into the menu's table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/panel/CoreDsif.h"
#include "tests/support/FakeEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string text;
  static FakeEngine f(1);
  static CoreDsif* d = [] {
    f.script([](const FakeCall& c, double&, std::string& t) {
      if (c.op != FakeOp::getbs || c.code != 262) return false;
      t = text;
      return true;
    });
    DsifArgs a;
    a.engine = f.engine;
    a.skin = CoreHndl<CoreSkin>(new CoreSkin(SkinArgs{}));
    a.batch = false;
    return new CoreDsif(a);
  }();
  text.assign(reinterpret_cast<const char*>(data), size);
  f.clear();
  CorePopm m;
  CoreHndl<CoreXml_> doc;
  d->mntre(262, m, doc, nullptr, nullptr);
  (void)m.table(CoreStrg("title"), CoreStrg("status"));
  return 0;
}
