#include "engine/vocabulary/DescramblerKey.h"

#include <cstddef>
#include <string>

#include "engine/platform/Settings.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

constexpr std::size_t kKeyLength = 8;

// The value without the blanks and tabs around it.
std::string trimmed(const std::string& v) {
  const std::size_t b = v.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  const std::size_t e = v.find_last_not_of(" \t");
  return v.substr(b, e - b + 1);
}

bool wellFormed(const std::string& key) {
  if (key.size() != kKeyLength) return false;
  for (char c : key)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

}  // namespace

CoreStrg descramblerkey() {
  // A missing value reads "0", which is not a well-formed key either.
  const std::string configured = trimmed(plat::readSetting(kDescramblerKeySection, kDescramblerKeyName));
  if (wellFormed(configured)) return CoreStrg(configured.c_str());
  return txtShapeKeyDefault;
}
