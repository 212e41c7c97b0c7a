// The limiter engine of TvExBr00 (see TvExBr00.h for its controls).
#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

#include "TvExBr00.h"

namespace {

// Look-ahead at factors above 1, in samples.
constexpr int kAhead = 6;
constexpr int kWindow = kAhead + 1;

struct Limiter {
  int32_t rate = 48000;
  int ahead = 0;  // 0 at factor 1, kAhead above it
  bool clip = false;
  double ceiling = 1.0;
  double link = 1.0;
  double inGain = 1.0;
  double release = 0.0;  // per-sample recovery coefficient
  int pos = 0;           // ring position of the newest sample
  double gain[2] = {1.0, 1.0};
  double lastDb = 0.0;
  double delayed[2][kWindow] = {};  // input after gain, newest at pos
  double need[2][kWindow] = {};     // gain each sample needs, newest at pos
  double held[2][kWindow] = {};     // window minimum of `need`, newest at pos

  void setRelease(double ms) {
    ms = std::clamp(ms, 0.1, 10000.0);
    release = std::exp(-1000.0 / (ms * static_cast<double>(rate)));
  }
};

// Gain that keeps a peak at or below the ceiling.
inline double needed(double peak, double ceiling) { return peak > ceiling ? ceiling / peak : 1.0; }

// Moves the smoothed gain towards `target`: at once downwards, by the
// release coefficient upwards (never above the target).
inline double follow(double g, double target, double rel) { return target < g ? target : target + (g - target) * rel; }

// Without look-ahead, in chunks: first the gain each sample needs (no
// recursion, so the compiler can vectorise it), then the gain follower.
void runDirect(Limiter& L, double* l, double* r, int32_t n) {
  constexpr int32_t kChunk = 64;
  const double ceil = L.ceiling, link = L.link, in = L.inGain, rel = L.release;
  double need0[kChunk], need1[kChunk];
  double g0 = L.gain[0], g1 = L.gain[1];
  for (int32_t at = 0; at < n; at += kChunk) {
    const int32_t m = std::min(kChunk, n - at);
    double* a = l + at;
    double* b = r + at;
    if (link == 1.0) {
      // Both channels follow the louder one: one gain for both.
      double g = std::min(g0, g1);
      for (int32_t i = 0; i < m; ++i) {
        const double peak = std::max(std::fabs(a[i]), std::fabs(b[i])) * in;
        need0[i] = peak > ceil ? ceil / peak : 1.0;
      }
      for (int32_t i = 0; i < m; ++i) {
        g = follow(g, need0[i], rel);
        const double k = g * in;
        a[i] *= k;
        b[i] *= k;
      }
      g0 = g1 = g;
      continue;
    }
    for (int32_t i = 0; i < m; ++i) {
      const double pa = std::fabs(a[i]) * in, pb = std::fabs(b[i]) * in;
      const double both = std::max(pa, pb);
      need0[i] = needed(pa + (both - pa) * link, ceil);
      need1[i] = needed(pb + (both - pb) * link, ceil);
    }
    for (int32_t i = 0; i < m; ++i) {
      g0 = follow(g0, need0[i], rel);
      g1 = follow(g1, need1[i], rel);
      a[i] *= g0 * in;
      b[i] *= g1 * in;
    }
  }
  L.gain[0] = g0;
  L.gain[1] = g1;
}

// One look-ahead step of channel c's gain for a new peak at ring slot pos.
// The ring holds the last kWindow samples; the oldest, kAhead samples back,
// leaves now. Every held minimum in the window covers it, so their mean
// never exceeds the gain it needs.
inline double aheadGain(Limiter& L, int c, int pos, double peak) {
  L.need[c][pos] = needed(peak, L.ceiling);
  double m = L.need[c][0];
  for (int k = 1; k < kWindow; ++k) m = std::min(m, L.need[c][k]);
  L.held[c][pos] = m;
  double s = 0.0;
  for (int k = 0; k < kWindow; ++k) s += L.held[c][k];
  return L.gain[c] = follow(L.gain[c], s * (1.0 / kWindow), L.release);
}

void runAhead(Limiter& L, double* l, double* r, int32_t n) {
  const double link = L.link, in = L.inGain;
  int pos = L.pos;
  for (int32_t i = 0; i < n; ++i) {
    pos = pos + 1 == kWindow ? 0 : pos + 1;
    const int oldest = pos + 1 == kWindow ? 0 : pos + 1;
    const double a = l[i] * in, b = r[i] * in;
    L.delayed[0][pos] = a;
    L.delayed[1][pos] = b;
    const double pa = std::fabs(a), pb = std::fabs(b);
    const double both = std::max(pa, pb);
    if (link == 1.0) {
      // Both channels on the louder one: one gain, kept in both rings so a
      // later change of the link starts from the same state.
      const double g = aheadGain(L, 0, pos, both);
      L.need[1][pos] = L.need[0][pos];
      L.held[1][pos] = L.held[0][pos];
      L.gain[1] = g;
      l[i] = L.delayed[0][oldest] * g;
      r[i] = L.delayed[1][oldest] * g;
      continue;
    }
    l[i] = L.delayed[0][oldest] * aheadGain(L, 0, pos, pa + (both - pa) * link);
    r[i] = L.delayed[1][oldest] * aheadGain(L, 1, pos, pb + (both - pb) * link);
  }
  L.pos = pos;
}

}  // namespace

