/*
 * Chooses a folder for the local sockets and joins it to the name part of txtSocketPathPrefix. An
 * unfit runtime folder is passed over silently, while an unfit fallback folder throws.
 */
#include "engine/vocabulary/SocketPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/runtime/CoreAnsx.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

// privateFolder: `path` is a real folder (not a link) of this user that
// nobody else may enter.
bool privateFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  // Any group or other bit rejects the folder: 0750 & 077 leaves 050, 0700 leaves 0.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

CoreStrg prefixIn(const std::string& folder) {
  const char* pattern = txtSocketPathPrefix.text();
  const char* slash = std::strrchr(pattern, '/');
  return CoreStrg((folder + "/" + (slash ? slash + 1 : pattern)).c_str());
}

}  // namespace

CoreStrg socketPrefixIn(const char* runtimeDir, const char* fallbackRoot) {
  if (runtimeDir != nullptr && runtimeDir[0] == '/' && privateFolder(runtimeDir)) return prefixIn(runtimeDir);

  const std::string folder = std::string(fallbackRoot) + "/talvon-" + std::to_string(::geteuid());
  // EEXIST is no failure, since an earlier run may have made the folder; the check below then
  // decides whether it is fit.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw CoreAnsx(CoreStrg(("Local socket folder cannot be made: " + folder).c_str()));
  if (!privateFolder(folder))
    throw CoreAnsx(CoreStrg(("Local socket folder is not private: " + folder).c_str()));
  return prefixIn(folder);
}

CoreStrg localSocketPrefix() { return socketPrefixIn(std::getenv("XDG_RUNTIME_DIR"), "/tmp"); }
