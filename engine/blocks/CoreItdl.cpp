/*
 * Places a source between two channels by delaying one against the other and scaling both for
 * distance. setup reads or computes a table of arrival time differences in microseconds and builds
 * a delay line per channel. setps looks up the difference for a position, turns it into a signed
 * sample count and sets the two smoothers' targets. tick_ moves them there in steps and hands each
 * line its request, while procs runs the samples. setup must come before setps, which uses the
 * lines.
 */
#include "engine/blocks/CoreItdl.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/ListUtil.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/TableUtil.h"

namespace {
constexpr double kRad = 0.017453292519943295;

double lookup(const CoreVect<double>& t, double x) {
  return tablerp(t.count() ? t.at(0) : nullptr, static_cast<int>(t.count()), x);
}

// Microseconds as samples at `rate`, truncated, within 0 .. 2^30.
int32_t itdlSamples(double us, double rate) {
  const double v = us * 1e-6 * rate;
  return v > 0.0 ? static_cast<int32_t>(std::min(v, 1073741824.0)) : 0;
}

// The angle of a source at angle θ (degrees), turned by 90 and wrapped to
// 0 .. 360, in radians.
double turned(double theta) {
  // One correction each way is enough for theta from -450 to below 630.
  double phi = theta + 90.0;
  if (phi >= 360.0) phi -= 360.0;
  if (phi < 0.0) phi += 360.0;
  return phi * kRad;
}
}  // namespace

void CoreItdl::setup(CoreStrg tableText, CoreStrg distanceText, CoreStrg earText, const Setup& a) {
  channels = 2;
  table.clear();
  numlist(tableText, table);
  rspeed = 1.0 / a.speed;
  distance = 1.0;
  reference = 1.0;
  distanceList = a.distanceList;
  if (distanceList) {
    distances.clear();
    numlist(distanceText, distances);
    if (distances.count() > 0) reference = distance = *distances.at(0);
  }
  lastDistance = 1e7;
  gain = 1.0;
  geometry = a.ears > 0.0;
  // Two levels only with the geometry: the two-level table is computed.
  twoLevel = geometry && a.twoLevel && a.rows >= 1 && a.columns >= 1;
  if (geometry) {
    ears.clear();
    numlist(earText, ears);
    spacing = a.ears;
    startAngle = a.startAngle;
    if (twoLevel) {
      startElevation = a.startElevation;
      table2.resize(static_cast<uint32_t>(a.rows));
      for (uint32_t r = 0; r < table2.count(); ++r) table2.at(r)->resize(static_cast<uint32_t>(a.columns));
      // One row or column has no step.
      elevationStep = a.rows >= 2 ? (a.endElevation - a.startElevation) / (a.rows - 1) : 0.0;
      angleStep = a.columns >= 2 ? (a.endAngle - a.startAngle) / (a.columns - 1) : 0.0;
    } else {
      // The computed entries replace those read from tableText; without a column count, the length
      // of that list decides how many there are.
      if (a.columns > 0) table.resize(static_cast<uint32_t>(a.columns));
      const uint32_t n = table.count();
      angleStep = n >= 2 ? (a.endAngle - a.startAngle) / (n - 1) : 0.0;
    }
    mktab();
  }
  lastEar = 1e7;
  rate = a.rate;
  scale = a.scale;
  maxdelay = itdlSamples(a.maxUs, rate);
  fade = itdlSamples(a.fadeUs, rate);
  const int32_t swap = itdlSamples(a.swapUs, rate);
  // At least one element keeps at(0) valid when there is no fade. Both curves are sized before the
  // lines are built, because the lines receive pointers into them.
  falling_.resize(static_cast<uint32_t>(std::max(fade, 1)));
  rising_.resize(static_cast<uint32_t>(std::max(fade, 1)));
  if (fade > 0) {
    fadecrv(fade, falling_.at(0), 1);
    fadecrv(fade, rising_.at(0), 1);
    fadeinv(fade, rising_.at(0));
  }
  for (auto& p : pair_) {
    p = CoreHndl<CoreDlyx>(new CoreDlyx(pool_, maxdelay, swap, fade, falling_.at(0), rising_.at(0)));
    p->request = 0;
  }
  // Each smoother step covers 1 / h of the remaining way: fade 480 and smoothing 0.01 give h 4 and
  // m 0.25. With h 0, m is 1 and one step reaches the target.
  const double hl = fade * a.smoothing;
  const int32_t h = hl >= 1.0 ? static_cast<int32_t>(std::min(hl, 1073741824.0)) : 0;
  for (Itsm& s : smoother) {
    s = Itsm{};
    s.length = h;
    s.m = h >= 1 ? 1.0 / h : 1.0;
    s.m1 = 1.0 - s.m;
  }
  period = fade;
  countdown = 0;
  changing = false;
}

