#pragma once
// The C shapes of a prediction module's five entries, as the DL analysis
// calls them. The module's model format and what the entries compute are the
// module's own; only these shapes are fixed.
#include <cstdint>

extern "C" {
// newi4: a new module instance; null on failure.
using DlNewi4 = void* (*)();
// deli4: deletes an instance; three further words pass through unchanged.
using DlDeli4 = void (*)(void* instance, intptr_t a, intptr_t b, intptr_t c);
// versn: the module's version number.
using DlVersn = int32_t (*)();
// load_: loads model data for images of frequency, time, channel pixels and
// the work value.
using DlLoad = bool (*)(void* instance, int32_t freq, int32_t time, int32_t chan, int32_t work, const uint8_t* data,
                        int32_t size);
// prdct: predicts `count` values from a float image of `n` values.
using DlPrdct = bool (*)(void* instance, const float* image, int32_t n, float* out, int32_t count);
}
