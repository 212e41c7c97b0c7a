#include "engine/dsp/CoreRsmp.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

constexpr double kPi = 3.14159265358979323846;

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
      const double s = f < 1e-6 ? 1.0 : std::sin(kPi * f) / (kPi * f);
      const double l = std::fabs(x / T);
      const double w = l >= 1.0 ? 0.0 : 0.384 + 0.5 * std::cos(kPi * l) + 0.116 * std::cos(2 * kPi * l);
      row[T - 1 - j] = static_cast<float>(s * c * w);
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

// dot: sum of a[k] * b[k] (b read with stride), unrolled by 4.
inline float dotFwd(const float* a, const float* b, uint32_t n, uint32_t stride) {
  float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  uint32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    s0 += a[k] * b[k * stride];
    s1 += a[k + 1] * b[(k + 1) * stride];
    s2 += a[k + 2] * b[(k + 2) * stride];
    s3 += a[k + 3] * b[(k + 3) * stride];
  }
  for (; k < n; ++k) s0 += a[k] * b[k * stride];
  return (s0 + s1) + (s2 + s3);
}

// dotRev: sum of a[k] * b[-k * stride], unrolled by 4.
inline float dotRev(const float* a, const float* b, uint32_t n, uint32_t stride) {
  float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  uint32_t k = 0;
  const ptrdiff_t st = static_cast<ptrdiff_t>(stride);
  for (; k + 4 <= n; k += 4) {
    s0 += a[k] * b[-static_cast<ptrdiff_t>(k) * st];
    s1 += a[k + 1] * b[-static_cast<ptrdiff_t>(k + 1) * st];
    s2 += a[k + 2] * b[-static_cast<ptrdiff_t>(k + 2) * st];
    s3 += a[k + 3] * b[-static_cast<ptrdiff_t>(k + 3) * st];
  }
  for (; k < n; ++k) s0 += a[k] * b[-static_cast<ptrdiff_t>(k) * st];
  return (s0 + s1) + (s2 + s3);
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
  CoreRstb* table = rsmptab(c, T, P);
  std::vector<float> hist(static_cast<size_t>(2 * T - 1 + block) * 1, 0.0f);
  relse();
  table_ = table;
  hist_ = std::move(hist);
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

int32_t CoreRsmp::procs() noexcept {
  if (table_ == nullptr) return 1;
  const uint32_t T = table_->taps, P = table_->phases, C = channels_;
  const float* coef = table_->coef.data();
  while (blk.outCount > 0) {
    if (needed_ > 0) {
      if (blk.inCount == 0) break;
      float* dst = hist_.data() + static_cast<size_t>(wpos_ + 2 * T - needed_) * C;
      if (blk.in != nullptr) {
        std::memcpy(dst, blk.in, sizeof(float) * C);
        blk.in += C;
        silent_ = 0;
      } else {
        std::memset(dst, 0, sizeof(float) * C);
        if (silent_ < 2 * T) ++silent_;
      }
      --needed_;
      --blk.inCount;
      continue;
    }
    if (blk.out != nullptr) {
      if (silent_ >= 2 * T) {
        std::memset(blk.out, 0, sizeof(float) * C);
      } else {
        const float* rowOld = coef + static_cast<size_t>(phase_) * T;
        const float* rowNew = coef + static_cast<size_t>(P - phase_) * T;
        for (uint32_t ch = 0; ch < C; ++ch) {
          const float* hOld = hist_.data() + static_cast<size_t>(wpos_) * C + ch;
          const float* hNew = hist_.data() + static_cast<size_t>(wpos_ + 2 * T - 1) * C + ch;
          const float y = 1e-20f + dotFwd(rowOld, hOld, T, C) + dotRev(rowNew, hNew, T, C);
          blk.out[ch] = y - 1e-20f;
        }
      }
      blk.out += C;
    }
    --blk.outCount;
    phase_ += step_;
    if (phase_ >= P) {
      const uint32_t a = phase_ / P;
      phase_ -= a * P;
      wpos_ += a;
      needed_ += a;
      if (wpos_ >= block_) {
        // Keep the frames of the window that are still valid.
        const uint32_t keep = 2 * T - a;
        std::memmove(hist_.data(), hist_.data() + static_cast<size_t>(wpos_) * C, sizeof(float) * keep * C);
        wpos_ = 0;
      }
    }
  }
  return 0;
}
