/*
 * Resolves engine paths to file-system paths and then opens, lists, checks, writes or deletes what
 * they name through POSIX calls. Most calls hand their path to resolvePath first and work on the
 * text it returns; codeOrigin instead takes the path as written and walks it one component at a
 * time. Whole-file replacement goes through a temporary file and a rename, while appending cuts
 * the file back to its last whole record when a write fails. The noexcept calls that build strings
 * catch the exceptions and return their failure value. Between calls the code keeps a counter for
 * temporary names and a locked set of reported keys.
 */
#include "engine/platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace plat {

namespace {

// Folds ASCII letters alone and ignores the locale, so the bytes of a multi-byte UTF-8 character
// pass through unchanged.
char lowerAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameNoCase(const char* a, const char* b) noexcept {
  for (; *a && *b; ++a, ++b) {
    if (lowerAscii(*a) != lowerAscii(*b)) return false;
  }
  // At least one text has ended here, so equality means that both ended: "ab" against "abc"
  // compares the terminator with 'c' and fails.
  return *a == *b;
}

// Case-blind order, then byte order, so that the listing order is stable.
bool nameLess(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The unsigned cast puts bytes above 127 after ASCII whether or not plain char is signed on
    // the target.
    const unsigned char x = static_cast<unsigned char>(lowerAscii(a[i]));
    const unsigned char y = static_cast<unsigned char>(lowerAscii(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Names that differ in case alone get here: "B.txt" comes before "b.txt" because 'B' is 66 and
  // 'b' is 98. Without this step the two would tie and their order after sorting could vary.
  return a < b;
}

// lstat does not follow the last link, so a dangling link counts as existing and its name is used
// as written.
bool exists(const std::string& p) noexcept {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// The entry of `folder` ("" for the current directory) whose name equals
// `name` without regard to case; the first in listing order when several do.
bool findNoCase(const std::string& folder, const std::string& name, std::string& found) {
  DIR* d = opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return false;
  bool have = false;
  while (dirent* e = readdir(d)) {
    if (!sameNoCase(e->d_name, name.c_str())) continue;
    std::string candidate(e->d_name);
    // readdir returns entries in no set order, so the smallest match is kept; the same folder then
    // resolves the same way each time.
    if (!have || nameLess(candidate, found)) {
      found = candidate;
      have = true;
    }
  }
  closedir(d);
  return have;
}

// All names of an open folder except "." and "..".
std::vector<std::string> entriesOf(int dirfd) {
  std::vector<std::string> out;
  // closedir also closes the descriptor it was given, so the stream gets a duplicate and the
  // caller still owns `dirfd`. The duplicate shares its read position with `dirfd`, which is why
  // callers list a descriptor once after opening it.
  const int fd = dup(dirfd);
  if (fd < 0) return out;
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return out;
  }
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    out.emplace_back(e->d_name);
  }
  closedir(d);
  return out;
}

// Deletes everything inside the open folder `dirfd` without following links.
// A subfolder that cannot be emptied ends the walk with false; removing an
// emptied subfolder may fail without stopping it (its parent's removal then
// reports the failure).
bool emptyFolder(int dirfd) noexcept {
  try {
    // The names are collected before the first deletion, so no entry is removed while readdir is
    // still walking the folder.
    for (const std::string& name : entriesOf(dirfd)) {
      struct stat st;
      if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
      if (S_ISDIR(st.st_mode)) {
        // O_NOFOLLOW covers the time since fstatat: if the entry has become a link by now, the
        // open fails instead of leading out of the tree.
        const int sub = openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) return false;
        const bool ok = emptyFolder(sub);
        close(sub);
        if (!ok) return false;
        unlinkat(dirfd, name.c_str(), AT_REMOVEDIR);
      } else if (unlinkat(dirfd, name.c_str(), 0) != 0) {
        return false;
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}

// write may take fewer bytes than it was offered, so the loop advances by what was accepted. With
// n == 0 it succeeds without touching `p`.
bool writeAll(int fd, const unsigned char* p, std::size_t n) noexcept {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Atomic, so that threads writing at the same time draw different numbers; the process id in the
// name separates processes.
std::atomic<unsigned> tempCounter{0};

}  // namespace

std::string unixPath(const char* path) {
  std::string p = path ? path : "";
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

std::string resolvePath(const char* path) {
  const std::string p = unixPath(path);
  // A path that exists as written is returned at once, even when other entries differ from it in
  // case alone.
  if (p.empty() || exists(p)) return p;
  std::string out;
  std::size_t i = 0;
  while (i < p.size() && p[i] == '/') out += p[i++];
  // Each round resolves one component and then copies the separators after it. With data/Kits on
  // disk, "Data\KITS/a.wav" becomes "data/", then "data/Kits/"; if a.wav matches nothing there,
  // the result is "data/Kits/a.wav".
  while (i < p.size()) {
    std::size_t end = p.find('/', i);
    if (end == std::string::npos) end = p.size();
    const std::string part = p.substr(i, end - i);
    std::string folder = out;  // with its trailing separators
    std::string match;
    const bool special = part.empty() || part == "." || part == "..";
    // The exact spelling is tried before the case-blind search, so it wins when a folder holds
    // both forms.
    if (special || exists(out + part)) {
      out += part;
    } else if (findNoCase(folder, part, match)) {
      out += match;
    } else {
      return out + p.substr(i);  // the rest does not exist: kept as written
    }
    i = end;
    while (i < p.size() && p[i] == '/') out += p[i++];
  }
  return out;
}

FILE* openFile(const char* path, const char* mode) noexcept {
  try {
    const std::string p = resolvePath(path);
    const std::string m = mode != nullptr ? mode : "";
    // Modes that only read go straight to fopen, which follows links.
    if (m.empty() || m.find_first_of("wa+") == std::string::npos) return std::fopen(p.c_str(), m.c_str());
    // A mode that writes never follows a link at the path.
    int flags = O_CLOEXEC | O_NOFOLLOW | (m.find('+') != std::string::npos ? O_RDWR : O_WRONLY);
    // Modes such as "rw" start with 'r' but have no '+', so they ask for no valid kind of access
    // and are refused.
    if (m[0] == 'r' && (flags & O_RDWR) == 0) return nullptr;
    // "w+b" ends up as O_RDWR | O_CREAT | O_TRUNC and "ab" as O_WRONLY | O_CREAT | O_APPEND; "r+"
    // adds nothing here, so its file must already exist.
    if (m[0] == 'w') flags |= O_CREAT | O_TRUNC;
    if (m[0] == 'a') flags |= O_CREAT | O_APPEND;
    const int fd = open(p.c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, m.c_str());
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    if (f == nullptr) close(fd);
    return f;
  } catch (...) {
    return nullptr;
  }
}

bool readFile(const char* path, std::string& bytes) {
  bytes.clear();
  FILE* f = openFile(path, "rb");
  if (!f) return false;
  char chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
  // fread returns 0 both at the end of the file and on an error, so ferror has to tell them apart
  // before the stream is closed.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) bytes.clear();
  return ok;
}

SmallRead readSmallFile(const char* path, std::size_t cap, std::string& bytes, std::string& problem,
                        SmallTrust trust) {
  bytes.clear();
  const bool own = trust == SmallTrust::kPrivate;
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. The checks below use fstat on
  // this descriptor, so they describe the very file that is read and not whatever the path names
  // later.
  const int fd = open(resolvePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (own ? O_NOFOLLOW : 0));
  if (fd < 0) {
    // With O_NOFOLLOW, a link at the last name makes open fail with ELOOP.
    if (own && errno == ELOOP) {
      problem = "is a symbolic link";
      return SmallRead::kRefused;
    }
    problem = "cannot be opened";
    return SmallRead::kUnopened;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    problem = "is not a regular file";
    return SmallRead::kRefused;
  }
  if (own && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(fd);
    problem = "is writable by other users";
    return SmallRead::kRefused;
  }
  // Refusing by the reported size first means that no oversized buffer is allocated.
  if (static_cast<uint64_t>(st.st_size) > cap) {
    close(fd);
    problem = "is larger than " + std::to_string(cap) + " bytes";
    return SmallRead::kRefused;
  }
  // The file may grow while it is read: read at most one byte past the cap.
  std::string got(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t have = 0;
  bool ok = true;
  while (ok) {
    // The extra byte lets an unchanged file reach its end without growing the buffer. A file of 10
    // bytes with a cap of 100 starts with 11; if it keeps growing, the buffer goes 22, 44, 88,
    // 101, and once 101 bytes are filled the loop stops and the file is refused as too large.
    if (have == got.size()) {
      if (got.size() > cap) break;
      got.resize(std::min(cap + 1, got.size() * 2));
    }
    const ssize_t r = read(fd, &got[have], got.size() - have);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    have += static_cast<std::size_t>(r);
  }
  close(fd);
  if (!ok) {
    problem = "cannot be read";
    return SmallRead::kRefused;
  }
  if (have > cap) {
    problem = "is larger than " + std::to_string(cap) + " bytes";
    return SmallRead::kRefused;
  }
  got.resize(have);
  // The caller's `bytes` is filled here and nowhere earlier, so each failure path leaves it empty.
  bytes = std::move(got);
  return SmallRead::kOk;
}

bool isDir(const char* path) noexcept {
  try {
    const std::string p = resolvePath(path);
    struct stat st;
    if (p.empty() || stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return access(p.c_str(), X_OK) == 0;
  } catch (...) {
    return false;
  }
}

bool wildMatch(const char* pattern, const char* name) noexcept {
  // This pattern also matches names without a dot, which the matcher below would reject.
  if (std::strcmp(pattern, "*.*") == 0) return true;
  // Iterative matcher with one backtracking point for the last '*'.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    // A '*' first stands for an empty run, and the position is remembered so that the run can be
    // lengthened later.
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && lowerAscii(*pattern) == lowerAscii(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      // On a mismatch the last '*' takes in one more character and matching restarts behind it.
      // For "*ab" and "aab", 'b' fails against the second 'a', so the star takes the first 'a' and
      // "ab" then matches the rest.
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // Trailing stars match an empty run; any other pattern text left over means that the name was
  // too short.
  return *pattern == '\0';
}

bool listDir(const char* folder, const char* pattern, ListKind kind, std::vector<std::string>& names) {
  const std::string dir = resolvePath(folder);
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<std::string> found;
  for (const std::string& name : entriesOf(fd)) {
    // A null pattern acts as the empty one, which matches no entry.
    if (!wildMatch(pattern ? pattern : "", name.c_str())) continue;
    struct stat st;
    bool folderEntry = false;
    // Flags of 0 follow links, so a link to a folder is listed as a folder.
    if (fstatat(fd, name.c_str(), &st, 0) == 0) {
      folderEntry = S_ISDIR(st.st_mode);
    }  // a dangling link counts as a file
    if (kind == ListKind::kFiles ? !folderEntry : (folderEntry && name[0] != '.')) found.push_back(name);
  }
  close(fd);
  std::sort(found.begin(), found.end(), nameLess);
  names = std::move(found);
  return true;
}

bool makeDir(const char* path) noexcept {
  try {
    const std::string p = resolvePath(path);
    return !p.empty() && mkdir(p.c_str(), 0777) == 0;
  } catch (...) {
    return false;
  }
}

bool removeFile(const char* path) noexcept {
  try {
    const std::string p = resolvePath(path);
    return !p.empty() && unlink(p.c_str()) == 0;
  } catch (...) {
    return false;
  }
}

bool removeTree(const char* path) noexcept {
  try {
    std::string p = resolvePath(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();  // O_NOFOLLOW must see the last name
    if (p.empty()) return false;
    const int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // The tree is emptied through the open descriptor, so the contents deleted are those of the
    // folder that passed the link check.
    const bool ok = emptyFolder(fd);
    close(fd);
    return ok && rmdir(p.c_str()) == 0;
  } catch (...) {
    return false;
  }
}

bool writeFile(const char* path, const void* bytes, std::size_t n) noexcept {
  try {
    std::string target = resolvePath(path);
    if (target.empty()) return false;
    struct stat st;
    bool had = false;
    // A link at the target is refused: following it would write wherever
    // it points, outside the folder the caller meant.
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
    if (stat(target.c_str(), &st) == 0) {
      // rename depends on the permissions of the folder, not of the file, so a write-protected
      // file has to be refused explicitly.
      if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) return false;
      had = true;
    }
    const std::size_t slash = target.rfind('/');
    // The temporary file has to share the target's folder because rename cannot move a file
    // between file systems.
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      // For "kits/a.txt", process 120 and counter 3 this gives "kits/.a.txt.tmp120_3".
      temp = folder + "." + base + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(tempCounter++);
      // O_EXCL makes a name that is already taken fail with EEXIST; the loop then draws the next
      // number, for at most 100 attempts.
      fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = true;
    // `st` still describes the old file here, because `had` is set only after the second stat
    // succeeded.
    if (had) {
      ok = fchmod(fd, st.st_mode & 07777) == 0;
      // Keeping the owner needs privileges; without them the writer owns it.
      if (ok) (void)!fchown(fd, st.st_uid, st.st_gid);
    }
    // The data is flushed before the rename, so the target's name is not moved to content that the
    // system has yet to write out.
    ok = ok && writeAll(fd, static_cast<const unsigned char*>(bytes), n) && fsync(fd) == 0;
    // close stands first in the expression so that it runs even when an earlier step failed.
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    // Up to the rename the target has not been touched, so removing the temporary file is all the
    // clean-up needed.
    if (!ok) unlink(temp.c_str());
    return ok;
  } catch (...) {
    return false;
  }
}

namespace {

// appendRecordEnd: the length of the file up to and including its last `sep`
// byte (0 when it holds none); -1 when it cannot be read.
off_t appendRecordEnd(int fd, off_t size, char sep) noexcept {
  char buf[4096];
  off_t end = size;
  // Searches backwards in blocks of up to 4096 bytes. For a size of 10000 the blocks start at
  // 5904, 1808 and 0; if the last separator is at offset 6999, the first block finds it and the
  // result is 7000.
  while (end > 0) {
    const off_t from = end > static_cast<off_t>(sizeof buf) ? end - static_cast<off_t>(sizeof buf) : 0;
    const std::size_t want = static_cast<std::size_t>(end - from);
    std::size_t got = 0;
    while (got < want) {
      const ssize_t r = pread(fd, buf + got, want - got, from + static_cast<off_t>(got));
      if (r < 0 && errno == EINTR) continue;
      // A read of 0 bytes means that the file became shorter than `size`, which counts as a
      // failure.
      if (r <= 0) return -1;
      got += static_cast<std::size_t>(r);
    }
    for (std::size_t i = want; i > 0; --i)
      if (buf[i - 1] == sep) return from + static_cast<off_t>(i);
    end = from;
  }
  return 0;
}

}  // namespace

// The steps run in a fixed order on one descriptor: find the last whole record, cut off what
// follows it, write at that offset, and cut back again on failure. The caller's bytes must
// themselves end with `sep`, since the next append would otherwise remove the unfinished tail.
bool appendFile(const char* path, const void* bytes, std::size_t n, char sep) noexcept {
  try {
    const std::string target = resolvePath(path);
    if (target.empty()) return false;
    const int fd = open(target.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return false;  // a link at the target fails here (ELOOP)
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // With '\n' as separator, a file holding "one\ntw" has size 6 and keeps 4 bytes, so "tw" is
    // dropped.
    const off_t keep = ok ? appendRecordEnd(fd, st.st_size, sep) : -1;
    ok = ok && keep >= 0;
    // A record an earlier failure cut short goes before anything is added.
    if (ok && keep < st.st_size) ok = ftruncate(fd, keep) == 0;
    if (ok) {
      const auto* p = static_cast<const unsigned char*>(bytes);
      off_t at = keep;
      std::size_t left = n;
      while (ok && left > 0) {
        const ssize_t w = pwrite(fd, p, left, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          ok = false;
          break;
        }
        p += w;
        at += w;
        left -= static_cast<std::size_t>(w);
      }
      // A write that fails or falls short is undone: the file ends after
      // its last whole record again.
      if (!ok) (void)!ftruncate(fd, keep);
    }
    ok = (close(fd) == 0) && ok;
    return ok;
  } catch (...) {
    return false;
  }
}

bool linkInside(const char* folder, const char* rel) noexcept {
  try {
    const std::string f = folder ? folder : "";
    const std::string base = resolvePath(f.c_str());
    // The two texts are joined without a separator, so `folder` must end with one or `rel` begin
    // with one.
    const std::string full = resolvePath((f + (rel ? rel : "")).c_str());
    // When the joined path no longer starts with the resolved folder, the inner components cannot
    // be told apart, and the answer is the cautious true.
    if (full.compare(0, base.size(), base) != 0) return true;
    std::size_t i = base.size();
    // Tests each longer prefix in turn: for the base "/k/" and the path "/k/a/b.wav" these are
    // "/k/a" and "/k/a/b.wav". Links in the folder's own path are not looked at.
    while (i < full.size()) {
      while (i < full.size() && full[i] == '/') ++i;
      std::size_t end = full.find('/', i);
      if (end == std::string::npos) end = full.size();
      struct stat st;
      if (end > i && lstat(full.substr(0, end).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
      i = end;
    }
    return false;
  } catch (...) {
    return true;
  }
}

namespace {

// withinCanon: the resolved path with links and ".." resolved as far as it exists;
// empty when it cannot be resolved.
std::filesystem::path withinCanon(const char* path) {
  const std::string p = resolvePath(path);
  if (p.empty()) return {};
  std::error_code ec;
  std::filesystem::path r = std::filesystem::weakly_canonical(std::filesystem::path(p), ec);
  // An error becomes the empty path, which within answers with false.
  return ec ? std::filesystem::path() : r;
}

}  // namespace

bool within(const char* path, const char* root) noexcept {
  try {
    const std::filesystem::path p = withinCanon(path), r = withinCanon(root);
    if (p.empty() || r.empty()) return false;
    // Components are compared rather than text, so "/data/kit2" is not taken to lie inside
    // "/data/kit".
    auto a = r.begin(), b = p.begin();
    for (; a != r.end(); ++a, ++b) {
      if (a->empty()) continue;  // a trailing separator of the folder
      if (b == p.end() || *a != *b) return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

namespace {

// ownerOk: the entry belongs to the effective user or root.
bool ownerOk(const struct stat& st) noexcept { return st.st_uid == 0 || st.st_uid == geteuid(); }

}  // namespace

bool codeOrigin(const char* path, std::string& real, std::string& problem) {
  real.clear();
  problem.clear();
  if (path == nullptr || *path == '\0') {
    problem = "no path";
    return false;
  }
  std::string full(path);
  if (full[0] != '/') {
    char* here = realpath(".", nullptr);
    if (here == nullptr) {
      problem = "the current folder cannot be resolved";
      return false;
    }
    // A relative path is made absolute, so that the folders above the current one are checked as
    // well.
    full = std::string(here) + "/" + full;
    std::free(here);
  }
  // The path is walked as the system resolves it, following links by hand,
  // so every folder in which a name is looked up is checked, also those that
  // links pass through. `todo` holds the components still to walk, the next
  // one last.
  std::vector<std::string> todo;
  // Splits the text at '/', drops empty parts and appends the rest in reverse. Pushing "a/b" onto
  // [z] gives [z, b, a], so `a` is popped first and `z` follows when both are done.
  const auto push = [&todo](const std::string& text) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t next = std::min(text.find('/', at), text.size());
      if (next > at) parts.push_back(text.substr(at, next - at));
      at = next + 1;
    }
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
  };
  push(full);
  if (todo.empty()) {
    problem = full + ": is not a file";
    return false;
  }
  std::string cur = "/";  // resolved folder, checked up to here
  struct stat st;
  // The root has no parent to be looked up in, so its owner is checked before the walk begins.
  if (lstat(cur.c_str(), &st) != 0 || !ownerOk(st)) {
    problem = "/: belongs to another user";
    return false;
  }
  // `curst` must describe `cur` at each lookup, because the test for writability below reads it;
  // wherever `cur` changes, `curst` has to change too.
  struct stat curst = st;
  int links = 0;
  while (!todo.empty()) {
    const std::string name = todo.back();
    todo.pop_back();
    if (name == ".") continue;
    // `cur` contains no links, so cutting its last name gives the true parent; at "/" it stays
    // "/".
    if (name == "..") {
      const std::size_t cut = cur.find_last_of('/');
      cur = cut == 0 ? "/" : cur.substr(0, cut);
      if (lstat(cur.c_str(), &curst) != 0) {
        problem = cur + ": cannot be read";
        return false;
      }
      continue;
    }
    const std::string next = (cur == "/" ? "" : cur) + "/" + name;
    if (lstat(next.c_str(), &st) != 0) {
      problem = next + ": cannot be read";
      return false;
    }
    // The folder the name was looked up in: another user may not change it,
    // unless it is sticky and the entry is ours or root's.
    if ((curst.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ((curst.st_mode & S_ISVTX) == 0 || !ownerOk(st))) {
      problem = cur + ": is writable by other users";
      return false;
    }
    if (!ownerOk(st)) {
      problem = next + ": belongs to another user";
      return false;
    }
    if (S_ISLNK(st.st_mode)) {
      // Nothing is left to walk, so the link is the file itself; links to folders earlier in the
      // path are followed.
      if (todo.empty()) {
        problem = next + ": is a symbolic link";
        return false;
      }
      // The limit ends link cycles: 40 links are followed and the next is refused.
      if (++links > 40) {
        problem = next + ": too many links";
        return false;
      }
      std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
      const ssize_t n = readlink(next.c_str(), target.data(), target.size());
      // readlink adds no terminator and cuts long targets silently, so a completely filled buffer
      // is treated as a failure.
      if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
        problem = next + ": cannot be read";
        return false;
      }
      target.resize(static_cast<std::size_t>(n));
      // An absolute target restarts the walk at the root. A relative one continues from `cur`, the
      // folder holding the link: in "/opt", a link to "v2/lib64" leads on to "/opt/v2".
      if (target[0] == '/') {
        cur = "/";
        if (lstat(cur.c_str(), &curst) != 0) {
          problem = "/: cannot be read";
          return false;
        }
      }
      push(target);
      continue;
    }
    if (todo.empty()) {
      if (!S_ISREG(st.st_mode)) {
        problem = next + ": is not a regular file";
        return false;
      }
      if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        problem = next + ": is writable by other users";
        return false;
      }
      real = next;
      return true;
    }
    if (!S_ISDIR(st.st_mode)) {
      problem = next + ": is not a folder";
      return false;
    }
    cur = next;
    curst = st;
  }
  // The walk gets here when the path ended in "." or "..", and so on a folder.
  problem = full + ": is not a file";
  return false;
}

bool firstReport(const std::string& key) {
  static std::mutex lock;
  static std::set<std::string> seen;
  constexpr std::size_t kMaxKeys = 256;
  // The lock covers both the lookup and the insertion, so two threads that bring the same new key
  // cannot both get true.
  const std::lock_guard<std::mutex> hold(lock);
  if (seen.count(key) != 0 || seen.size() >= kMaxKeys) return false;
  seen.insert(key);
  return true;
}

bool fileLocalMs(const char* path, int64_t& ms) noexcept {
  try {
    const std::string p = resolvePath(path);
    struct stat st;
    if (p.empty() || stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    // localtime_r is not required to read TZ again, so tzset does it first.
    tzset();
    tm local{};
    const time_t sec = st.st_mtim.tv_sec;
    if (!localtime_r(&sec, &local)) return false;
    // tm_gmtoff is the offset in force at that moment, summer time included. With 1000 s, an
    // offset of 3600 and 250000000 ns the result is 4600250.
    ms = (static_cast<int64_t>(sec) + local.tm_gmtoff) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace plat
