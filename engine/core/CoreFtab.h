#pragma once
// CoreFtab: the flag table of an array get: one request flag per element, two
// vectors of the caller (the first names a control per element) and one
// result value per element.
#include <cstdint>
#include <vector>

template <class T>
struct CoreFtab {
  uint32_t count = 0;
  std::vector<uint8_t> req;   // request flags
  std::vector<int32_t> vec1;  // first vector: a control number per element
  std::vector<int32_t> vec2;  // second vector
  std::vector<T> vals;        // results

  CoreFtab() = default;
  explicit CoreFtab(uint32_t n) : count(n), req(n, 0), vec1(n, 0), vec2(n, 0), vals(n, T{}) {}
};
