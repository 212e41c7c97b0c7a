#pragma once
// Number and text lists: cutting a text into pieces at a separator and
// turning ";"-separated texts into arrays of numbers or texts. The text "0"
// stands for a missing value: a list builder given exactly "0" leaves the
// caller's array as it was. Texts are taken up to their first NUL; separators
// are found by plain, case-sensitive search for their first occurrence, and an
// empty separator never occurs. Numbers are read with strtod rules in the C
// locale ("." as decimal point, the longest number at the start, 0 when there
// is none). A failed allocation throws std::bad_alloc.
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

// semiend: the trimmed text ending in ";" (one appended when missing; an empty
// or blank text gives ";").
CoreStrg semiend(CoreStrg text);

// splitnum: appends the pieces of the text cut after each separator's first
// character: each piece keeps that character and is trimmed. The split ends
// at the first empty piece or when no separator is left (what follows the
// last separator is dropped). "1;2;" gives "1;" and "2;".
void splitnum(CoreStrg text, CoreStrg sep, CoreList<CoreStrg>& pieces);

// splittxt: splitnum, but every occurrence of the separator is removed from a
// piece before it is trimmed, so an empty element ends the split.
void splittxt(CoreStrg text, CoreStrg sep, CoreList<CoreStrg>& pieces);

// splitraw: appends the untrimmed texts before each separator occurrence
// (empty ones too) and then the rest; at least one piece. Only the separator's
// first character is consumed at each cut.
void splitraw(CoreStrg text, CoreStrg sep, CoreList<CoreStrg>& pieces);

// split2: the first two pieces of splitraw; "0" for a piece that is missing.
void split2(CoreStrg text, CoreStrg sep, CoreStrg& first, CoreStrg& second);

// numlist: the numbers of a ";"-separated text ("1;;2" gives 1, 0, 2; the
// empty text one 0).
void numlist(CoreStrg text, CoreVect<double>& out);

// numlistn: numlist, except that "NULL" gives the single value `def` and
// false; true otherwise (also for "0", which leaves the array unchanged).
bool numlistn(CoreStrg text, CoreVect<double>& out, double def);

// numrows: a table with one row of ";"-separated numbers per line; a blank
// line ends the table and a carriage return before a line feed is ignored.
void numrows(CoreStrg text, CoreVect<CoreVect<double>>& rows);

// txtlist: the trimmed texts of a ";"-separated text; an empty element ends
// the list.
void txtlist(CoreStrg text, CoreVect<CoreStrg>& out);

// numlistm: numlist mirrored about its first number: "0;1;2" gives
// 2, 1, 0, 1, 2 (elements as splittxt cuts them).
void numlistm(CoreStrg text, CoreVect<double>& out);
