#include "engine/documents/CoreTxtf.h"

#include <cstdio>
#include <memory>
#include <string>

#include "engine/platform/Files.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/PathUtil.h"

void CoreTxtf::append(const char* text) {
  std::unique_ptr<CoreStrg> line(new CoreStrg(text));
  CoreLock g(lines.lock);
  lines.array.insert(line.get(), -1);
  line.release();
}

bool CoreTxtf::read(CoreStrg path) {
  FILE* f = fopenp(path, "rb");
  lines.delall();
  cursor = 0;
  if (f == nullptr) return false;
  std::string line;
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    for (std::size_t i = 0; i < got; ++i) {
      const char c = buf[i];
      if (c == '\0') continue;
      line.push_back(c);
      if (c == sep) {
        append(line.c_str());
        line.clear();
      }
    }
  }
  std::fclose(f);
  return true;
}

bool CoreTxtf::flush(CoreStrg path) {
  std::string out;
  int32_t next = cursor;
  for (;;) {
    const CoreStrg* line = lines.at(next);
    if (line == nullptr) break;
    out.append(line->text(), static_cast<std::size_t>(line->size() > 0 ? line->size() : 0));
    out += sep;
    ++next;
  }
  const std::string where = plat::unixPath(path.text());
  // The first write replaces the file through a new file renamed into place;
  // later ones append whole records, a failed append leaving none of its
  // bytes behind. Either way the file holds whole records only.
  const bool ok = cursor == 0 ? plat::writeFile(where.c_str(), out.data(), out.size())
                              : plat::appendFile(where.c_str(), out.data(), out.size(), sep);
  if (ok) cursor = next;
  return ok;
}
