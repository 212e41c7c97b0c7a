#pragma once
// The shape library's tests: one shared library, an entry's function
// evaluated by row and key, and the random shapes' generator written out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/modulation/CoreShlb.h"

namespace shlbeval {

inline const CoreShlb& lib() {
  static const CoreShlb l;
  return l;
}

inline double evalShlb(uint32_t row, const char* key, double x, double y = 0.0, ShapeState* st = nullptr) {
  CoreHndl<CoreNent> e = lib().find_(row, CoreStrg(key));
  EXPECT_EQ(std::string(e->name.text()), key) << "no entry " << key;
  return shapefn(*e)(x, y, st);
}

// The generator of the random shapes, written out: state 1, s = s * 214013 +
// 2531011, output bits 16..30.
struct Lcg {
  uint32_t s = 1;
  int next() {
    s = s * 214013u + 2531011u;
    return static_cast<int>((s >> 16) & 0x7FFF);
  }
};

}  // namespace shlbeval
