#pragma once
// Typed texts to numbers and numbers to texts, plus three small numeric
// helpers: values typed into the editor's text fields (plain numbers, K and M
// multipliers, note names, note lengths as fractions, beat counts), byte
// counts with a unit, sortable number keys, per-thread random numbers,
// percentage scaling and the program-number bit toggle. Every number text is
// read and written with C-locale rules whatever the process locale.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

// parsenum: the value of a typed text (bytes as bytestxt reads them, upper-
// cased): a note name gives its frequency ("A4" 440); "n/d" gives 4 * n / d
// quarter notes (1 for d = 0) and a text with "B" its number of beats, both
// setting `flag` to 1; otherwise "K" stands for the decimal point and
// multiplies by 1000 ("4K7" 4700) and "M" is dropped and multiplies by
// 1000000 ("1M5" 15000000). Only digits, "-" and "." are kept when the
// number is read (a comma counts as a point); no number reads as 0.
double parsenum(const void* bytes, std::int32_t length, int& flag);

// notefreq: true when the text is a note name with an optional one-digit
// octave ("A4", "C#3", "A"); `freq` then receives its frequency in Hz
// (A4 = 440, octaves change between B and C, no octave means 0).
bool notefreq(const CoreStrg& text, double& freq);

// hastext: the part occurs in the text (plain substring search).
bool hastext(const CoreStrg& text, const CoreStrg& part);

// notenames: the twelve note names from "A" to "G#".
void notenames(CoreVect<CoreStrg>& names);

// sizetxt: a byte count in powers of 1024 with one decimal and a unit:
// 1536 gives "1.5 kB", 512 "512.0 B"; EB is the largest unit.
CoreStrg sizetxt(double x);

// numkey: a + b as a fixed-width text ("%020.10f") that sorts like the number
// for non-negative values of up to nine integer digits.
CoreStrg numkey(double a, double b);

// randint: the next value (0 to 32767) of this thread's own linear
// congruential generator, modulo n; 0 for n <= 0.
int randint(int n);

// pctscale: mode 0 gives x, mode 1 x percent (x * 0.01), any other mode 0.
double pctscale(int mode, double x);

// progbit: toggles bit k of the program number v relative to the base d under
// the selector s and the mode m (negative: set the bit to s's lowest bit; 0:
// flip unless s is -1 and the bit is clear; 1: flip when s is not 0; above 1:
// never). The result is kept to 16 bits.
std::int16_t progbit(std::int16_t v, std::int16_t s, std::int16_t k, std::int16_t d, std::int16_t m);
