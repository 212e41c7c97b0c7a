// libFuzzer target for the document readers: any byte sequence is read as an
// XML or JSON document (comment stripping chosen by the first byte), and
// whatever tree comes out is looked up, written in both forms and read again.
// Reading may refuse a text with CoreAnsx; nothing may crash, overrun or leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/documents/CoreXml_.h"
#include "engine/runtime/CoreAnsx.h"

namespace {

void reread(const CoreStrg& text) {
  CoreXml_ again;
  try {
    again.parse(text);
  } catch (const CoreAnsx&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool strip = (data[0] & 1) != 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  CoreXml_ doc(strip);
  CoreXmln* root = nullptr;
  try {
    root = doc.parse(CoreStrg(text.c_str()));
  } catch (const CoreAnsx&) {
    return 0;
  }
  if (!root) return 0;
  if (CoreXmln* first = root->first()) {
    (void)root->getdb(first->name);
    (void)root->getin(first->name);
    (void)root->getid(first->name, 7);
    (void)root->getnt(first->name.trim().upper(), 1);
    (void)root->fndrc(first->name);
  }
  for (bool json : {false, true}) {
    for (bool indent : {false, true}) {
      const CoreStrg written = doc.text(indent, indent, json);
      reread(written);
    }
  }
  return 0;
}
