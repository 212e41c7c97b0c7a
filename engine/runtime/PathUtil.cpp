/*
 * Takes paths apart and rebuilds them, and passes whole files to and from the platform layer. The
 * functions from pathsplit to pathjoin run split once and put together the parts they need, so
 * they agree on where folder, name and extension begin. nextnm works through fileext and pathrpl
 * instead. No state is kept between calls.
 */
#include "engine/runtime/PathUtil.h"

#include <algorithm>
#include <string>

#include "engine/platform/Files.h"
#include "engine/runtime/FileUtil.h"
#include "engine/runtime/RuntimeTexts.h"
#include "engine/runtime/TextUtil.h"

namespace {

bool isSep(char c) noexcept { return c == '\\' || c == '/'; }

struct Parts {
  std::string drive, folder, name, ext;
};

// The path split shared by every helper that takes a path apart.
Parts split(const CoreStrg& path) {
  const std::string p = path.text();
  Parts out;
  std::size_t i = 0;
  const char d = p.empty() ? '\0' : p[0];
  if (p.size() >= 2 && p[1] == ':' && ((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z'))) i = 2;
  // The last separator and the last dot after position i; the dot counts
  // only when it stands in the last path element.
  std::size_t sep = std::string::npos;
  std::size_t dot = std::string::npos;
  for (std::size_t k = i + 1; k < p.size(); ++k) {
    if (isSep(p[k])) {
      sep = k;
      // Dropping an earlier dot keeps dot behind sep, so nameEnd is never below nameStart and the
      // length of the name cannot wrap.
      dot = std::string::npos;
    } else if (p[k] == '.') {
      dot = k;
    }
  }
  // For 'C:\a\b.xml' i is 2, sep 4 and dot 6, so nameStart 5 and nameEnd 6 give 'C:', '\a\', 'b'
  // and '.xml'.
  const std::size_t nameStart = sep == std::string::npos ? std::min(i, p.size()) : sep + 1;
  const std::size_t nameEnd = dot == std::string::npos ? p.size() : dot;
  out.drive = p.substr(0, i);
  out.folder = p.substr(i, nameStart - std::min(i, p.size()));
  out.name = p.substr(nameStart, nameEnd - nameStart);
  out.ext = p.substr(nameEnd);
  return out;
}

CoreStrg pathStrg(const std::string& s) { return CoreStrg(s.c_str()); }

}  // namespace

// The split is complete before the first assignment, so an output may be the variable passed as
// path.
void pathsplit(CoreStrg path, CoreStrg& drive, CoreStrg& folder, CoreStrg& name, CoreStrg& ext) {
  const Parts p = split(path);
  drive = pathStrg(p.drive);
  folder = pathStrg(p.folder);
  name = pathStrg(p.name);
  ext = pathStrg(p.ext);
}

CoreStrg fileext(CoreStrg path) { return pathStrg(split(path).ext).upper(); }

CoreStrg pathrpl(CoreStrg path, CoreStrg ext) {
  const Parts p = split(path);
  return pathStrg(p.drive + p.folder + p.name) + ext.lower();
}

CoreStrg filename(CoreStrg path, bool noext) {
  const Parts p = split(path);
  return pathStrg(noext ? p.name : p.name + p.ext);
}

CoreStrg pathdir(CoreStrg path) {
  const Parts p = split(path);
  return pathStrg(p.drive + p.folder);
}

CoreStrg pathjoin(CoreStrg path, CoreStrg suffix) {
  const Parts p = split(path);
  return pathStrg(p.drive + p.folder + p.name + suffix.text() + p.ext);
}

CoreStrg nextnm(CoreStrg path) {
  const CoreStrg ext = fileext(path);
  std::string base = pathrpl(path, CoreStrg("")).text();
  if (base.size() >= 3 && base[base.size() - 3] == '_') {
    const int32_t n = CoreStrg(base.substr(base.size() - 2).c_str()).toint();
    // n is at most 99, so the sum cannot overflow.
    const std::string next = padleft(inttxt(n + 1), 3, '0').text();
    base.replace(base.size() - 2, 2, next.substr(next.size() >= 2 ? next.size() - 2 : 0));
  } else {
    base += "_01";
  }
  return pathrpl(pathStrg(base), ext);
}

CoreStrg slashes(CoreStrg path) { return replch(path, '\\', '/'); }

FILE* fopenp(CoreStrg path, const char* mode) { return plat::openFile(slashes(path).text(), mode); }

bool wrbytes(CoreStrg path, const void* bytes, int32_t count) {
  // A negative count would turn into a huge size in the cast below; null bytes pass when count is
  // 0.
  if (count < 0 || (count > 0 && !bytes)) return false;
  return plat::writeFile(path.text(), bytes, static_cast<std::size_t>(count));
}

bool savef(CoreStrg path, CoreStrg text, bool plain) {
  // Handled before the texts are fetched, so a plain save works while none are bound.
  if (plain) return writetxt(path.text(), text.text());
  const RuntimeTexts* texts = rttexts();
  if (texts == nullptr) return false;
  const CoreStrg body = *texts->xmlHeader + *texts->xmlGeneratorLine + text;
  return writetxt(path.text(), body.text());
}

CoreStrg readtxtf(CoreStrg path) {
  std::string bytes;
  // A file holding just "0" reads the same as one that cannot be opened; an empty file gives an
  // empty text.
  if (!plat::readFile(slashes(path).text(), bytes)) return CoreStrg("0");
  return CoreStrg(bytes.c_str());  // up to the first zero byte
}
