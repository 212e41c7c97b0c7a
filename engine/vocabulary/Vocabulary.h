#pragma once
// The engine's global constants: every fixed text (keywords, option menus,
// labels, messages, file names, defaults), five numeric constants and the
// global lock. Readers use a text constant directly by its identifier, as a
// `const CoreStrg&` (an array as `const CoreStrg (&)[N]`); the identifiers and
// texts are listed in engine/vocabulary/Vocabulary.inc.
//
// All of them are built while the library loads, before any other code of the
// library runs (also when it is loaded with dlopen), and released when it is
// unloaded (see VocabPass.h). In between they do not change, with one
// exception: the log folder and the log file name (txtLogFolder,
// txtLogFileName) are the logger's settings; change them with logfold and
// logname, and leave reading them to the logger, which guards them.
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/vocabulary/ConstArr.h"
#include "engine/vocabulary/ConstSema.h"
#include "engine/vocabulary/ConstStrg.h"

// The storage behind the identifiers; only the load pass touches it directly.
namespace tvconst {
#define TV_TEXT(group, ident, literal) extern ConstStrg ident;
#define TV_ARRAY_BEGIN(group, ident, count) extern ConstArr<count> ident;
#define TV_COMPUTED(group, ident, expr) extern ConstStrg ident;
#include "engine/vocabulary/Vocabulary.inc"
extern ConstSema globalLock;
}  // namespace tvconst

#define TV_TEXT(group, ident, literal) inline constexpr const CoreStrg& ident = tvconst::ident.s;
#define TV_ARRAY_BEGIN(group, ident, count) inline constexpr const CoreStrg(&ident)[count] = tvconst::ident.s;
#define TV_COMPUTED(group, ident, expr) inline constexpr const CoreStrg& ident = tvconst::ident.s;
#include "engine/vocabulary/Vocabulary.inc"

// lockGlobal: the global lock, one free unit. Editors hold it for the whole of
// their construction, open, close and destruction, so that the editors of all
// plug-in instances in one process never do these steps at the same time.
inline constexpr CoreSema& lockGlobal = tvconst::globalLock.s;

// The numeric constants.
// numSqrt2: the square root of 2 (filter design, stereo matrix).
inline constexpr double numSqrt2 = 1.4142135623730951;
// numInvLn9: 1 / ln 9 (envelope follower detector set-up).
inline constexpr double numInvLn9 = 0.45511961331341866;
// numNegInvLn0368: -1 / ln 0.368 (envelope follower detector set-up).
inline constexpr double numNegInvLn0368 = 1.0003277665825259;
// numNegInvLn001: -1 / ln 0.01 (envelope follower detector set-up).
inline constexpr double numNegInvLn001 = 0.21714724095162594;
// numHalfPiBySqrt1p2: (pi / 2) / sqrt 1.2 (envelope follower step).
inline constexpr double numHalfPiBySqrt1p2 = 1.433934302386369;
