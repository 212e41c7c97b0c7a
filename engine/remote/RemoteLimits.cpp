#include "engine/remote/RemoteLimits.h"

#include <cstdlib>
#include <string>

#include "engine/platform/Settings.h"

namespace {

int64_t positiveSetting(const char* name, int64_t fallback, int64_t most) {
  const std::string text = plat::readSetting(plat::kEngineKey, name);
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || v <= 0) return fallback;
  return v > most ? most : v;
}

}  // namespace

RemoteLimits RemoteLimits::fromSettings() {
  RemoteLimits lim;
  lim.replyMs = static_cast<int32_t>(positiveSetting(kSetReplyMs, lim.replyMs, INT32_MAX));
  lim.fieldCap = positiveSetting(kSetFieldCap, lim.fieldCap, INT32_MAX);
  return lim;
}
