#pragma once
// CoreSqen: the sequence entry of one set-up item, as the engine steps it:
// sequence and its negation, offsets, shift, logic, map offset and group,
// slope mix, slope value and precision.
#include <cstdint>

struct CoreSqen {
  int16_t sequence = -1;
  int16_t seqnot = -1;
  int16_t preoffset = 0;
  int16_t postoffset = 0;
  int16_t shift = -1;
  int16_t logic = -1;
  int16_t mapoffset = 0;   // SEQMAPOFFSET
  int16_t mapgroup = -1;   // SEQMAPGROUP
  int16_t slopemix = -1;
  int16_t spare = -1;
  double slope = 1.0;
  double precision = 1.0;
};
