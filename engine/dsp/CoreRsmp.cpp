#include "engine/dsp/CoreRsmp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

constexpr double kRsmpPi = 3.14159265358979323846;

// The shared table list; set-ups and releases may run on different threads.
std::mutex& listLock() {
  static std::mutex m;
  return m;
}
CoreRstb* gHead = nullptr;

void fillTable(CoreRstb& t) {
  const uint32_t T = t.taps, P = t.phases;
  const double c = t.cutoff;
  t.coef.assign(static_cast<size_t>(T) * (P + 1), 0.0f);
  for (uint32_t i = 0; i <= P; ++i) {
    float* row = t.coef.data() + static_cast<size_t>(i) * T;
    for (uint32_t j = 0; j < T; ++j) {
      const double x = static_cast<double>(i) / P + j;
      const double f = std::fabs(x * c);
      const double s = f < 1e-6 ? 1.0 : std::sin(kRsmpPi * f) / (kRsmpPi * f);
      const double l = std::fabs(x / T);
      const double w = l >= 1.0 ? 0.0 : 0.384 + 0.5 * std::cos(kRsmpPi * l) + 0.116 * std::cos(2 * kRsmpPi * l);
      row[T - 1 - j] = static_cast<float>(s * c * w);
    }
  }
  // The inner-loop layout (see CoreRstb), padded to whole groups of four.
  const uint32_t T4 = T & ~3u, tail = T - T4;
  t.stride = 2 * T4 + ((2 * tail + 3) & ~3u);
  t.lanes.assign(static_cast<size_t>(t.stride) * P, 0.0f);
  for (uint32_t p = 0; p < P; ++p) {
    const float* rowOld = t.coef.data() + static_cast<size_t>(p) * T;
    const float* rowNew = t.coef.data() + static_cast<size_t>(P - p) * T;
    float* dst = t.lanes.data() + static_cast<size_t>(p) * t.stride;
    for (uint32_t k = 0; k < T4; ++k) dst[k] = rowOld[k];
    for (uint32_t k = 0; k < T4; k += 4)
      for (uint32_t l = 0; l < 4; ++l) dst[T4 + k + l] = rowNew[k + 3 - l];
    for (uint32_t j = 0; j < tail; ++j) {
      dst[2 * T4 + j] = rowOld[T4 + j];
      dst[2 * T4 + tail + j] = rowNew[T4 + j];
    }
  }
}

