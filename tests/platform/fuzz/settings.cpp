// libFuzzer target for the settings file. The input's first line names the
// key path and value name to look up ("key|name"); the rest is written to a
// file that is then read as the settings file. Nothing may crash, overrun or
// leak, and a value found never runs past its line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/platform/Settings.h"
#include "tests/support/TempDir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  static const TempDir dir;  // removed with its files when the run ends
  static const std::string path = dir / "settings.ini";
  const std::string in(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = in.find('\n');
  const std::string query = in.substr(0, nl);
  const std::string body = nl == std::string::npos ? std::string() : in.substr(nl + 1);
  const std::size_t bar = query.find('|');
  const std::string key = query.substr(0, bar);
  const std::string name = bar == std::string::npos ? std::string("@") : query.substr(bar + 1);

  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(body.data(), 1, body.size(), f);
  std::fclose(f);
  plat::setSettingsFile(path);
  const std::string v = plat::readSetting(key, name);
  if (v.find('\n') != std::string::npos) std::abort();
  (void)plat::readSetting("", "");
  return 0;
}
