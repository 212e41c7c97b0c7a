#pragma once
// PrcsFrame: what the typed switches of an instance share: running one code
// so that whatever it throws becomes a logged zero answer, the lookups a
// code's call index selects (a missing index or one outside its table
// selects nothing), both instance locks as a scope guard, and the time
// conversions of the setting values and levels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>

#include "engine/core/CoreCidx.h"
#include "engine/core/CorePrcs.h"
#include "engine/runtime/Logger.h"

namespace prcsframe {

// guard: runs `f` and answers its result, or `zero` after logging what it
// threw; `sw` names the switch in the log line.
template <class T, class F>
T guard(const char* sw, int32_t code, T zero, F&& f) noexcept {
  try {
    return f();
  } catch (const std::exception& e) {
    try {
      logerr(CoreStrg((std::string(sw) + " " + std::to_string(code) + " failed: " + e.what()).c_str()), 1);
    } catch (...) {
    }
  } catch (...) {
    try {
      logerr(CoreStrg((std::string(sw) + " " + std::to_string(code) + " failed").c_str()), 1);
    } catch (...) {
    }
  }
  return zero;
}

// Both: the program lock and then the processing lock for a scope, released
// in the opposite order.
class Both {
 public:
  explicit Both(CorePrcs& p) noexcept : p_(p) { p_.lckpd(); }
  ~Both() { p_.ulkpd(); }
  Both(const Both&) = delete;
  Both& operator=(const Both&) = delete;

 private:
  CorePrcs& p_;
};

// field: the index (or sub) of the call index.
inline int32_t field(const CoreCidx& ix, bool sub) noexcept { return sub ? ix.sub : ix.index; }

// pick: the selector as a table position 0..n-1, or -1 when the call index
// is missing or the selector falls outside the table.
inline int32_t pick(const CoreCidx* ix, int32_t n, bool sub = false) noexcept {
  if (ix == nullptr) return -1;
  const int32_t v = field(*ix, sub);
  return v >= 0 && v < n ? v : -1;
}

// ctl: the control a call index selects: an index above 127 read as
// unsigned (so also a negative one) selects control 0; null without a call
// index, a program or the control.
inline CoreHndl<CoreCntl> ctl(CorePrcs& p, const CoreCidx* ix, bool sub = false) {
  if (ix == nullptr || !p.program().valid()) return {};
  const uint32_t v = static_cast<uint32_t>(field(*ix, sub));
  return p.program()->controls[v < static_cast<uint32_t>(CoreProg::kControls) ? v : 0];
}

// evf: the EVF module the index selects (0..15); null without a call index,
// a program or the module.
inline CoreEvfm* evf(CorePrcs& p, const CoreCidx* ix) {
  const int32_t i = pick(ix, CoreProg::kEvfs);
  if (i < 0 || !p.program().valid()) return nullptr;
  return p.program()->getevf(static_cast<int16_t>(i)).get();
}

// loadlock: the program holder's lock, which every program load holds from
// start to end (a load replaces the EVF modules' scope rings); null without
// a file manager.
inline CoreSema* loadlock(CorePrcs& p) noexcept { return p.programfiles().valid() ? p.programfiles()->ldlock.get() : nullptr; }

// env: the ENV module the index selects and, through `stage`, the stage the
// sub selects (-1 when outside 0..3); null as evf.
inline CoreHndl<CoreEnv_> env(CorePrcs& p, const CoreCidx* ix, int32_t* stage = nullptr) {
  const int32_t i = pick(ix, CoreProg::kEnvs);
  if (stage != nullptr) *stage = pick(ix, 4, true);
  if (i < 0 || !p.program().valid()) return {};
  return p.program()->getenv(static_cast<int16_t>(i));
}

// us: samples to microseconds at `rate` (the count itself at a rate of 0).
inline double us(double n, int32_t rate) noexcept { return rate > 0 ? n * 1000000.0 / rate : n; }
// smp: microseconds to samples at `rate`.
inline double smp(double t, int32_t rate) noexcept { return t * rate / 1000000.0; }

// db: a level in dB, floored at kFloorDb; a zero, negative, denormal or
// not-a-number level reads as the floor.
inline constexpr double kFloorDb = CorePrcs::kFloorDb;
inline double db(double v) noexcept {
  if (!std::isnormal(v) || v <= 0.0) return kFloorDb;
  return std::max(kFloorDb, 20.0 * std::log10(v));
}

}  // namespace prcsframe
