#pragma once
// Files and folders of the portable layer (POSIX).
//
// Paths in the engine's documents are written with either separator and in
// any letter case. Every call here accepts '\\' and '/' alike and goes
// through one resolver: the path as written when it exists, otherwise each
// component matched without regard to ASCII letter case against the entries
// of its folder. A component that matches nothing ends the resolution and the
// rest of the path is kept as written (so files and folders can be created).
//
// Nothing here changes the process's current directory: a plug-in shares it
// with its host and with every other thread.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plat {

// unixPath: the path with every backslash turned into '/'.
std::string unixPath(const char* path);

// resolvePath: the file-system path that a path of the engine names (see the
// header comment). A null or empty path gives the empty text.
std::string resolvePath(const char* path);

// openFile: fopen of the resolved path with the C runtime's mode text. A mode
// that writes ("w", "a" or "+") refuses a symbolic link at the path.
FILE* openFile(const char* path, const char* mode) noexcept;

// readFile: the whole content of a file; false when it cannot be opened or
// read (then `bytes` is empty).
bool readFile(const char* path, std::string& bytes);

// Largest settings or key file that readSmallFile callers accept.
constexpr std::size_t kSmallFileCap = 1u << 20;

// Outcome of readSmallFile.
enum class SmallRead {
  kOk,        // `bytes` holds the whole file
  kUnopened,  // missing or not permitted
  kRefused,   // not a regular file, larger than the cap, or a read error
};

// What readSmallFile accepts of the file besides its kind and size.
enum class SmallTrust {
  kAny,      // symbolic links followed, any permissions
  kPrivate,  // no symbolic link at the file's own name, nor a file that users
             // other than its owner may write (group or others): a file that
             // steers the engine (settings) must not be another's to change
};

// readSmallFile: the whole content of a configuration file: a regular file
// of at most `cap` bytes, accepted as `trust` says. It is opened without
// blocking and checked before anything is read, so a FIFO, a device or a
// folder is refused at once. On failure `bytes` is empty and `problem` says
// why (never the content).
SmallRead readSmallFile(const char* path, std::size_t cap, std::string& bytes, std::string& problem,
                        SmallTrust trust = SmallTrust::kAny);

// isDir: the path names a folder (symbolic links followed) that the process
// may enter.
bool isDir(const char* path) noexcept;

// Kinds of entries that listDir takes.
enum class ListKind {
  kFiles,    // everything that is not a folder
  kFolders,  // folders whose names do not begin with '.'
};

// listDir: names (no folder part) of the entries of `folder` of the given
// kind whose names match `pattern`, sorted without regard to case. A pattern
// has the wildcards '*' (any run) and '?' (one character), other characters
// match without regard to ASCII case, and "*.*" matches every name. False,
// with `names` untouched, when the folder cannot be read.
bool listDir(const char* folder, const char* pattern, ListKind kind, std::vector<std::string>& names);

// wildMatch: the name matches the pattern by the rules of listDir.
bool wildMatch(const char* pattern, const char* name) noexcept;

// makeDir: creates one folder (mode 0777 less the umask). False when it
// cannot be made, also when it exists already.
bool makeDir(const char* path) noexcept;

// removeFile: deletes one file (or symbolic link); false on failure.
bool removeFile(const char* path) noexcept;

// removeTree: deletes the folder and everything in it. Symbolic links are
// removed as links, never followed, so nothing outside the folder is touched;
// a `path` that is itself a link is refused. False when anything could not
// be deleted (what could be deleted is gone).
bool removeTree(const char* path) noexcept;

// writeFile: replaces the file's content with `n` bytes. The bytes go to a
// new file in the same folder that is then renamed into place, so a failure
// leaves the old file as it was. An existing file keeps its permissions; one
// without any write permission is refused, as is a folder. A symbolic link at
// the path is refused, never written through. False on any failure.
bool writeFile(const char* path, const void* bytes, std::size_t n) noexcept;

// appendFile: appends `n` bytes to a file of records that each end with the
// byte `sep`, creating it (0666 less the umask) when missing, so that the file
// only ever ends after a whole record: bytes after its last `sep` (a record an
// earlier failure cut short) are cut off first, and a write that fails or
// falls short (a full disk) is undone by cutting the file back to where it
// ended before. A symbolic link at the path and anything but a regular file
// are refused. False on any failure.
bool appendFile(const char* path, const void* bytes, std::size_t n, char sep) noexcept;

// linkInside: some component of `folder` + `rel` that lies inside `folder`
// (the components of `rel`, resolved as every path here) is a symbolic link,
// so writing to the path could reach outside the folder. Components that do
// not exist yet are no links. True also when the check cannot be made.
bool linkInside(const char* folder, const char* rel) noexcept;

// within: `path`, with symbolic links and ".." resolved as far as it exists
// (after the resolution every path here gets), is the folder `root` (resolved
// the same way) or lies inside it. False when either cannot be resolved.
bool within(const char* path, const char* root) noexcept;

// codeOrigin: code may be taken from the file at `path` (a library to load,
// a container whose module images may run): the file is no symbolic link but
// a regular file, and neither it nor any folder above it (the folders' links
// resolved) belongs to a user other than the effective user or root, or may
// be written by its group or by others. The one exception is a folder with
// the sticky bit (as /tmp): others may add entries there but not replace
// ours, so it passes when the next component of the path belongs to the
// effective user or root. On success `real` is the path with the folders'
// links resolved, the one to open (so what is opened is what was checked);
// otherwise `problem` names the component and why.
bool codeOrigin(const char* path, std::string& real, std::string& problem);

// firstReport: true the first time `key` is given in this process, so a
// refusal met again and again is logged once. The set is bounded: past a
// few hundred keys every further key counts as reported.
bool firstReport(const std::string& key);

// fileLocalMs: last-write time of a file (not a folder) as milliseconds since
// 1 January 1970 on the local wall clock of the current time zone (TZ is read
// again on every call). False when the file cannot be read.
bool fileLocalMs(const char* path, int64_t& ms) noexcept;

}  // namespace plat