extern "C" {

int32_t extrbridge_hlmti(void** slot, int32_t channels, int32_t frames, int32_t rate, int32_t factor,
                         uint8_t option) {
  if (slot == nullptr) return -1;
  *slot = nullptr;
  if (channels != 2 || frames < 1 || frames > TVEXBR00_MAX_FRAMES || rate < 1 || rate > 10000000 || factor < 1 ||
      factor > TVEXBR00_MAX_FACTOR)
    return -1;
  auto* L = new (std::nothrow) Limiter();
  if (L == nullptr) return -1;
  L->rate = rate;
  L->ahead = factor > 1 ? kAhead : 0;
  L->clip = option != 0;
  for (auto& ring : L->need) std::fill(std::begin(ring), std::end(ring), 1.0);
  for (auto& ring : L->held) std::fill(std::begin(ring), std::end(ring), 1.0);
  L->setRelease(50.0);
  *slot = L;
  return 0;
}

void extrbridge_hlmtr(void* handle, const double* params, double reserved, double control1, double control2,
                      double control3, double control4, double ctlval) {
  (void)params;
  (void)reserved;
  (void)ctlval;
  auto* L = static_cast<Limiter*>(handle);
  if (L == nullptr) return;
  if (std::isfinite(control1)) L->ceiling = std::pow(10.0, std::min(control1, 24.0) / 20.0);
  if (std::isfinite(control2)) L->link = std::clamp(control2, 0.0, 1.0);
  if (std::isfinite(control3)) L->inGain = std::pow(10.0, std::clamp(control3, -60.0, 60.0) / 20.0);
  if (std::isfinite(control4)) L->setRelease(control4);
}

void extrbridge_hlmtp(void* handle, double** channels, int32_t frames, const void* tag) {
  (void)tag;
  auto* L = static_cast<Limiter*>(handle);
  if (L == nullptr || channels == nullptr || channels[0] == nullptr || channels[1] == nullptr || frames < 1) return;
  double* l = channels[0];
  double* r = channels[1];
  if (L->ahead == 0)
    runDirect(*L, l, r, frames);
  else
    runAhead(*L, l, r, frames);
  if (L->clip) {
    const double c = L->ceiling;
    for (int32_t i = 0; i < frames; ++i) {
      l[i] = std::clamp(l[i], -c, c);
      r[i] = std::clamp(r[i], -c, c);
    }
  }
  L->lastDb = 20.0 * std::log10(std::min(L->gain[0], L->gain[1]));
}

void extrbridge_hlmtg(void* handle, double* gain_db) {
  auto* L = static_cast<Limiter*>(handle);
  if (L == nullptr || gain_db == nullptr) return;
  *gain_db = L->lastDb;
}

void extrbridge_hlmtf(void* handle) { delete static_cast<Limiter*>(handle); }

}  // extern "C"
