#pragma once
// Path keys, path macros and name splitting: the key under which the
// file-system manager registers and finds items, the expansion of the path
// variables that configured paths may hold, the split of a name from a part
// written in braces, and a descrambled copy of a text.
//
// Texts are taken as copies; the caller's texts are not changed except the
// two that bracesplit writes.
#include "engine/runtime/CoreStrg.h"

// pathkey: path key: every '\\' turned into '/', ASCII letters upper-cased,
// then blanks trimmed at both ends, so that names match whatever their case,
// outer blanks and separators.
CoreStrg pathkey(CoreStrg text);

// pathmacro: path macro expansion: replaces "$CODENAME" by the code name, and
// "$CODEPATH" and "$DATAPATH" followed by a separator ('\\' or '/', consumed
// with the variable) by the code path and the data path, which carry their
// own trailing separator. A variable without a following separator stays.
// Each variable is expanded in one pass over the text: the inserted values
// are never expanded again, so a value that holds a variable cannot make the
// expansion run away.
CoreStrg pathmacro(CoreStrg text, CoreStrg codename, CoreStrg codepath, CoreStrg datapath);

// bracesplit: brace split: `inside` receives the characters of every "{...}"
// group in text order and `outside` the rest, trimmed; true when at least
// one closed group was found. Without a group `outside` is the text
// unchanged and the result false. A group left open ends the call at once
// with false: `inside` holds what was read of it and `outside` is not
// written.
bool bracesplit(CoreStrg text, CoreStrg& outside, CoreStrg& inside);

// DscrmFn: the value string's descrambling of a text in place with a key
// (the engine's keyed character shift for scrambled names).
using DscrmFn = void (*)(CoreStrg& text, const CoreStrg& key);

// setdscrm: install the descrambler (the document layer does so); returns
// the previous one.
DscrmFn setdscrm(DscrmFn fn) noexcept;

// dscrcopy: descrambled copy: a copy of the text descrambled with the key.
// Throws std::logic_error when no descrambler is installed, so that a
// scrambled name is never taken for a plain one.
CoreStrg dscrcopy(CoreStrg text, CoreStrg key);
