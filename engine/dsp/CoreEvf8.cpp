/*
 * Cuts the incoming samples into 50 ms stretches, wherever the caller's blocks end, and filters
 * them while summing their energy. Each finished stretch goes through blockDone, which drives
 * everything after it: ring, window loudness, maxima and, while gate_ is up, the histograms and
 * the results drawn from them. init_ has to run before procs measures anything, and it is also
 * what raises gate_, after the clearing that lowers it.
 */
#include "engine/dsp/CoreEvf8.h"

namespace {

// Powers 10^(i/100), i = 0 .. 99, shared by every histogram; built once.
const float* powTable() {
  static const std::array<float, 100> t = [] {
    std::array<float, 100> v{};
    for (int32_t i = 0; i < 100; ++i) v[static_cast<size_t>(i)] = std::pow(10.0f, static_cast<float>(i) / 100.0f);
    return v;
  }();
  return t.data();
}

float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

CoreEvf8::CoreEvf8(bool integrated) : integratedFlag_(integrated) {
  powTable();
  clear();
}

void CoreEvf8::clear() {
  hm_ = Hist{};
  hs_ = Hist{};
  mom_ = momMax_ = st_ = stMax_ = integ_ = relGate_ = rangeLo_ = rangeHi_ = rangeGate_ = kEmpty;
  ring_.fill(0.0f);
  pos_ = sinceMom_ = sinceSt_ = 0;
  for (Chan& c : ch_) c = Chan{};
  acc_ = 1e-30f;
  left_ = blockLen_;
  gate_ = false;
}

void CoreEvf8::init_(float rate, int32_t) {
  channels_ = 1;
  rate_ = rate;
  blockLen_ = static_cast<int32_t>(rate) / 20;  // 50 ms
  const float fs = rate;
  const float t = std::tan(4712.389f / fs);
  const float Ka = 1.12201f / t, Kb = 1.0f / (1.12201f * t);
  const float q = 210.0f / fs + 1.4085f;
  const float D = 1.0f + q * Kb + Kb * Kb;
  a1_ = (2.0f - 2.0f * Kb * Kb) / D;
  a2_ = (1.0f - q * Kb + Kb * Kb) / D;
  const float u = 48.0f / fs;
  const float G1 = 4.9886074f * u, G2 = 6.229801f * u * u;
  const float N = 1.0f + G1 + G2;
  k2_ = 4.0f * G2 / N;
  k1_ = 2.0f * G1 / N + k2_;
  const float L = 1.004995f / N;
  b0_ = (1.0f + q * Ka + Ka * Ka) / D * L;
  b1_ = (2.0f - 2.0f * Ka * Ka) / D * L;
  b2_ = (1.0f - q * Ka + Ka * Ka) / D * L;
  reset();
  gate_ = integratedFlag_;
}

float CoreEvf8::filter(Chan& ch, int32_t n) {
  float w1 = ch.w1, w2 = ch.w2, s1 = ch.s1, s2 = ch.s2, energy = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    const float w = ch.in[i] - a1_ * w1 - a2_ * w2 + 1e-15f;
    const float y = b0_ * w + b1_ * w1 + b2_ * w2 - k1_ * s1 - k2_ * s2;
    energy += y * y;
    // s2 has to take the old s1 before y is added. Feeding both running sums back drives the
    // response to a constant input to zero, which makes this stage the high-pass.
    s2 = s2 + s1;
    s1 = s1 + y;
    w2 = w1;
    w1 = w;
  }
  // A NaN left here would circulate for good. The energy stays non-finite, so windows containing
  // this block read -200.
  ch.w1 = finiteOrZero(w1);
  ch.w2 = finiteOrZero(w2);
  ch.s1 = finiteOrZero(s1);
  ch.s2 = finiteOrZero(s2);
  return energy;
}

void CoreEvf8::procs(const float* in, int32_t count) noexcept {
  // With a block length of 0, n would be 0 on every pass and the loop would never end.
  if (blockLen_ <= 0) return;  // not initialised
  for (Chan& c : ch_) c.in = in;
  while (count > 0) {
    const int32_t n = std::min(left_, count);
    for (Chan& c : ch_) {
      acc_ += filter(c, n);
      c.in += n;
    }
    left_ -= n;
    count -= n;
    if (left_ == 0) blockDone();
  }
}

// pos_ is the next slot to write, so the newest block lies at pos_ - 1, and position 0 wraps to
// slot 63. Slots not yet written count as silence: after one block of a steady signal the mean of
// 8 reads about 9 dB low.
float CoreEvf8::window(int32_t m) const {
  float sum = 0.0f;
  for (int32_t i = 1; i <= m; ++i) sum += ring_[static_cast<size_t>((pos_ - i + 64) % 64)];
  const float v = 10.0f * std::log10(sum / static_cast<float>(m)) - 0.6976f;
  return std::isfinite(v) && v >= kEmpty ? v : kEmpty;
}

