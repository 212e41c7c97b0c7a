/*
 * Builds lookup keys and expands or splits names by chaining the text helpers, and makes
 * descrambled copies through one process-wide function pointer. setdscrm must have installed that
 * function before dscrcopy is called.
 */
#include "engine/runtime/PathKey.h"

#include <atomic>
#include <stdexcept>
#include <string>

#include "engine/runtime/TextUtil.h"

namespace {
std::atomic<DscrmFn> descrambler{nullptr};
}  // namespace

CoreStrg pathkey(CoreStrg text) { return replch(text, '\\', '/').upper().trim(); }

CoreStrg pathmacro(CoreStrg text, CoreStrg codename, CoreStrg codepath, CoreStrg datapath) {
  CoreStrg t = replscan(text, CoreStrg("$CODENAME"), codename);
  t = replscan(t, CoreStrg("$CODEPATH\\"), codepath);
  t = replscan(t, CoreStrg("$DATAPATH\\"), datapath);
  t = replscan(t, CoreStrg("$CODEPATH/"), codepath);
  return replscan(t, CoreStrg("$DATAPATH/"), datapath);
}

bool bracesplit(CoreStrg text, CoreStrg& outside, CoreStrg& inside) {
  const char* p = text.text();
  std::string in;
  std::string rest;
  bool found = false;
  while (*p) {
    if (*p != '{') {
      rest += *p++;
      continue;
    }
    ++p;
    while (*p && *p != '}') in += *p++;
    if (!*p) {
      inside = CoreStrg(in.c_str());
      return false;
    }
    ++p;
    found = true;
  }
  // All groups run together: "a{b}c{d}" gives "bd" inside and "ac" outside.
  inside = CoreStrg(in.c_str());
  outside = found ? CoreStrg(rest.c_str()).trim() : text;
  return found;
}

DscrmFn setdscrm(DscrmFn fn) noexcept { return descrambler.exchange(fn); }

CoreStrg dscrcopy(CoreStrg text, CoreStrg key) {
  // Loaded once, so the null check and the call use the same function even if another thread calls
  // setdscrm in between.
  const DscrmFn fn = descrambler.load();
  if (!fn) throw std::logic_error("dscrcopy: no descrambler installed");
  CoreStrg copy(text);
  fn(copy, key);
  return copy;
}
