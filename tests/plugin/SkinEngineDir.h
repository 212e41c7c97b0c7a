#pragma once
// SkinEngineDir: puts the full fixture skin into a demo library folder as the
// skin its master configuration names ("Full" under "Skins/" of the data
// folder, in place of the skin the configuration named before).
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fixtures/SkinFixtures.h"
#include "tests/support/TempDir.h"

// useFullSkin: `config` is the master configuration file inside `folder`;
// true when the skin was written and named.
inline bool useFullSkin(const std::string& folder, const std::string& config) {
  std::string cfg = TempDir::read(folder + "/" + config);
  for (const std::string key : {"SKINSUBPATH", "SKINNAME"}) {
    const std::size_t at = cfg.find("<" + key + ">");
    const std::size_t close = cfg.find("</" + key + ">");
    if (at != std::string::npos && close != std::string::npos && close > at)
      cfg.erase(at, close + key.size() + 3 - at);
  }
  const std::size_t end = cfg.find("</MASTER>");
  if (end == std::string::npos) return false;
  cfg.insert(end, "<SKINSUBPATH>Skins/</SKINSUBPATH><SKINNAME>Full</SKINNAME>");
  std::ofstream(folder + "/" + config, std::ios::binary) << cfg;
  TempDir skins;
  if (!skinfix::write(skins.path())) return false;
  std::error_code ec;
  std::filesystem::create_directories(folder + "/data/Skins", ec);
  std::filesystem::copy(skins / "full", folder + "/data/Skins/Full", std::filesystem::copy_options::recursive, ec);
  return !ec;
}
