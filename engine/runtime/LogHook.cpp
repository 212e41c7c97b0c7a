/*
 * Swaps and calls one atomic function pointer; the acquiring caller sees what the installer wrote
 * before.
 */
#include "engine/runtime/LogHook.h"

#include <atomic>

namespace {
std::atomic<LogHookFn> hook{nullptr};
}

LogHookFn setLogHook(LogHookFn fn) noexcept { return hook.exchange(fn, std::memory_order_acq_rel); }

void logHook(const char* text) noexcept {
  if (LogHookFn fn = hook.load(std::memory_order_acquire)) fn(text);
}
