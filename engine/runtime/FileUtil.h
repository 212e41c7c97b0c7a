#pragma once
// Files, folders, times and the settings store: whole text files, byte
// streams on files, folder listing, testing, creation and deletion, file
// times as day numbers, the current day, the engine library's own file, the
// installation's stored values, and the bytes of a file-system item for the
// editor.
//
// Paths accept either separator and are resolved without regard to letter
// case (see engine/platform/Files.h). As everywhere in the engine, the text
// "0" stands for nothing: readtxt and regread answer "0" when there is
// nothing to read, and "0" as the folder pattern of dirlist switches off its
// folder pass. No function here changes the process's current directory.
//
// Day numbers count days since 30 December 1899, 00:00, with the time of day
// as the fraction (1 January 2000, 12:00 is 36526.5).
#include <cstdint>

#include "engine/runtime/CoreBstr.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"
#include "engine/runtime/FsysItems.h"

// readtxt: read text: the whole file with its zero bytes dropped, or "0" when
// it cannot be opened.
CoreStrg readtxt(CoreStrg path);

// writetxt: write text: the file is created or replaced and receives the
// characters of `text` up to its terminating zero. The old file stays intact
// when writing fails. False when nothing was written.
bool writetxt(const char* path, const char* text);

// bstropen: byte stream open: a byte stream in file mode on the file at
// position 0, opened for reading and writing, or for reading alone when the
// file may not be written; `size` receives the file's size. When the file
// cannot be opened, or is larger than a stream can address (2^31 - 1
// bytes), the stream holds no open file and `size` is 0.
CoreHndl<CoreBstr> bstropen(CoreStrg path, int32_t& size);

// dirlist: folder listing: the names (no folder part) of the files in
// `folder` that match `filepat`, then, unless `folderpat` is "0", of the
// subfolders that match `folderpat` and do not begin with '.'. Patterns use
// '*' and '?' and ignore letter case. A folder that cannot be read gives an
// empty list; `count` receives the number of names.
void dirlist(CoreStrg folder, CoreStrg filepat, CoreVect<CoreStrg>& names, int32_t& count, CoreStrg folderpat);

// direxist: folder exists: the path names a folder that can be entered.
bool direxist(const char* path);

// mkdirs: make folders: creates every folder of the path's folder part, from
// the outermost in; the last element is taken as a file name unless the path
// ends in a separator. A relative path is created relative to the current
// directory. Failures (a folder that exists, say) are ignored.
void mkdirs(CoreStrg path);

// delfiles: delete files: deletes every file in the folder (given with its
// trailing separator) except one named "0"; subfolders are left alone and
// failures are ignored.
void delfiles(CoreStrg folder);

// rmtree: remove tree: deletes the folder and everything in it; symbolic
// links inside are removed as links, never followed. True when everything,
// the folder included, was deleted.
bool rmtree(const char* folder);

// filedays: file days: the file's last-write time on the local clock as a
// day number; 0 when the file cannot be read.
double filedays(CoreStrg path);

// dayutc: day in UTC: the whole number of the current UTC day.
double dayutc();

// nowdays: now in days: the time since the system started, in days (not a
// calendar time; it wraps to 0 after about 49.7 days, like a 32-bit
// millisecond counter).
double nowdays();

// modpath: module path: the name of a module's file without its extension;
// `folder` receives its folder with the trailing separator. `module` is any
// address inside the module; null names the engine library itself.
CoreStrg modpath(const void* module, CoreStrg& folder);

// regread: registry read: the installation's stored value `value` under the
// key path `key`, from the settings file (engine/platform/Settings.h); "0"
// when there is none or when it is 260 characters or longer. A settings file
// that is refused (not a regular file, or too large) reads as missing and is
// reported through the log hook.
CoreStrg regread(CoreStrg key, CoreStrg value);

// itembytes: item bytes: registers or finds the item `name` in the
// file-system manager, loads it into memory and copies its bytes to `bytes`.
// False, with `bytes` untouched, when the item cannot be registered or holds
// no bytes in memory.
bool itembytes(FsysItems& fsys, CoreStrg name, CoreVect<uint8_t>& bytes);

// BmpDecodeFn: the editor's bitmap decoder: a platform bitmap made from an
// image file's bytes (the caller owns it), or null.
using BmpDecodeFn = void* (*)(const uint8_t* bytes, int32_t size);

// setbmpdecoder: install the editor's decoder (null removes it); returns the
// previous one.
BmpDecodeFn setbmpdecoder(BmpDecodeFn fn) noexcept;

// bmpitem: bitmap item: the item's bytes (itembytes) decoded by the
// installed decoder; null when there are no bytes, no decoder or the bytes
// do not decode.
void* bmpitem(FsysItems& fsys, CoreStrg name);
