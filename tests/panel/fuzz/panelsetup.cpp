// Fuzz target: set-up documents and persistent-state files. The input is
// split at its first zero byte into a set-up document and a persistent
// file; its first byte also picks the resize and direct modes. Both are
// written to a private folder and read into a store, which then steps
// through its entries, names them, applies the restored and the first
// entry, and builds its popup menu and the menu's table.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/panel/CorePopm.h"
#include "engine/panel/CoreSetp.h"

namespace {

// folder: a private folder for the two files (made once).
const std::string& folder() {
  static const std::string dir = [] {
    char templ[] = "/tmp/fuzzsetup.XXXXXX";
    const char* made = mkdtemp(templ);
    return std::string(made != nullptr ? made : "/tmp") + "/";
  }();
  return dir;
}

void write(const std::string& path, const std::string& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  const size_t cut = all.find('\0');
  const std::string doc = all.substr(0, cut);
  const std::string persist = cut == std::string::npos ? std::string() : all.substr(cut + 1);
  const uint8_t modes = size > 0 ? data[0] : 0;
  write(folder() + "fz_setup.xml", doc);
  write(folder() + "persist.xml", persist);
  static CoreHndl<CoreSkin> skin(new CoreSkin(SkinArgs{}));
  SetpArgs a;
  a.folder = CoreStrg(folder().c_str());
  a.root = CoreStrg("fz");
  a.skin = skin;
  a.images = CoreStrg((modes & 4) != 0 ? "IMG.T2S" : "IMG");
  a.persist = CoreStrg((folder() + "persist.xml").c_str());
  a.resize = (modes & 1) != 0;
  a.direct = (modes & 2) != 0;
  CoreSetp s(a);
  const int32_t n = s.count();
  for (int32_t i = -1; i <= n; ++i) (void)s.mnutx(i);
  (void)s.findn(true);
  (void)s.findn(false);
  const CoreSetn* e = nullptr;
  (void)s.apply(s.rdpst(), &e, true);
  if (n > 0) (void)s.apply(s.mnutx(0), &e, false);
  (void)s.findn(true);
  CorePopm m;
  s.rdpop(m);
  (void)m.table(CoreStrg("title"), s.current());
  return 0;
}