void CoreEvf8::blockDone() {
  ring_[static_cast<size_t>(pos_)] = acc_ / static_cast<float>(blockLen_);
  left_ = blockLen_;
  acc_ = 1e-30f;
  pos_ = (pos_ + 1) % 64;
  mom_ = window(8);
  st_ = window(60);
  momMax_ = std::max(momMax_, mom_);
  stMax_ = std::max(stMax_, st_);
  if (!gate_) return;
  if (++sinceMom_ >= 2) {
    sinceMom_ = 0;
    histadd(hm_, mom_);
  }
  if (++sinceSt_ >= 10) {
    sinceSt_ = 0;
    histadd(hs_, st_);
    integrate();
    rangeUpdate();
  }
}

// Rounds to the nearest 0.1 dB: -23 gives floor(470.5) = 470. The negated test also turns away a
// NaN, and values above +5 dB share the top bin.
void CoreEvf8::histadd(Hist& h, float L) {
  const float b = std::floor(10.0f * L + 700.5f);
  if (!(b >= 0.0f)) return;  // the absolute gate at -70 dB
  int32_t bin = 750;
  if (b > 750.0f) {
    ++h.overflow;
  } else {
    bin = static_cast<int32_t>(b);
  }
  ++h.bins[static_cast<size_t>(bin)];
  ++h.count;
}

float CoreEvf8::hmean(const Hist& h, int32_t j) {
  const float* tab = powTable();
  float sum = 0.0f, n = 0.0f;
  // Bin 470 enters as 10^0.70 and is divided at bins 499, 599 and 699, leaving 10^-2.3, the energy
  // of -23 dB.
  for (int32_t k = std::max(j, 0); k < kBins; ++k) {
    const auto c = static_cast<float>(h.bins[static_cast<size_t>(k)]);
    sum += c * tab[k % 100];
    n += c;
    if (k % 100 == 99) sum /= 10.0f;
  }
  // Each division by 10 after a hundred of bins scales everything added so
  // far, so bin k ends up weighted 10^((k - 700)/100).
  return sum / n;
}

void CoreEvf8::integrate() {
  if (hm_.count < 50) {
    integ_ = kEmpty;
    return;
  }
  const float E = hmean(hm_, 0);
  if (!(E > 0.0f) || !std::isfinite(E)) {
    integ_ = kEmpty;
    return;
  }
  relGate_ = 10.0f * std::log10(E) - 10.0f;
  // The gate as a bin, 10 dB or 100 bins below the mean: a mean of -23 dB gives -230 + 600 = 370,
  // which is -33 dB.
  const int32_t j = std::max(static_cast<int32_t>(std::floor(100.0f * std::log10(E) + 0.5f)) + 600, 0);
  const float G = hmean(hm_, j);
  const float v = 10.0f * std::log10(G);
  integ_ = std::isfinite(v) && v >= kEmpty ? v : kEmpty;  // an empty range reads -200
}

void CoreEvf8::rangeUpdate() {
  if (hs_.count < 20) {
    rangeLo_ = rangeHi_ = kEmpty;
    return;
  }
  const float E = hmean(hs_, 0);
  if (!(E > 0.0f) || !std::isfinite(E)) {
    rangeLo_ = rangeHi_ = kEmpty;
    return;
  }
  rangeGate_ = 10.0f * std::log10(E) - 20.0f;
  const int32_t j = std::max(static_cast<int32_t>(std::floor(100.0f * std::log10(E) + 0.5f)) + 500, 0);
  int32_t T = 0;
  for (int32_t k = j; k < kBins; ++k) T += hs_.bins[static_cast<size_t>(k)];
  if (T == 0) {
    rangeLo_ = rangeHi_ = kEmpty;  // an empty range reads -200
    return;
  }
  // Walks up to the bin that reaches 10% of the entries, then down to the one with at most 95%
  // below it. With 20 entries in different bins these are the second lowest and the highest.
  int32_t sum = 0, lo = j;
  for (int32_t k = j; k < kBins; ++k) {
    sum += hs_.bins[static_cast<size_t>(k)];
    lo = k;
    if (static_cast<float>(sum) >= 0.1f * static_cast<float>(T)) break;
  }
  int32_t rest = T, hi = kBins - 1;
  for (int32_t k = kBins - 1; k >= j; --k) {
    rest -= hs_.bins[static_cast<size_t>(k)];
    hi = k;
    if (static_cast<float>(rest) <= 0.95f * static_cast<float>(T)) break;
  }
  rangeLo_ = static_cast<float>(lo - 700) / 10.0f;
  rangeHi_ = static_cast<float>(hi - 700) / 10.0f;
}

float CoreEvf8::read_() noexcept { return std::pow(10.0f, st_ / 20.0f); }

void CoreEvf8::reset() { clear(); }
