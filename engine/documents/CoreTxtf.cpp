#include "engine/documents/CoreTxtf.h"

#include <cstdio>
#include <memory>
#include <string>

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

void CoreTxtf::flush(CoreStrg path) {
  FILE* trunc = cursor == 0 ? fopenp(path, "wb") : nullptr;
  FILE* f = fopenp(path, "ab");
  if (trunc != nullptr) std::fclose(trunc);
  if (f == nullptr) return;
  for (;;) {
    const CoreStrg* line = lines.at(cursor);
    if (line == nullptr) break;
    const int32_t n = line->size();
    if (n > 0) std::fwrite(line->text(), 1, static_cast<std::size_t>(n), f);
    std::fputc(static_cast<unsigned char>(sep), f);
    ++cursor;
  }
  std::fclose(f);
}
