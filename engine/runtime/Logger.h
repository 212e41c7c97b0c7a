#pragma once
// The engine's text log: levelled lines appended to one file, one
// open-append-close per line, in the form "<pid>-<tid> <text>\n".
//
// Three process-wide settings decide what is written: the log level (-1, off,
// until loginit), the log folder and the log file name. The path is the folder
// text immediately followed by the name (the folder carries its own trailing
// separator). Nothing is written while the folder or the name is empty or "0".
//
// The folder and the name are two of the engine's text constants. The
// vocabulary binds them, together with the error texts the log lines use,
// through logbind while the library loads and unbinds them before they are
// released; while unbound nothing is written and the setters do nothing.
// Binding also connects the runtime's log hook, so lock take-overs and failed
// thread starts become error lines.
//
// Every thread may log. The settings are read and changed under a short lock,
// so a line never sees half of a change, and each line reaches the file in a
// single append. The file is created with owner-only permissions (an existing
// one is made owner-only, or refused when that cannot be done) and is never
// opened through a symbolic link, neither at its own name nor at its folder;
// only a regular file with a single name is written (a FIFO, a device or a
// hard-linked file drops the line). No folder is ever created: a missing
// folder drops the line. Control characters in a line's text are escaped
// ("\n", "\xHH"), so one message is always one line.
//
// Audio threads: a thread marked by logrt never touches the file. Its lines
// go, preformatted and cut to a fixed length, into a fixed-size lock-free
// queue (no allocation, lock or system call past the thread's first line,
// which reads its id; their text is put together in a LogLine, which
// allocates nothing either); the logger's own thread, running while a vocabulary is
// bound, writes them: it looks every few milliseconds while lines keep
// coming and every tenth of a second once none came. The next line of any
// other thread writes the queued lines before its own, logflush writes them
// at once and the unbinding before it returns. A full queue drops the line
// and counts it (logdrops).
//
// Size bound: when a line would take the file past the bound (loglimit), the
// file is renamed to its name + ".1", replacing the one kept before, and a new
// file is started; so the log takes at most twice the bound on disk. A line
// longer than the bound is cut to it.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/LogLine.h"

// LogTexts: what the logger reads from the vocabulary.
struct LogTexts {
  const CoreStrg* errorMark;    // "***ERROR***>", opens every error line
  const CoreStrg* errorInTag;   // "Error in tag", element errors
  const CoreStrg* errorInFile;  // "Error in file", file errors
  CoreStrg* folder;             // the log folder setting
  CoreStrg* name;               // the log file name setting
};

// logbind: connects the logger to `texts` (kept by address; every pointer must
// be non-null) and the log hook to the logger; null disconnects both. Returns
// the texts bound before.
const LogTexts* logbind(const LogTexts* texts) noexcept;

// The log file's size bound unless set otherwise, and the smallest one taken.
inline constexpr int64_t kLogLimitDefault = int64_t{1} << 20;
inline constexpr int64_t kLogLimitMin = 4096;

// loglimit: sets the size bound of the log file in bytes; a smaller value
// than kLogLimitMin sets kLogLimitMin.
void loglimit(int64_t bytes) noexcept;
// loglimitnow: the size bound in force.
int64_t loglimitnow() noexcept;

// loginit: sets the log level; a line of level L is written when L <= level.
void loginit(int16_t level) noexcept;
// loglevel: the current log level.
int16_t loglevel() noexcept;

// logfold: sets the log folder to a copy of `folder` when it is a valid
// (constructed) string.
void logfold(CoreStrg folder);
// logname: sets the log file name the same way.
void logname(CoreStrg name);

// logmsg: ordinary line ">" + one "-" per depth level + text + "<".
void logmsg(CoreStrg text, int32_t depth, int16_t level);
// logerr: error line "***ERROR***> " + text.
void logerr(CoreStrg text, int16_t level);
// logmsg / logerr of a line put together in a fixed buffer: on an audio
// thread nothing is allocated from the call to the queue.
void logmsg(const LogLine& text, int32_t depth, int16_t level) noexcept;
void logerr(const LogLine& text, int16_t level) noexcept;
// logetag: element error line "***ERROR***>Error in tag " + text, at level 1.
void logetag(CoreStrg text);
// logefile: file error line "***ERROR***>Error in file " + text.
void logefile(CoreStrg text, int16_t level);
// logapnd: appends one finished line text to the log file, whatever the level.
void logapnd(CoreStrg text);
// logrt: marks the calling thread as an audio thread (its lines queued) or
// clears the mark; returns the mark it had.
bool logrt(bool on) noexcept;
// logflush: writes every queued line now, on the calling thread.
void logflush() noexcept;
// logdrops: lines of audio threads dropped because the queue was full.
int64_t logdrops() noexcept;
// logcons: writes "talvon: " + text as one line (control characters escaped)
// to the process's standard error stream, which hosts keep in their own
// logs: for what must be said while no log file can be written (no
// configuration, a missing data folder).
void logcons(CoreStrg text);
