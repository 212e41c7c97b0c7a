// libFuzzer target for the skin model's readers: any byte sequence, read as
// a skin folder's ROM.XML (XML or, when it begins with '{', JSON), builds a
// model through every section reader and is written back as the merged
// document. Nothing may crash, overrun, leak or throw.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/runtime/Logger.h"
#include "engine/skin/CoreSkin.h"

namespace {
// A private folder for the whole run, removed at exit. The name is never
// destroyed: the exit handler that removes the folder runs after every
// static object's destructor.
const std::string& folder() {
  static const std::string* f = [] {
    char templ[] = "/tmp/tvskinfuzz.XXXXXX";
    const char* d = mkdtemp(templ);
    auto* s = new std::string(d != nullptr ? d : "/tmp");
    std::atexit([] {
      std::remove((folder() + "/ROM.XML").c_str());
      rmdir(folder().c_str());
    });
    return s;
  }();
  return *f;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    loginit(-1);
    return true;
  }();
  (void)quiet;
  const std::string path = folder() + "/ROM.XML";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  SkinArgs a;
  a.path = CoreStrg(folder().c_str());
  a.flag1 = size > 0 && (data[0] & 1) != 0 ? 1 : 0;
  CoreSkin s(std::move(a));
  (void)s.doc();
  return 0;
}
