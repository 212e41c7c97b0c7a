#pragma once
// Path and file helpers: take paths apart and put them together again, derive
// related file names, and read or write a whole file in one call.
//
// Both '\\' and '/' separate folders. Every path is split the same way into
// four consecutive parts whose concatenation is the path again:
//
//   drive   a drive letter and ':' at the very start ("C:"), else empty;
//   folder  from after the drive up to and including the last separator;
//   name    from there up to the extension;
//   ext     from the last '.' of the last path element to the end, the dot
//           included; empty when that element has no dot.
//
// The character right after the drive (the first character of a path
// without one) is never taken as a separator or as the extension's dot, so
// 'C:\b.xml' has the name '\b' and an empty folder, and '.xml' is a name
// without an extension. A dot in a folder name never starts the extension:
// 'C:\x\ver1.2\readme' has the folder '\x\ver1.2\', the name 'readme' and no
// extension.
//
// Arguments are taken as copies; results are new strings in text mode.
// Files are opened through the portable layer's resolver, which accepts
// either separator and names in any letter case.
#include <cstdint>
#include <cstdio>

#include "engine/runtime/CoreStrg.h"

// pathsplit: the four parts of a path as described above.
void pathsplit(CoreStrg path, CoreStrg& drive, CoreStrg& folder, CoreStrg& name, CoreStrg& ext);

// fileext: the extension in upper case, dot included (".XML"); empty when
// there is none.
CoreStrg fileext(CoreStrg path);

// pathrpl: path with a replaced extension: drive + folder + name + the new
// extension (given with its dot) in lower case; an empty one removes it.
CoreStrg pathrpl(CoreStrg path, CoreStrg ext);

// filename: name + extension, or the name alone when `noext` is set.
CoreStrg filename(CoreStrg path, bool noext);

// pathdir: drive + folder.
CoreStrg pathdir(CoreStrg path);

// pathjoin: drive + folder + name + suffix + extension (the suffix goes in
// before the extension).
CoreStrg pathjoin(CoreStrg path, CoreStrg suffix);

// nextnm: the next numbered variant of a file name: a name ending in '_'
// and two characters counts them up as a decimal number ('_07' -> '_08',
// '_99' -> '_00', '_ab' -> '_01'); any other name gets '_01'. The extension
// comes back in lower case.
CoreStrg nextnm(CoreStrg path);

// slashes: a copy with every '\\' turned into '/'.
CoreStrg slashes(CoreStrg path);

// fopenp: open a file with a C runtime mode ("rb", "wb", ...) after turning
// backslashes into '/'; the open stream or null.
FILE* fopenp(CoreStrg path, const char* mode);

// wrbytes: write the bytes as the whole new content of the file. The old
// content stays intact when writing fails. False when nothing was written
// (also for a negative count or null bytes with a positive count).
bool wrbytes(CoreStrg path, const void* bytes, int32_t count);

// savef: save a text file: the XML declaration line and the generator line
// in front of the text unless `plain` is set; the text is written up to its
// first zero byte. False when the file could not be written.
bool savef(CoreStrg path, CoreStrg text, bool plain);

// readtxtf: read text file: the file's bytes up to the first zero byte, or
// "0" when the file cannot be opened.
CoreStrg readtxtf(CoreStrg path);