void CoreItdl::mktab() noexcept {
  const double d = distance, a = spacing * 0.5;
  if (twoLevel) {
    for (uint32_t r = 0; r < table2.count(); ++r) {
      const double e = (startElevation + r * elevationStep) * kRad;
      // e counts from the vertical: at 0 degrees g is 0 and the whole row is 0, at 90 the row
      // matches the one-level formula.
      const double g = std::sin(e) * d, v = (std::cos(e) * d) * (std::cos(e) * d);
      CoreVect<double>& row = *table2.at(r);
      for (uint32_t j = 0; j < row.count(); ++j) {
        const double phi = turned(startAngle + j * angleStep);
        const double x = g * std::cos(phi), y = g * std::sin(phi);
        const double A = std::sqrt((x + a) * (x + a) + y * y + v), B = std::sqrt((x - a) * (x - a) + y * y + v);
        *row.at(j) = (A - B) * rspeed * 1000000.0;
      }
    }
    return;
  }
  for (uint32_t i = 0; i < table.count(); ++i) {
    const double phi = turned(startAngle + i * angleStep);
    const double x = d * std::cos(phi), y = d * std::sin(phi);
    // A and B are the distances to the points -a and +a on the x axis. For an angle of 90,
    // distance 1, spacing 0.18 and speed 343, x is -1, A - B is -0.18 and the entry about -525.
    const double A = std::sqrt((x + a) * (x + a) + y * y), B = std::sqrt((x - a) * (x - a) + y * y);
    *table.at(i) = (A - B) * rspeed * 1000000.0;
  }
}

void CoreItdl::setps(double a, double b, double c, double d) noexcept {
  if (distanceList && b != lastDistance) {
    lastDistance = b;
    distance = lookup(distances, b);
    // No gain change for a distance or reference that is not above 0.
    gain = distance > 0.0 && reference > 0.0 ? reference / distance : 1.0;
  }
  if (geometry && c != lastEar) {
    lastEar = c;
    spacing = lookup(ears, c);
    mktab();
  }
  const double v = twoLevel ? tab2rp(table2, d, a) : lookup(table, a);
  // Clamped before the conversion, so any table value converts; a delay
  // beyond the lines stays one they do not apply.
  const double most = static_cast<double>(maxdelay) + 1.0;
  const double e = std::clamp(v * scale * 1e-6 * rate, -most, most);
  // NaN passes the clamp but fails e == e and gives no delay. The sign picks the channel: at 48000
  // and scale 1, -525 microseconds is -25.2 samples, so channel 1 gets 25 and channel 0 gets 0.
  const int32_t k = e == e ? static_cast<int32_t>(e) : 0;
  smoother[0].target = k > 0 ? k : 0;
  smoother[1].target = -k > 0 ? -k : 0;
  tick_(true);
}

void CoreItdl::tick_(bool forced) noexcept {
  if (!forced) {
    // The count is tested before it drops, so with a period of 480, 480 calls return early and the
    // next one updates.
    const int32_t before = countdown--;
    if (before > 0) return;
  }
  changing = false;
  for (int k = 0; k < 2; ++k) {
    Itsm& s = smoother[k];
    s.value = s.m1 * s.value + s.m * s.target;
    // With m 0.25 and a target of 10 from rest, value goes 2.5, 4.375 and the requests are 3, 4.
    // Stepping ends once the rounded value equals the target, even if value itself is still short
    // of it.
    s.current = static_cast<int32_t>(std::floor(s.value + 0.5));
    changing = changing || s.current != s.target;
    pair_[k]->request = s.current;
  }
  countdown = period;
}

void CoreItdl::procs(double** ch, int32_t n) noexcept {
  // Before setup there are no lines, and the channels stay as they are.
  if (ch == nullptr || !pair_[0].valid()) return;
  for (int32_t i = 0; i < n; ++i) {
    if (changing) tick_(false);
    for (int k = 0; k < 2; ++k) {
      double& x = ch[k][i];
      pair_[k]->procs(x);
      x *= gain;
    }
  }
}
