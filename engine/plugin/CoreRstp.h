#pragma once
// CoreRstp: one routing step of an instance: the channel routing operation
// named by a routing slot of the instance, the slot's numbers and the buffer
// slot it reads from (bound by the processing host when it re-links).
#include <cstdint>

class CoreHslt;

struct CoreRstp {
  int32_t slot = 0;     // routing slot of the instance (0..23) it was built from
  int32_t op = 0;       // index of the operation in the routing registry
  int32_t a = 0;
  int32_t b = 0;
  int32_t c = 0;
  double x = 0;
  uint8_t b8 = 0;       // low byte of b
  uint8_t c8 = 0;       // low byte of c
  CoreHslt* source = nullptr;
};
