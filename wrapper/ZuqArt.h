#pragma once
// ZuqArt: the toolbar's embedded PNG pictures, drawn by wrapper/art/genart.py
// at configure time. Names: "<button>_<set>_normal" and "<button>_<set>_lit"
// for load, save, copy, paste, options, atob (A>B) and btoa (B>A);
// "ab_<set>_a" and "ab_<set>_b" for the A/B switch with A or B lit; set 1 is
// 74 x 30, set 2 111 x 45, set 3 148 x 60; "logo" is 256 x 256.
#include <cstddef>

struct ZuqArt {
  struct Png {
    const unsigned char* data;
    size_t size;
  };
  // find: the picture of that name; a null pointer when there is none.
  static Png find(const char* name);
};
