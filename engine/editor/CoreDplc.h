#pragma once
// CoreDplc: display placement: where a slider shows the additional display
// characters it claims: present flag, the range [first, end) of additional
// characters (-1, -1: none) and the top-left corner.
#include <cstdint>

struct CoreDplc {
  int32_t present = 0;
  int32_t first = -1;
  int32_t end = -1;
  int32_t x = 0;
  int32_t y = 0;
};
