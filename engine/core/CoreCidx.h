#pragma once
// CoreCidx: the call index of a numbered setting: the selectors a typed get or
// set of an instance reads (a control, module, element or slot number, and a
// stage, slot inside a module or channel). Passed by pointer; null for codes
// that take no index.
#include <cstdint>

struct CoreCidx {
  int32_t index = 0;  // first selector
  int32_t sub = 0;    // second selector
};
