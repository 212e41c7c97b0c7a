#pragma once
// UserDirs: the current user's logon name and roaming application-data
// folder, each from a provider that tests can replace.
//
// Defaults: the name of the effective user from the password database
// (getpwuid_r), else $USER, else the empty text; the roaming folder is
// $XDG_CONFIG_HOME, else $HOME/.config, else the empty text, never with a
// trailing separator.
#include <string>

namespace plat {

class UserDirs {
 public:
  using Provider = std::string (*)();

  // userName: the logon name, empty when it cannot be read.
  static std::string userName();
  // roamingDir: the roaming application-data folder without a trailing '/',
  // empty when it cannot be read.
  static std::string roamingDir();
  // inject: replaces the providers; nullptr restores the default of either.
  static void inject(Provider name, Provider roaming);
};

}  // namespace plat
