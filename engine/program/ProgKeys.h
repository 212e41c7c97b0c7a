#pragma once
// ProgKeys: the key readers of the program document over one section. A key
// counts as present when its value, trimmed, is not the text "0" (xmlkeyon):
// a value written 0 reads as absent and takes the default, one written 0.0 is
// a real zero. The typed readings are those of CoreXmln, taken only for a
// present key.
#include <cstdint>

#include "engine/documents/CoreXmln.h"

class ProgKeys {
 public:
  explicit ProgKeys(const CoreXmln& section) : s_(section) {}

  // has: the key is present.
  bool has(const CoreStrg& k) const { return xmlkeyon(s_, k); }
  // st: the trimmed text when present, else empty.
  CoreStrg st(const CoreStrg& k) const { return has(k) ? s_.getst(k) : CoreStrg(""); }
  // sd: the trimmed text when present, else the default.
  CoreStrg sd(const CoreStrg& k, const CoreStrg& def) const { return has(k) ? s_.getst(k) : def; }
  // db: the number (',' taken as decimal point) when present, else 0.
  double db(const CoreStrg& k) const { return has(k) ? s_.getdb(k) : 0.0; }
  // dd: the number when present, else the default.
  double dd(const CoreStrg& k, double def) const { return has(k) ? s_.getdb(k) : def; }
  // in: the decimal integer at the start of the value when present, else 0.
  int32_t in(const CoreStrg& k) const { return has(k) ? s_.getin(k) : 0; }
  // id: the number truncated toward zero to 32 bits when present, else the
  // default.
  int32_t id(const CoreStrg& k, int32_t def) const { return has(k) ? s_.getid(k, def) : def; }
  // pos: present and the number greater than 0 (a NaN is not).
  bool pos(const CoreStrg& k) const { return has(k) && s_.getdb(k) > 0.0; }
  // fl: the number truncated toward zero is not 0; false when absent.
  bool fl(const CoreStrg& k) const { return has(k) && s_.getfl(k); }
  // sec: the present child section of that name, else null.
  const CoreXmln* sec(const CoreStrg& k) const { return has(k) ? s_.findc(k) : nullptr; }

 private:
  const CoreXmln& s_;
};
