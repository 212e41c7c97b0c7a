#pragma once
// Where the engine's local sockets live. Both ends of the local-socket
// transport build their socket paths from localSocketPrefix, so they always
// agree. The sockets go into a folder that belongs to the user alone (mode
// 0700), never into a shared temporary folder where another local user could
// create the socket first.
#include "engine/runtime/CoreStrg.h"

// localSocketPrefix: the per-user runtime folder, a slash and the name part of
// the socket prefix constant (the text after its last slash, "ZaruraRovide_");
// a channel's socket path is this text followed by the channel number. The
// folder is $XDG_RUNTIME_DIR when that is an absolute path to a folder owned by
// the user, open to nobody else and not a symbolic link; otherwise
// /tmp/talvon-<uid>, created with mode 0700 when missing and checked the same
// way. Throws CoreAnsx when no such folder can be had.
CoreStrg localSocketPrefix();

// socketPrefixIn: localSocketPrefix with the candidate folder `runtimeDir`
// (null or empty: none) and the root of the fallback folder given.
CoreStrg socketPrefixIn(const char* runtimeDir, const char* fallbackRoot);
