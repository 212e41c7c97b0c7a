#pragma once
// The key with which the shape library descrambles the display names of its
// reserved shapes. The engine carries a built-in default (txtShapeKeyDefault);
// an installation can name another key in the settings file, as the value
// kDescramblerKeyName under the key path kDescramblerKeySection:
//
//   [Software\Talvon\Engine]
//   ShapeLibraryKey=ABCDEFGH
//
// The key only obscures those names, it protects nothing. Still, never write
// it to the log or into an error text.
#include "engine/runtime/CoreStrg.h"

// Where the settings file holds the key.
inline constexpr const char* kDescramblerKeySection = "Software\\Talvon\\Engine";
inline constexpr const char* kDescramblerKeyName = "ShapeLibraryKey";

// descramblerkey: the shape library's descrambler key: the key that the
// settings file names, when it is eight upper-case letters A to Z (blanks
// around it are ignored); otherwise, and when the file names none, the
// built-in default.
CoreStrg descramblerkey();
