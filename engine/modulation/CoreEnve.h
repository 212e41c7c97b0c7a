#pragma once
// CoreEnve: one entry of the envelope-kind table (CoreEnvk): a code, the
// kind's name (by which programs select it), a descriptive title and the
// kind's function of an argument record. Shared by CoreHndl<CoreEnve>; the
// last release frees both texts with the entry. Read-only once built.
#include <cstdint>

#include "engine/modulation/CoreEnva.h"
#include "engine/runtime/CoreStrg.h"

class CoreEnve {
 public:
  // Fn: a kind's function: pure, allocates nothing.
  using Fn = double (*)(const CoreEnva&);

  // CoreEnve: copies the name and the title when they are valid texts (an
  // untagged text leaves the field empty) and keeps the function and code.
  CoreEnve(const CoreStrg& nm, const CoreStrg& tl, Fn f, int32_t cd);
  CoreEnve(const CoreEnve&) = delete;
  CoreEnve& operator=(const CoreEnve&) = delete;

  // evalu: the function's result for `args`. Unless `args.unbound` is set a
  // result below -1 gives -1 and one above 1 gives 1; a zero or denormal
  // result gives 0; a NaN passes through.
  double evalu(const CoreEnva& args) const noexcept;

  // 1: the result depends only on the first value of `inc` and on `srate`,
  // so a caller may skip evaluating while those rest; 0: evaluate every tick.
  int32_t code = 0;
  CoreStrg name;   // the kind's name ("RSINGLE"), the lookup key
  CoreStrg title;  // descriptive name ("Raw 1 value envelope")
  Fn fn = nullptr;
};