uint32_t gcd(uint32_t a, uint32_t b) {
  while (b != 0) {
    const uint32_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// Four floats, one per partial sum of the multiply-add.
typedef float V4 __attribute__((vector_size(16)));

inline V4 load4(const float* p) noexcept {
  V4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// filter: one output of a single-channel window h (2T frames, oldest first)
// with the phase's coefficients c (CoreRstb::lanes). It is the sum of two
// dot products, old half (row p against h[k]) and new half (row P - p
// against h[2T - 1 - k]), each over four partial sums s0 .. s3 (s_j takes
// the terms k = j mod 4 in rising k, then s0 the last T mod 4 terms) added as
// (s0 + s1) + (s2 + s3): the four partial sums are the four lanes of a
// vector, so the arithmetic is the same term by term whatever the width
// the compiler uses for them.
inline float filter(const float* c, const float* h, uint32_t T, uint32_t T4) noexcept {
  V4 f = {0, 0, 0, 0};
  V4 r = {0, 0, 0, 0};
  const float* hn = h + 2 * T - 4;  // the newest four frames
  for (uint32_t k = 0; k < T4; k += 4) {
    f += load4(c + k) * load4(h + k);
    // lane l holds the term k + 3 - l of the new half, so r is s3 .. s0
    r += load4(c + T4 + k) * load4(hn - k);
  }
  float f0 = f[0], r0 = r[3];
  const uint32_t tail = T - T4;
  const float* ct = c + 2 * T4;
  for (uint32_t j = 0; j < tail; ++j) {
    f0 += ct[j] * h[T4 + j];
    r0 += ct[tail + j] * h[2 * T - 1 - T4 - j];
  }
  const float fwd = (f0 + f[1]) + (f[2] + f[3]);
  const float rev = (r0 + r[2]) + (r[1] + r[0]);
  // The offset keeps the sum away from denormals on a decaying signal.
  const float y = 1e-20f + fwd + rev;
  return y - 1e-20f;
}

}  // namespace

CoreRstb* rsmptab(double cutoff, uint32_t taps, uint32_t phases) {
  std::lock_guard<std::mutex> g(listLock());
  for (CoreRstb* t = gHead; t != nullptr; t = t->next) {
    if (0.999 * t->cutoff <= cutoff && cutoff <= 1.001 * t->cutoff && t->taps == taps && t->phases == phases) {
      ++t->uses;
      return t;
    }
  }
  auto* t = new CoreRstb;
  t->cutoff = cutoff;
  t->taps = taps;
  t->phases = phases;
  fillTable(*t);
  t->uses = 1;
  t->next = gHead;
  gHead = t;
  return t;
}

void rsmpfree(CoreRstb* table) {
  if (table == nullptr) return;
  std::lock_guard<std::mutex> g(listLock());
  if (--table->uses > 0) return;
  for (CoreRstb** p = &gHead; *p != nullptr; p = &(*p)->next) {
    if (*p == table) {
      *p = table->next;
      break;
    }
  }
  delete table;
}

int32_t rsmplive() {
  std::lock_guard<std::mutex> g(listLock());
  int32_t n = 0;
  for (CoreRstb* t = gHead; t != nullptr; t = t->next) ++n;
  return n;
}

void CoreRsmp::relse() {
  rsmpfree(table_);
  table_ = nullptr;
  hist_.clear();
  hist_.shrink_to_fit();
  next_.clear();
  next_.shrink_to_fit();
}

int32_t CoreRsmp::setup(uint32_t in, uint32_t out, double cutoff) {
  if (in == 0 || out == 0) {
    relse();
    return 1;
  }
  const double r = static_cast<double>(out) / in;
  const uint32_t g = gcd(in, out);
  const uint32_t P = out / g, step = in / g;
  if (16.0 * r < 1.0 || P > 1000) {
    relse();
    return 1;
  }
  uint32_t T = 24, block = 250;
  double c = cutoff;
  if (r < 1.0) {
    c *= r;
    T = static_cast<uint32_t>(std::ceil(24.0 / r));
    block = static_cast<uint32_t>(std::ceil(250.0 / r));
  }
  std::vector<float> hist(static_cast<size_t>(2 * T - 1 + block) * 1, 0.0f);
  std::vector<uint32_t> next(2 * static_cast<size_t>(P));
  for (uint32_t p = 0; p < P; ++p) {
    next[2 * p] = (p + step) % P;
    next[2 * p + 1] = (p + step) / P;
  }
  CoreRstb* table = rsmptab(c, T, P);
  relse();
  table_ = table;
  hist_ = std::move(hist);
  next_ = std::move(next);
  channels_ = 1;
  block_ = block;
  step_ = step;
  wpos_ = 0;
  phase_ = 0;
  silent_ = 0;
  blk = Block{};
  needed_ = 2 * T;
  return 0;
}

// procs runs one channel, the only layout setup makes.
int32_t CoreRsmp::procs() noexcept {
  if (table_ == nullptr) return 1;
  const uint32_t T = table_->taps, T2 = 2 * T, T4 = T & ~3u, S = table_->stride;
  const float* lanes = table_->lanes.data();
  const uint32_t* next = next_.data();
  float* hist = hist_.data();
  while (blk.outCount > 0) {
    if (needed_ > 0) {
      // Read the frames the window still lacks, as many as there are.
      if (blk.inCount == 0) break;
      const uint32_t n = std::min(needed_, blk.inCount);
      float* dst = hist + (wpos_ + T2 - needed_);
      if (blk.in != nullptr) {
        std::memcpy(dst, blk.in, sizeof(float) * n);
        blk.in += n;
        silent_ = 0;
      } else {
        std::memset(dst, 0, sizeof(float) * n);
        silent_ = std::min(T2, silent_ + n);
      }
      needed_ -= n;
      blk.inCount -= n;
      continue;
    }
    // Outputs from this window until it moves on or none is wanted.
    uint32_t phase = phase_, left = blk.outCount, a = 0;
    float* out = blk.out;
    if (out == nullptr) {
      do {
        a = next[2 * phase + 1];
        phase = next[2 * phase];
      } while (--left > 0 && a == 0);
    } else if (silent_ >= T2) {
      do {
        *out++ = 0.0f;
        a = next[2 * phase + 1];
        phase = next[2 * phase];
      } while (--left > 0 && a == 0);
    } else {
      const float* h = hist + wpos_;
      do {
        *out++ = filter(lanes + static_cast<size_t>(phase) * S, h, T, T4);
        a = next[2 * phase + 1];
        phase = next[2 * phase];
      } while (--left > 0 && a == 0);
    }
    blk.out = out;
    blk.outCount = left;
    phase_ = phase;
    if (a > 0) {
      wpos_ += a;
      needed_ += a;
      if (wpos_ >= block_) {
        // Keep the frames of the window that are still valid.
        const uint32_t keep = T2 - a;
        std::memmove(hist, hist + wpos_, sizeof(float) * keep);
        wpos_ = 0;
      }
    }
  }
  return 0;
}
