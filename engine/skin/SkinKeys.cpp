/*
 * Turns the children of a skin node into texts, numbers, flags and indexes. The text, integer and
 * real readers share skvalue, so one test decides what counts as absent; skflag and skidx build on
 * skint, and skbmp on sktxt. No state is kept and no error is reported: text that is no number
 * reads as 0.
 */
#include "engine/skin/SkinKeys.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/documents/CoreFsys.h"

const CoreXmln* skkid(const CoreXmln* node, const CoreStrg& key) {
  if (node == nullptr) return nullptr;
  const int32_t n = node->nkids();
  for (int32_t i = 0; i < n; ++i) {
    const CoreXmln* k = node->kid(i);
    if (k != nullptr && normeq(k->name, key, true)) return k;
  }
  return nullptr;
}

namespace {
// The trimmed value text of a present key; null when absent.
const CoreXmln* skvalue(const CoreXmln* node, const CoreStrg& key) {
  const CoreXmln* k = skkid(node, key);
  if (k == nullptr) return nullptr;
  const CoreXmln* v = k->first();
  if (v == nullptr) return nullptr;
  // A stored "0" gives the caller's default, so skint with default 5 returns 5 for it, but 0 for
  // "0.0".
  if (v->name.trim() == CoreStrg("0")) return nullptr;
  return v;
}
}  // namespace

bool skon(const CoreXmln* node, const CoreStrg& key) { return skvalue(node, key) != nullptr; }

CoreStrg sknum(const char* word, int32_t n) { return CoreStrg(word) + CoreStrg(static_cast<int>(n)); }

CoreStrg sktxt(const CoreXmln* node, const CoreStrg& key, const CoreStrg& def) {
  const CoreXmln* v = skvalue(node, key);
  return v != nullptr ? v->name.trim() : def;
}

CoreStrg skbmp(const CoreXmln* node, const CoreStrg& key) {
  CoreStrg name = sktxt(node, key, CoreStrg("NULL"));
  if (name != CoreStrg("NULL") && !CoreFsys::confined(name)) return CoreStrg("NULL");
  return name;
}

double sknumber(const CoreStrg& text) {
  std::string s(text.trim().text());
  for (char& c : s)
    if (c == ',') c = '.';
  const double v = std::strtod(s.c_str(), nullptr);
  // Text such as "inf" or "1e999" becomes 0, so skint never has to cast a NaN.
  return std::isfinite(v) ? v : 0.0;
}

int32_t skint(const CoreXmln* node, const CoreStrg& key, int32_t def) {
  const CoreXmln* v = skvalue(node, key);
  if (v == nullptr) return def;
  const double d = std::trunc(sknumber(v->name));
  // The limits are tested first because casting an out-of-range double to int32_t is undefined.
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

double skdbl(const CoreXmln* node, const CoreStrg& key, double def) {
  const CoreXmln* v = skvalue(node, key);
  return v != nullptr ? sknumber(v->name) : def;
}

bool skflag(const CoreXmln* node, const CoreStrg& key) { return skint(node, key, 0) != 0; }

int32_t skidx(const CoreXmln* node, const CoreStrg& key) {
  const int32_t v = skint(node, key, 0);
  // INT32_MIN minus 1 would overflow; an absent key gives 0 - 1 = -1.
  return v == INT32_MIN ? INT32_MIN : v - 1;
}

int16_t sk16(int32_t v) { return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v)); }
