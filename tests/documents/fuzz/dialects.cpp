// libFuzzer target for the scrambled dialect readers. The input is a whole
// document text: its "$", dialect number, key and "@" header picks the reader
// through the reader factory (the seeds carry one for every dialect), so
// mutations reach every reader and the plain one. Whatever tree comes out is
// walked and looked up. Reading may refuse a text with CoreAnsx; nothing may
// crash, overrun or leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/documents/CoreXmlb.h"
#include "engine/documents/CoreXmln.h"
#include "engine/documents/Dialects.h"
#include "engine/runtime/CoreAnsx.h"

namespace {

// Touches every node's name and looks each child up by name in its parent.
std::size_t walk(const CoreXmln* node, int depth) {
  std::size_t n = static_cast<std::size_t>(node->name.size());
  if (depth > 200) return n;
  for (std::int32_t i = 0; i < node->nkids(); ++i) {
    const CoreXmln* k = node->kid(i);
    if (k == nullptr) continue;
    (void)node->count(k->name);
    (void)node->getst(k->name);
    n += walk(k, depth + 1);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::int32_t dialect = 0;
  CoreStrg key, body;
  (void)dlghead(CoreStrg(text.c_str()), dialect, key, body);
  try {
    CoreHndl<CoreXmlb> doc = xmlopen(CoreStrg(text.c_str()));
    if (doc.valid() && doc->root() != nullptr) (void)walk(doc->root(), 0);
  } catch (const CoreAnsx&) {
  }
  return 0;
}
