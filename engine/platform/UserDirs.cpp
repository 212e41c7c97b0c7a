/*
 * Reads the user's name and configuration folder through two atomic function pointers, which start
 * at the system readers here and can be swapped by inject. Each call loads its pointer afresh, so
 * a swap takes effect from the next call.
 */
#include "engine/platform/UserDirs.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace plat {
namespace {

std::string env(const char* n) {
  const char* v = std::getenv(n);
  return v == nullptr ? std::string() : std::string(v);
}

std::string sysName() {
  long n = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit; 16384 bytes are used then.
  std::vector<char> buf(static_cast<size_t>(n > 0 ? n : 16384));
  passwd pw{};
  passwd* out = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &out) == 0 && out != nullptr && out->pw_name != nullptr &&
      out->pw_name[0] != '\0')
    return std::string(out->pw_name);
  return env("USER");
}

std::string sysRoaming() {
  std::string d = env("XDG_CONFIG_HOME");
  if (d.empty()) {
    const std::string h = env("HOME");
    if (h.empty()) return {};
    // The separator test makes a HOME of "/" give "/.config" and not "//.config".
    d = h + (h.back() == '/' ? "" : "/") + ".config";
  }
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

std::atomic<UserDirs::Provider> nameFn{&sysName};
std::atomic<UserDirs::Provider> roamFn{&sysRoaming};

}  // namespace

std::string UserDirs::userName() { return nameFn.load()(); }
std::string UserDirs::roamingDir() { return roamFn.load()(); }

void UserDirs::inject(Provider name, Provider roaming) {
  nameFn.store(name != nullptr ? name : &sysName);
  roamFn.store(roaming != nullptr ? roaming : &sysRoaming);
}

}  // namespace plat
