/*
 * Reads a channel's limits from the settings and does the deadline arithmetic on the monotonic
 * clock that its waits rely on.
 */
#include "engine/remote/RemoteLimits.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/platform/Clock.h"
#include "engine/platform/Settings.h"

namespace {

int64_t positiveSetting(const char* name, int64_t fallback, int64_t most) {
  const std::string text = plat::readSetting(plat::kEngineKey, name);
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // The whole text must be a positive number: "500" counts, while "500ms", "0" or an empty text
  // gives the fallback.
  if (end == text.c_str() || *end != '\0' || v <= 0) return fallback;
  // Capping at `most` keeps the callers' casts to int32_t from overflowing.
  return v > most ? most : v;
}

}  // namespace

RemoteLimits RemoteLimits::fromSettings() {
  RemoteLimits lim;
  lim.replyMs = static_cast<int32_t>(positiveSetting(kSetReplyMs, lim.replyMs, INT32_MAX));
  lim.audioMs = static_cast<int32_t>(positiveSetting(kSetAudioMs, lim.audioMs, INT32_MAX));
  lim.fieldCap = positiveSetting(kSetFieldCap, lim.fieldCap, INT32_MAX);
  return lim;
}

int32_t msLeft(uint64_t deadline) noexcept {
  const uint64_t now = plat::monoMs();
  // Comparing first matters, as the unsigned subtraction would wrap for a passed deadline.
  return now >= deadline ? 0 : static_cast<int32_t>(std::min<uint64_t>(deadline - now, INT32_MAX));
}

uint64_t deadlineIn(int32_t ms) noexcept { return plat::monoMs() + static_cast<uint64_t>(ms < 0 ? 0 : ms); }

uint64_t RemoteLimits::deadline(int32_t ms) const noexcept {
  const uint64_t d = deadlineIn(ms);
  return until != 0 && until < d ? until : d;
}
