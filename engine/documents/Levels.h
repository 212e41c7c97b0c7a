#pragma once
// Level and name conversions shared across the engine: decibel conversions
// with the engine's floor, the name normalisation by which document keys,
// item names and program names are compared, and the restoration of a saved
// SSE control/status value.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

// kDbFloor: the lowest level in decibels the engine reports (-192.64 dB).
inline constexpr double kDbFloor = -192.64;

// lintodb: linear to decibels: 20 * log10(x), never below -192.64; zero,
// denormal, negative and NaN inputs give -192.64.
double lintodb(double x);

// dbtext: a linear gain as the display shows it in decibels: lintodb's
// value printed with five decimals and cut to its first six characters
// ("0.0000", "-6.020", "-192.6"), without a unit.
CoreStrg dbtext(double linear);

// dbtolin: decibels to linear: 10^(x * 0.05); a zero or denormal x counts as
// 0 dB (factor 1).
double dbtolin(double x);

// xmlnorm: normalised name for lookups: the empty text for the missing-value
// mark "0" (compared before trimming), else the text trimmed and upper-cased.
CoreStrg xmlnorm(const CoreStrg& text);

// mxcsrset: restore the SSE control/status register from a saved value with
// its six exception-flag bits (0 to 5) cleared; rounding, flush-to-zero,
// denormals-are-zero and mask bits come back as saved. Does nothing on
// processors without SSE or for a null pointer.
void mxcsrset(const std::uint32_t* saved);
