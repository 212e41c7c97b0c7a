#pragma once
// ContainerKeys: the cipher key tables of the packed container files and the
// capture key code.
//
// The 23 key codes are fixed by the container format ("01" to "13" and "15"
// to "24", ascending); the key at position i belongs to the code at position
// i. The key texts and the capture key code (the code whose key enciphers a
// saved capture) are a setting: a new object holds the built-in defaults,
// and `readkeys` replaces them from a key file named in the configuration. A
// container can be read only with the key texts it was made with.
//
// The key texts obfuscate the container format; they protect nothing. Never
// write them to the log or into error texts.
//
// Key file: plain text, one entry per line; blank lines and lines starting
// with '#' are ignored, a carriage return before the line feed is dropped.
//
//   <code> <key>      a code of the table, one blank, then the key: exactly
//                     21 characters (blanks inside it belong to it)
//   capture <code>    the capture key code, a code of the table
//
// Codes that the file does not name keep their keys.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"

class ContainerKeys {
 public:
  // Number of keys and codes.
  static constexpr int32_t kCount = 23;
  // Length of every key text.
  static constexpr int32_t kKeyLength = 21;

  // The built-in tables and capture key code.
  ContainerKeys();

  // readkeys: read keys: takes the keys and the capture key code from the key
  // file at `path`. The whole file is checked first: a file that cannot be
  // read, that is not a regular file or is larger than plat::kSmallFileCap,
  // or that has a line which is not an entry as described above, a
  // code outside the table or a key of another length, changes nothing and
  // gives false with `error` naming the file's problem and line (never a key
  // text).
  bool readkeys(CoreStrg path, CoreStrg& error);

  // keyof: the position of a code in the code table (both trimmed and
  // upper-cased, exact match), or -1.
  int32_t keyof(CoreStrg code) const;

  // The code table, the key table and the capture key code.
  CoreStrg codes[kCount];
  CoreStrg keys[kCount];
  CoreStrg capture;
};
