#pragma once
// File helpers over the file-system manager: file tests on disk, short-lived
// managers that pack a buffer into a container image and unpack it again,
// copy a file into a byte stream, list a container's entries, and load a
// container carried as base64 text at the end of a text file; and the entry
// name cut of version-1 containers. The bulk operations over one manager's
// items are members of CoreFsys (xport, unlex, rldex, cmpal, mpath, mpatv).
#include <cstdint>

#include "engine/documents/CoreFsys.h"
#include "engine/runtime/CoreBstr.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

// fexists: file exists: directory + name (nothing between them) can be opened
// for reading.
bool fexists(CoreStrg dir, CoreStrg name);

// fsfind: file-system find: the first of `first` and then the directories of
// `dirs`, in order, that holds the name goes to `found` (true); otherwise
// `found` is the empty text (false).
bool fsfind(CoreStrg first, CoreVect<CoreStrg>& dirs, CoreStrg name, CoreStrg& found);

// cntls: container list: appends to `out` the normalised names of the entries
// of the container at `path` whose extension (fileext: upper case, dot
// included) equals `ext`; nothing when it cannot be loaded.
void cntls(CoreHndl<CorePool> pool, CoreStrg path, CoreStrg ext, CoreList<CoreStrg>& out);

// pakit: pack item: writes the n bytes, as the only item `name` (enciphered
// and compressed), as a version-2 container image with a CRC-32 into the
// stream. True.
bool pakit(CoreHndl<CorePool> pool, const uint8_t* bytes, int32_t n, CoreHndl<CoreBstr> strm, CoreStrg name,
           int32_t version);

// flstr: file to stream: appends the bytes of the file at `path` to the
// stream; false when the file cannot be read.
bool flstr(CoreHndl<CorePool> pool, CoreHndl<CoreBstr> strm, CoreStrg path);

// unpak: unpack: loads the container image held in the stream's memory from
// its read position into `fsys`; `data` points at the first memory item's
// bytes (valid while the manager lives and the item is not set again) and
// `name` receives its name. The item's size, 0 on failure.
int32_t unpak(CoreHndl<CoreFsys> fsys, CoreHndl<CoreBstr> strm, uint8_t*& data, CoreStrg& name);

// entnm: entry name: the part of the text before its first '|' (the whole
// text when it holds none).
void entnm(CoreStrg entry, CoreStrg& name);

// ldemb: load embedded: when the last word of the text file at `path` is "H"
// followed by base64, `text` becomes the text before that word (up to and
// including the blank), the decoded container image is loaded into a new
// manager that `out` receives, and `found` is set when that load succeeded.
// Otherwise `out` stays empty and `text` unchanged. Gives `out`.
CoreHndl<CoreFsys> ldemb(CoreHndl<CoreFsys>& out, CoreHndl<CorePool> pool, CoreStrg path, bool& found, CoreStrg& text);
