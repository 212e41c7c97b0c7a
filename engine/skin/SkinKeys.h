#pragma once
// Reading the skin document's values. Names are compared trimmed and upper
// case, and a lookup finds the first child of that name. A key is present
// when it exists and its value (its first child), trimmed, is not "0"; an
// absent key gives the default. Numbers accept ',' as the decimal point;
// integers are truncated toward zero and clamped to 32 bits.
#include <cstdint>

#include "engine/documents/CoreXmln.h"
#include "engine/runtime/CoreStrg.h"

// skw: a skin keyword as a text.
inline CoreStrg skw(const char* word) { return CoreStrg(word); }
// skkid: the first child of `node` named `key` (null node: null).
const CoreXmln* skkid(const CoreXmln* node, const CoreStrg& key);
// skon: the key is present.
bool skon(const CoreXmln* node, const CoreStrg& key);
// sknum: a numbered key: the word followed by n in decimal.
CoreStrg sknum(const char* word, int32_t n);
// sktxt: the trimmed value, or the default when absent.
CoreStrg sktxt(const CoreXmln* node, const CoreStrg& key, const CoreStrg& def);
// skbmp: a bitmap name ("NULL" when absent). A name that could leave the
// skin (absolute, a drive prefix or a ".." component) reads as "NULL".
CoreStrg skbmp(const CoreXmln* node, const CoreStrg& key);
// skint / skdbl / skflag: an integer, a real or a flag (an integer that is
// not 0; false when absent).
int32_t skint(const CoreXmln* node, const CoreStrg& key, int32_t def);
double skdbl(const CoreXmln* node, const CoreStrg& key, double def);
bool skflag(const CoreXmln* node, const CoreStrg& key);
// skidx: an index the skin writes from 1: the value minus 1, -1 when absent.
int32_t skidx(const CoreXmln* node, const CoreStrg& key);
// sknumber: a text as the skin reads numbers (0 for none).
double sknumber(const CoreStrg& text);
// sk16: an integer clamped to 16 bits.
int16_t sk16(int32_t v);
