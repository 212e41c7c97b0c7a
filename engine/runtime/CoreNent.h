#pragma once
// CoreNent: named entry: two names and one 8-byte value, in practice the
// address of a built-in function (a routing operation, a shape or operator)
// or a number an owner keeps. Filled once by the constructor; held by
// CoreHndl<CoreNent>. The function pointer's type belongs to the registry
// that keeps the entries.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

class CoreNent {
 public:
  CoreStrg name;         // full name, the one programs and callers look up
  CoreStrg sname;        // second name: a short name, the same text, or "0"
  std::uint64_t value;   // function address or number

  // CoreNent: names start empty and take the given texts when these are
  // constructed strings; the value is stored. The argument strings are
  // consumed.
  CoreNent(CoreStrg nm, CoreStrg snm, std::uint64_t val) : name(""), sname(""), value(val) {
    name = nm;
    sname = snm;
  }
  // ~CoreNent: clears the value; the names are freed with the record.
  ~CoreNent() { value = 0; }
  CoreNent(const CoreNent&) = delete;
  CoreNent& operator=(const CoreNent&) = delete;

  // fnval: the 8-byte value standing for function `fn`.
  template <class F>
  static std::uint64_t fnval(F* fn) noexcept {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(fn));
  }
  // fn: the value read back as a function of type F (the registry's type).
  template <class F>
  F* fn() const noexcept {
    return reinterpret_cast<F*>(static_cast<std::uintptr_t>(value));
  }
};
