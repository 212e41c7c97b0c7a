#pragma once
// CoreEnvk: envelope-kind table: the seven fixed ways in which raw values (a
// vector's values, a kernel node's value) become one control value. Each
// kind is a one-callback named function entry (CoreNfun): its code holds a
// flag (1: the result depends only on the first value and the rate, so a
// caller may skip evaluating while those rest), its name the lookup key, its
// alias the long name, and its first callback a Fn. Built once, read-only
// afterwards; the kind functions are pure, lock-free and allocate nothing.
#include <cstdint>

#include "engine/modulation/CoreNfun.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

class CoreEnvk {
 public:
  static constexpr uint32_t kKinds = 7;

  // Input: the record a caller fills and a kind reads.
  struct Input {
    double a = 0.0;                  // caller's input A mapped to 0..1
    double b = 0.0;                  // caller's input B mapped to 0..1
    const double* values = nullptr;  // v[0..n-1]; the kinds read nothing when n <= 0
    const double* second = nullptr;  // w[0], read by the two-value kind
    int32_t n = 0;                   // number of values behind `values`
    double last = 0.0;               // caller's last result (not read)
    double rate = 0.0;               // sample rate in Hz
    double arg = 0.0;                // caller's step argument (not read)
  };
  // Fn: a kind's function, read back with fn1<Fn>().
  using Fn = double (*)(const Input*);

  // CoreEnvk: the seven kinds in table order.
  CoreEnvk();
  CoreEnvk(const CoreEnvk&) = delete;
  CoreEnvk& operator=(const CoreEnvk&) = delete;

  // find_: a new reference to the last kind whose key equals `key` exactly
  // (case-sensitive); kind 0 "RSINGLE" when none does.
  CoreHndl<CoreNfun> find_(const CoreStrg& key) const;
  // kind: the kind at index i (0..6; not checked).
  CoreHndl<CoreNfun> kind(uint32_t i) const { return kinds_[i]; }
  // eval: the result of `kind` for `in`.
  static double eval(const CoreNfun& kind, const Input& in) { return kind.fn1<Fn>()(&in); }

  uint32_t count = kKinds;

 private:
  CoreHndl<CoreNfun> kinds_[kKinds];
};
