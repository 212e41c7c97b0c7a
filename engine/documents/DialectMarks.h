#pragma once
// The mark tables of the scrambled document dialects: the bytes that stand
// in for the XML punctuation (dialect 2) and the JSON punctuation (dialects 3
// to 8). They are the program's own code table; the bytes of one dialect are
// distinct and none is a letter, a digit, a backslash or the at sign, so the
// keyed shift of names and values never turns text into a mark. The comment
// marks of dialect 2 are the global texts dlg2CommentOpen and
// dlg2CommentClose.
#include <cstdint>

// Dialect 2: the marks used in place of "<", ">", "?" and "!".
struct Dlg2Marks {
  std::uint8_t open;   // tag opener; twice in a row it opens an end tag
  std::uint8_t close;  // tag closer
  std::uint8_t decl1;  // a tag whose first byte is one of the two
  std::uint8_t decl2;  //   declaration bytes is skipped
};

inline constexpr Dlg2Marks dlg2marks{0x8B, 0x9B, 0xBF, 0xA1};

// Dialects 3 to 8: one byte per role of the JSON punctuation.
struct DlgJsonMarks {
  std::uint8_t name;    // quote around names and quoted values
  std::uint8_t escape;  // drops itself and the byte after it inside a name
  std::uint8_t child;   // opens a list of members ("{")
  std::uint8_t end;     // ends a list of members ("}")
  std::uint8_t lopen;   // opens a list of values ("[")
  std::uint8_t lclose;  // ends a list of values ("]")
  std::uint8_t value;   // starts a value (":")
  std::uint8_t sep;     // separates members and list values (",")
};

// dlgjsmarks: the table of dialect d (3 to 8) at index d - 3.
inline constexpr DlgJsonMarks dlgjsmarks[6] = {
    {0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15},  // dialect 3
    {0x1D, 0x1C, 0x1B, 0x1A, 0x19, 0x18, 0x17, 0x16},  // dialect 4
    {0x80, 0x84, 0x81, 0x85, 0x82, 0x86, 0x83, 0x87},  // dialect 5
    {0x8F, 0x8C, 0x88, 0x8D, 0x89, 0x8E, 0x8A, 0x9A},  // dialect 6
    {0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97},  // dialect 7
    {0x9F, 0x9E, 0x9D, 0x9C, 0x98, 0x99, 0x7F, 0x1F},  // dialect 8
};

// jsonMarks: the plain JSON form's own punctuation, in the same roles.
inline constexpr DlgJsonMarks jsonMarks{'"', '\\', '{', '}', '[', ']', ':', ','};
