#pragma once
// Texts of the numeric text entry: the unit marks that parsenum looks for and
// the twelve note names it recognises. Plain constants, shared by the number
// parser and the path helpers.

namespace unittxt {

// Marks a note length written as a fraction ("3/8").
inline constexpr const char* kFraction = "/";
// Marks a count of beats ("4B").
inline constexpr const char* kBeats = "B";
// Thousands multiplier; stands for the decimal point ("4K7" is 4.7 thousand).
inline constexpr const char* kKilo = "K";
// Millions multiplier.
inline constexpr const char* kMega = "M";
// The decimal point that replaces a thousands multiplier.
inline constexpr const char* kPoint = ".";

// Note names from A upwards; sharps written with "#", no flats.
inline constexpr int kNoteCount = 12;
inline constexpr const char* kNoteNames[kNoteCount] = {"A",  "A#", "B",  "C",  "C#", "D",
                                                       "D#", "E",  "F",  "F#", "G",  "G#"};

}  // namespace unittxt
