#pragma once
// CoreXfrm: the value-transform registry: named functions of two control
// values a, b and the tempo c that give a time in microseconds (a position
// times a range quantised to a fixed step, or a note length of the tempo).
// Built once; never changes afterwards, so lookups take no lock.
#include <cstdint>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

class CoreXfrm {
 public:
  using Fn = double (*)(double a, double b, double c);

  // One named transform.
  struct Entry {
    CoreStrg name;
    Fn fn;
    Entry(CoreStrg n, Fn f) : name(n.tagged() ? n : CoreStrg()), fn(f) {}
  };

  static constexpr int32_t kEntries = 14;

  // CoreXfrm: the 14 entries in registry order.
  CoreXfrm();
  CoreXfrm(const CoreXfrm&) = delete;
  CoreXfrm& operator=(const CoreXfrm&) = delete;

  // find: the entry whose name equals the text exactly (the last match), the
  // first entry when none does.
  CoreHndl<Entry> find(const CoreStrg& name) const;
  const CoreHndl<Entry>& at(int32_t i) const noexcept { return entries_[i]; }
  int32_t count() const noexcept { return kEntries; }

 private:
  CoreHndl<Entry> entries_[kEntries];
};
