#include "engine/program/CoreProg.h"
void CoreProg::ldwave(uint8_t, uint8_t) {}
void CoreProg::ldhvec(int16_t, CoreHndl<CoreWavr>, int32_t, uint8_t, uint8_t) {}
