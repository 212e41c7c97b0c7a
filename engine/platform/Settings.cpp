/*
 * Looks up one value in an INI-style text file, reading the file afresh on each call, so an edit
 * shows at the next lookup. readSetting takes the path from settingsFile, lets readSmallFile load
 * the bytes, then walks them line by line and compares section and value names in the form
 * normalName gives them. The shared state is the chosen path, guarded by a mutex; while it is
 * empty, the location is worked out again from the environment.
 */
#include "engine/platform/Settings.h"

#include <cstdlib>
#include <mutex>

#include <sys/stat.h>

#include "engine/platform/Files.h"

namespace plat {

namespace {

std::mutex& pathLock() {
  static std::mutex m;
  return m;
}

std::string& chosenPath() {
  static std::string p;
  return p;
}

std::string trimmed(const std::string& s) {
  const char* blanks = " \t\r\n\v\f";
  const std::size_t a = s.find_first_not_of(blanks);
  if (a == std::string::npos) return std::string();
  return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

// A key path or value name in the form in which names are compared: trimmed,
// '\\' as '/', no separators at either end, ASCII letters in lower case; the
// unnamed value "@" as the empty name.
std::string normalName(const std::string& s) {
  std::string t = trimmed(s);
  for (char& c : t) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::size_t a = t.find_first_not_of('/');
  if (a == std::string::npos) return std::string();
  t = t.substr(a, t.find_last_not_of('/') - a + 1);
  return t == "@" ? std::string() : t;
}

bool fileExists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

std::string defaultPath() {
  std::string user;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    user = std::string(xdg) + "/talvon/settings.ini";
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    user = std::string(home) + "/.config/talvon/settings.ini";
  }
  if (!user.empty() && fileExists(user)) return user;
  return "/etc/talvon/settings.ini";
}

}  // namespace

std::string settingsFile() {
  {
    std::lock_guard<std::mutex> guard(pathLock());
    // The copy for the caller is made while the lock is still held, so setSettingsFile on another
    // thread cannot change the string halfway.
    if (!chosenPath().empty()) return chosenPath();
  }
  return defaultPath();
}

void setSettingsFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(pathLock());
  chosenPath() = path;
}

std::string readSetting(const std::string& key, const std::string& name, std::string* problem) {
  const std::string path = settingsFile();
  std::string bytes;
  std::string why;
  switch (readSmallFile(path.c_str(), kSmallFileCap, bytes, why, SmallTrust::kPrivate)) {
    case SmallRead::kOk: break;
    case SmallRead::kUnopened: return "0";
    case SmallRead::kRefused:
      if (problem) *problem = "settings file " + path + " " + why;
      return "0";
  }
  const std::string wantKey = normalName(key);
  const std::string wantName = normalName(name);
  std::string line;
  bool inKey = false;
  std::string result = "0";
  bool done = false;
  auto take = [&]() {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string t = trimmed(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') return;
    if (t[0] == '[') {
      // For "[A\B]" the bracket is found at 4 and substr(1, 3) gives "A\B". A header without ']'
      // clears inKey, so the lines under it match nothing.
      const std::size_t close = t.rfind(']');
      inKey = close != std::string::npos && normalName(t.substr(1, close - 1)) == wantKey;
      return;
    }
    // The untrimmed line is split here, so blanks after the '=' stay in the value: "Path= /x"
    // yields " /x".
    const std::size_t eq = line.find('=');
    if (!inKey || eq == std::string::npos) return;
    if (normalName(line.substr(0, eq)) == wantName) {
      result = line.substr(eq + 1);
      done = true;
    }
  };
  for (std::size_t i = 0; !done && i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      take();
      line.clear();
    } else {
      line += bytes[i];
    }
  }
  // A last line without a line feed has not reached take in the loop.
  if (!done && !line.empty()) take();
  return result;
}

}  // namespace plat
