#pragma once
// CoreNfun: a named function entry of the engine's function tables (shapers,
// blender operations): a code, a name, a short alias and two callbacks. The
// callbacks are stored untyped; each table knows the signatures of its own
// entries and reads them back through fn1/fn2 (a blender operation: parameter
// function and sample function; a shaper: parameter-initialisation function
// and transfer function). Shared by CoreHndl<CoreNfun>; the last release
// frees both names with the entry.
#include <cstdint>
#include <type_traits>

#include "engine/runtime/CoreStrg.h"

class CoreNfun {
 public:
  using Fn = void (*)();

  CoreNfun() = default;
  // CoreNfun: copies the name and the alias when they are valid texts (an
  // untagged text leaves the field empty) and keeps both callbacks.
  template <class F1, class F2>
  CoreNfun(const CoreStrg& nm, const CoreStrg& al, F1 first, F2 second)
      : first_(erase(first)), second_(erase(second)) {
    if (nm.tagged()) name = nm;
    if (al.tagged()) alias = al;
  }
  CoreNfun(const CoreNfun&) = delete;
  CoreNfun& operator=(const CoreNfun&) = delete;

  // fn1, fn2: the first and second callback as the table's signature F
  // (null when none was given).
  template <class F>
  F fn1() const noexcept {
    return reinterpret_cast<F>(first_);
  }
  template <class F>
  F fn2() const noexcept {
    return reinterpret_cast<F>(second_);
  }

  int32_t code = 0;  // only tables that number their entries read it
  CoreStrg name;     // lookup name
  CoreStrg alias;    // short name

 private:
  // erase: a callback stored untyped (a null pointer constant gives none).
  template <class F>
  static Fn erase(F f) noexcept {
    if constexpr (std::is_null_pointer_v<F>) {
      return nullptr;
    } else {
      static_assert(std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>,
                    "CoreNfun callbacks are plain function pointers");
      return reinterpret_cast<Fn>(f);
    }
  }

  Fn first_ = nullptr;
  Fn second_ = nullptr;
};
