#pragma once
// ConstTable: builds a sequence of text constants in one fixed order and
// releases them in the reverse order. The vocabulary's load pass runs one
// table over every constant of the engine; tests run small ones.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

// ConstEntry: one step of the sequence: a literal constant, an array of
// literal constants or a computed constant.
struct ConstEntry {
  CoreStrg* first;              // the constant, or element 0 of the array
  std::int32_t count;           // number of elements: 1 unless an array
  const char* literal;          // a literal constant's text, else null
  const char* const* items;     // an array's element texts, else null
  CoreStrg (*make)();           // a computed constant's value, else null
};

class ConstTable {
 public:
  // buildText: allocates and fills one literal constant (CoreStrg::build);
  // a test may put a routine of its own in its place.
  using BuildFn = void (*)(CoreStrg& s, const char* literal);

  constexpr ConstTable(const ConstEntry* entries, std::int32_t n) noexcept : entries_(entries), n_(n) {}
  ConstTable(const ConstTable&) = delete;
  ConstTable& operator=(const ConstTable&) = delete;

  // build: builds every entry in order (nothing when already built). A
  // literal constant gets its text; an array's elements are built in index
  // order, each further element first given its image; a computed constant is
  // made from its expression. When an allocation fails, everything built so
  // far is released, last first, and std::bad_alloc goes on.
  void build();
  // release: releases every built entry, the last first (an array from its
  // last element to its first): each text is freed once and its pointer
  // cleared. Never fails.
  void release() noexcept;
  // built: number of entries built.
  std::int32_t built() const noexcept { return built_; }

  // setBuilder: replaces the routine that builds a literal constant (null
  // restores CoreStrg::build); for tests that make an allocation fail.
  static void setBuilder(BuildFn fn) noexcept;

 private:
  // Gives `s` the image of `literal` and builds it.
  static void buildLiteral(CoreStrg& s, const char* literal, BuildFn buildText);
  // Releases elements [0, upto) of an array, the highest index first.
  static void releaseElements(CoreStrg* first, std::int32_t upto) noexcept;

  const ConstEntry* entries_;
  std::int32_t n_;
  std::int32_t built_ = 0;
};
