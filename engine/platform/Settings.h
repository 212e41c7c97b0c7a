#pragma once
// The engine's settings file, which takes the place of the system registry
// for the few values that an installation stores outside the engine's own
// configuration (the data path, for instance).
//
// The file is plain text:
//
//   # comment (also ';')
//   [Software\Maker\Product]
//   DataPath=/opt/product/data
//   @=value of the key's unnamed (default) value
//
// A section names a key path; '\\' and '/' separate its parts alike. Key
// paths and value names match without regard to ASCII letter case; blanks
// around them are ignored. A value is the text after the first '=' up to the
// end of its line (a carriage return before the line feed is dropped). The
// first matching line wins.
//
// Location: the file set with setSettingsFile when there is one; otherwise
// $XDG_CONFIG_HOME/talvon/settings.ini (or ~/.config/talvon/settings.ini)
// when that file exists, else /etc/talvon/settings.ini.
#include <string>

namespace plat {

// kEngineKey: the key path of the engine's own values (limits, the log's
// size bound).
inline constexpr const char* kEngineKey = "Software\\Talvon\\Engine";

// settingsFile: the path of the settings file that readSetting reads.
std::string settingsFile();

// setSettingsFile: read `path` from now on (tests, installations); the empty
// text goes back to the default location.
void setSettingsFile(const std::string& path);

// readSetting: the value `name` under the key path `key` ("" or "@" names the
// key's unnamed value). The missing value reads "0", as does a missing file
// or key. Only a regular file of at most kSmallFileCap bytes is read, and
// only one that is no symbolic link and that no user but its owner may
// write; another (a link, a file writable by group or others, a FIFO, a
// device, an oversized file) is refused: the value reads "0", so every
// caller takes its default, and, when `problem` is given, it receives a text
// naming the file and the reason.
std::string readSetting(const std::string& key, const std::string& name, std::string* problem = nullptr);

}  // namespace plat
