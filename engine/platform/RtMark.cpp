/*
 * Keeps a flag and a counter for each thread; the counter grows only while the flag is set, and
 * clearing the flag leaves it standing.
 */
#include "engine/platform/RtMark.h"

namespace plat {

namespace {
thread_local bool marked [[gnu::tls_model("initial-exec")]] = false;
thread_local int64_t blocks [[gnu::tls_model("initial-exec")]] = 0;
}  // namespace

bool rtmark(bool on) noexcept {
  const bool was = marked;
  marked = on;
  return was;
}

bool rtmarked() noexcept { return marked; }

int64_t rtblocks() noexcept { return blocks; }

void rtblocked() noexcept {
  if (marked) ++blocks;
}

}  // namespace plat
