#include "engine/dsp/CoreSrcv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "engine/runtime/CoreAnsx.h"
#include "kernels/TvArBr01/TvArBr01Fft.h"
#include "kernels/TvTsBr00/TvTsBr00.h"

namespace {
constexpr double kSrcvPi = 3.14159265358979323846;

[[noreturn]] void refuse() { throw CoreAnsx(CoreStrg("")); }

// modinv: the inverse of a modulo m (a and m coprime; 0 for m = 1).
int64_t modinv(int64_t a, int64_t m) {
  if (m == 1) return 0;
  int64_t r0 = m, r1 = a, t0 = 0, t1 = 1;
  while (r1 != 0) {
    const int64_t q = r0 / r1;
    const int64_t r2 = r0 - q * r1;
    r0 = r1;
    r1 = r2;
    const int64_t t2 = t0 - q * t1;
    t0 = t1;
    t1 = t2;
  }
  return ((t0 % m) + m) % m;
}

// centre: the centre tap of a kernel of f taps (f/2 - 1 for even f).
int64_t centre(int64_t f) { return (f % 2 == 0) ? f / 2 - 1 : f / 2; }

// takeDoubles: a zeroed pooled buffer of n doubles; n is within the cap.
void takeDoubles(CorePbuf& b, const CoreHndl<CorePool>& pool, int64_t n) {
  if (n > CoreSrcv::kMaxSamples) refuse();
  b.alloc(pool, 0, static_cast<int32_t>(std::max<int64_t>(n, 1)), CoreStrg(""));
}
}  // namespace

void CoreSstg::empty() noexcept {
  spectra.free_();
  acc.free_();
  seg.free_();
  seq.free_();
  out.free_();
  plan.reset();
  active = false;
}

CoreSrcv::CoreSrcv(CoreHndl<CorePool> pool, CoreHndl<CoreRptb> table)
    : slots_(4), table_(table), pool_(pool) {}

CoreSrcv::~CoreSrcv() {
  for (uint32_t i = 0; i < slots_.count(); ++i) slots_.at(i)->empty();
}

CoreSstg& CoreSrcv::stage(uint16_t kind, double x, int32_t U, int32_t M, int32_t N) {
  for (int16_t i = 0; i < 4; ++i) {
    CoreSstg& s = *slots_.at(static_cast<uint32_t>(i));
    if (s.active && s.kind == kind && s.inrate == x && s.U == U && s.M == M && s.N == N) {
      next_ = static_cast<int16_t>((i + 1) % 4);
      return s;
    }
  }
  CoreSstg& s = *slots_.at(static_cast<uint32_t>(next_));
  next_ = static_cast<int16_t>((next_ + 1) % 4);
  s.empty();
  try {
    build(s, kind, x, U, M, N);
  } catch (...) {
    s.empty();  // a refused or failed stage holds nothing
    throw;
  }
  ++builds_;
  return s;
}

void CoreSrcv::build(CoreSstg& s, uint16_t kind, double x, int32_t U, int32_t M, int32_t N) {
  const int32_t P = kind == 1 ? M : U;
  if (P < 1 || U < 1 || M < 1 || N < 1) refuse();
  const int32_t sexp = wexp < 1 ? 10 : wexp;
  const double C = cutoff < 1 ? 1.0 : cutoff / 100.0;
  const int64_t L = klimit;
  const int64_t n64 = N;

  // Kernel length and rates.
  int64_t start = 0;
  if (kind == 1) {
    start = L > 0 ? std::min<int64_t>(L, n64) : std::min<int64_t>(n64, int64_t{2048} * M);
    s.outrate = x / M;
    s.uplen = n64;
    s.outlen = n64 / M;
  } else {
    start = L > 0 ? std::min<int64_t>(L, n64 * U) : int64_t{U} * std::min<int64_t>(n64, 2048);
    if (kind == 2 && start % 2 != 0) --start;
    s.outrate = kind == 2 ? U * x / M : U * x;
    s.uplen = n64 * U;
    s.outlen = kind == 2 ? n64 * U / M : n64 * U;
  }
  if (s.outlen > kMaxSamples || start > kMaxSamples) refuse();
  // The largest length not above start whose centre is a multiple of P:
  // 2kP + 1 (odd, centre kP) or 2kP + 2 (even, centre kP); one tap (centre
  // 0) always qualifies.
  start = std::max<int64_t>(start, 1);
  int64_t F = 2 * ((start - 1) / (2 * int64_t{P})) * P + 1;
  if (start >= 2) F = std::max(F, 2 * ((start - 2) / (2 * int64_t{P})) * P + 2);
  const int64_t c = centre(F);
  s.F = static_cast<int32_t>(F);
  s.q = static_cast<int32_t>(c / P);
  s.o = static_cast<int32_t>(c % P);
  // Taps per phase: every tap of the kernel belongs to one phase.
  s.m = static_cast<int32_t>((F + P - 1) / P);
  int32_t D = 2;
  while (D < 2 * s.m) D *= 2;
  s.D = D;
  const int64_t K = kind == 1 ? (n64 - 1) / M + 2 : n64;
  s.acclen = K + s.m - 1;
  if (s.acclen > kMaxSamples || int64_t{P} * D > kMaxSamples) refuse();

  s.kind = kind;
  s.split = false;
  s.sm = 0;
  s.nu0 = 0;
  s.inrate = x;
  s.P = P;
  s.U = U;
  s.M = M;
  s.N = N;

  // Kernel: the left half, windowed, then mirrored.
  CorePbuf hb;
  takeDoubles(hb, pool_, F);
  double* h = hb.dbl();
  if (kind == 1 || (kind == 2 && M >= U)) {
    const double g = kind == 1 ? 1.0 : static_cast<double>(U);
    h[c] = C * g / M;
    for (int64_t i = -c; i <= -1; ++i) h[c + i] = g * std::sin(kSrcvPi * i * C / M) / (kSrcvPi * i);
  } else {
    const double w = C / U;
    h[c] = 1.0;
    for (int64_t i = -c; i <= -1; ++i) h[c + i] = std::sin(kSrcvPi * i * w) / (kSrcvPi * i * w);
  }
  if (F > 2) {
    const double W = static_cast<double>(F % 2 != 0 ? F : F - 1);
    const int64_t last = F % 2 == 0 ? F / 2 - 1 : F / 2;
    for (int64_t j = 0; j <= last; ++j) {
      const double b = 0.42 - 0.5 * std::cos(2 * kSrcvPi * j / W) + 0.08 * std::cos(4 * kSrcvPi * j / W);
      h[j] *= std::pow(std::max(b, 0.0), sexp + 1);
    }
  }
  for (int64_t t = 1; t <= c; ++t) h[c + t] = h[c - t];
  for (int64_t t = 2 * c + 1; t < F; ++t) h[t] = 0.0;

  s.plan = CoreHndl<CoreFftp>(new CoreFftp(pool_.get()));
  if (kind == 2 && splitStage(s, c)) {
    // Sub-filter spectra (split rows, see unpack), row alpha x M + beta.
    const int64_t UM = int64_t{U} * M, Ds = s.D, row = Ds + 2;
    if (UM * row > kMaxSamples || int64_t{M} * row > kMaxSamples) refuse();
    s.plan->init_(s.D);
    takeDoubles(s.spectra, pool_, UM * row);
    takeDoubles(s.acc, pool_, Ds);
    double* tmp = s.acc.dbl();
    for (int64_t a = 0; a < U; ++a) {
      for (int64_t b = 0; b < M; ++b) {
        const int64_t e = a * M - b * U + M - 1 + c;
        std::fill(tmp, tmp + Ds, 0.0);
        for (int64_t t = 0; t < s.sm; ++t) {
          const int64_t i = UM * (t + s.nu0) + e;
          if (i >= 0 && i < F) tmp[t] = h[i];
        }
        s.plan->fwd(tmp);
        unpack(tmp, s.spectra.dbl() + (a * M + b) * row, Ds);
      }
    }
    takeDoubles(s.seg, pool_, int64_t{M} * row);
    takeDoubles(s.seq, pool_, row);
  } else {
    // Phase spectra.
    s.plan->init_(D);
    takeDoubles(s.spectra, pool_, int64_t{P} * D);
    for (int32_t l = 0; l < P; ++l) {
      double* sp = s.spectra.dbl() + int64_t{l} * D;
      const int32_t r = (s.o + l) % P;
      for (int64_t k = 0; k < s.m; ++k) {
        const int64_t t = r + k * P;
        sp[k] = t < F ? h[t] : 0.0;
      }
      s.plan->fwd(sp);
    }
    takeDoubles(s.acc, pool_, D);
    takeDoubles(s.seg, pool_, D);
    if (kind == 1) takeDoubles(s.seq, pool_, D);
  }
  takeDoubles(s.out, pool_, s.outlen);
  s.active = true;
}

void CoreSrcv::window(const CoreSstg& s, const double* x, int64_t n, int64_t from, double* dst) noexcept {
  const int64_t D = s.D;
  const int64_t a = std::clamp<int64_t>(-from, 0, D);
  const int64_t b = std::clamp<int64_t>(n - from, a, D);
  std::fill(dst, dst + a, 0.0);
  std::memcpy(dst + a, x + from + a, sizeof(double) * static_cast<size_t>(b - a));
  std::fill(dst + b, dst + D, 0.0);
}

// Every kind is the full linear convolution of the input with the phase
// filters, sampled at the stage's outputs; it runs by overlap-save over
// blocks of B = D - m + 1 convolution outputs: a block's window of D inputs
// is transformed once, then for each phase multiplied by its spectrum and
// transformed back, where cells m - 1 .. D - 1 are the block's outputs. Only
// the convolution outputs a phase contributes are computed.
namespace {
// Floor and ceiling of a / b for b > 0.
int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }
}  // namespace

bool CoreSrcv::splitStage(CoreSstg& s, int64_t c) noexcept {
  // Output k = U kappa + alpha, input j = M mu + beta: the kernel tap that
  // joins them is h[UM (kappa - mu) + e], e = alpha M - beta U + M - 1 + c,
  // so output phase alpha is the sum over input phases beta of x_beta
  // (every M-th input from beta) convolved with g_ab[nu] = h[UM nu + e] at
  // kappa - nu0. Worth it while every sub-filter keeps some length.
  const int64_t U = s.U, M = s.M, UM = U * M;
  const int64_t emax = (U - 1) * M + M - 1 + c, emin = -(M - 1) * U + M - 1 + c;
  const int64_t nu0 = ceilDiv(-emax, UM);
  const int64_t sm = floorDiv(s.F - 1 - emin, UM) - nu0 + 1;
  if (sm < kMinSplitTaps) return false;
  int32_t D = 2;
  while (D < 4 * sm) D *= 2;
  s.split = true;
  s.sm = static_cast<int32_t>(sm);
  s.nu0 = nu0;
  s.D = D;
  return true;
}

void CoreSrcv::unpack(const double* packed, double* split, int64_t D) noexcept {
  const int64_t H = D / 2;
  double* re = split;
  double* im = split + H + 1;
  re[0] = packed[0];
  im[0] = 0.0;
  re[H] = packed[1];
  im[H] = 0.0;
  for (int64_t k = 1; k < H; ++k) {
    re[k] = packed[2 * k];
    im[k] = packed[2 * k + 1];
  }
}

void CoreSrcv::pack(const double* split, double* packed, int64_t D) noexcept {
  const int64_t H = D / 2;
  const double* re = split;
  const double* im = split + H + 1;
  packed[0] = re[0];
  packed[1] = re[H];
  for (int64_t k = 1; k < H; ++k) {
    packed[2 * k] = re[k];
    packed[2 * k + 1] = im[k];
  }
}

namespace {
// mulAddLoop: z (+)= g x x over n complex values held as a row of real parts
// followed by a row of imaginary parts; the first product is stored, not
// added. Separate rows let the compiler run it in whole vectors.
template <int Variant>
__attribute__((always_inline)) inline void mulAddLoop(const double* __restrict g, const double* __restrict x, double* __restrict z, int64_t n,
                       bool first) noexcept {
  const double* __restrict gr = g;
  const double* __restrict gi = g + n;
  const double* __restrict xr = x;
  const double* __restrict xi = x + n;
  double* __restrict zr = z;
  double* __restrict zi = z + n;
  if (first) {
    for (int64_t k = 0; k < n; ++k) {
      zr[k] = gr[k] * xr[k] - gi[k] * xi[k];
      zi[k] = gr[k] * xi[k] + gi[k] * xr[k];
    }
  } else {
    for (int64_t k = 0; k < n; ++k) {
      zr[k] += gr[k] * xr[k] - gi[k] * xi[k];
      zi[k] += gr[k] * xi[k] + gi[k] * xr[k];
    }
  }
}

using MulAdd = void (*)(const double*, const double*, double*, int64_t, bool) noexcept;

void mulAddPlain(const double* g, const double* x, double* z, int64_t n, bool first) noexcept {
  mulAddLoop<0>(g, x, z, n, first);
}
// The same loop in 256-bit vectors, for processors that have them.
__attribute__((target("avx2"))) void mulAddAvx2(const double* g, const double* x, double* z, int64_t n,
                                                bool first) noexcept {
  mulAddLoop<1>(g, x, z, n, first);
}

// Chosen once when the library is loaded (an indirect function resolved by
// the dynamic loader would run before a sanitizer's runtime is ready).
const MulAdd mulAdd = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? &mulAddAvx2 : &mulAddPlain;
}();
}  // namespace

void CoreSrcv::runsplit(CoreSstg& s, const double* in) noexcept {
  double* out = s.out.dbl();
  double* X = s.seg.dbl();  // the block's input phase spectra, split rows
  double* T = s.acc.dbl();  // one packed transform
  double* Z = s.seq.dbl();  // one output phase's spectrum, split rows
  const int64_t U = s.U, M = s.M, N = s.N, L = s.outlen;
  const int64_t m = s.sm, D = s.D, B = D - m + 1, row = D + 2, bins = D / 2 + 1;
  const double* spectra = s.spectra.dbl();
  const int64_t K = (L + U - 1) / U;  // output rows kappa
  for (int64_t k0 = 0; k0 < K; k0 += B) {
    // x_beta[w0 + t] = x[M (w0 + t) + beta], t < D: the window whose cells
    // m - 1 .. D - 1 give the rows k0 .. k0 + B - 1.
    const int64_t w0 = k0 - s.nu0 - m + 1;
    for (int64_t b = 0; b < M; ++b) {
      const int64_t lo = std::clamp<int64_t>(-w0, 0, D);
      const int64_t hi = std::clamp<int64_t>((N - b + M - 1) / M - w0, lo, D);
      std::fill(T, T + lo, 0.0);
      const double* src = in + M * (w0 + lo) + b;
      for (int64_t t = lo; t < hi; ++t) T[t] = src[(t - lo) * M];
      std::fill(T + hi, T + D, 0.0);
      s.plan->fwd(T);
      unpack(T, X + b * row, D);
    }
    for (int64_t a = 0; a < U; ++a) {
      // Rows whose output U kappa + a exists.
      const int64_t rows = std::min(B, (L - a + U - 1) / U - k0);
      if (rows <= 0) continue;
      const double* G = spectra + a * M * row;
      for (int64_t b = 0; b < M; ++b) mulAdd(G + b * row, X + b * row, Z, bins, b == 0);
      pack(Z, T, D);
      s.plan->inv(T);
      double* o = out + U * k0 + a;
      for (int64_t t = 0; t < rows; ++t) o[t * U] = T[m - 1 + t];
    }
  }
}

void CoreSrcv::runst(CoreSstg& s, const double* in) noexcept {
  double* out = s.out.dbl();
  double* X = s.seg.dbl();  // the block's input spectrum
  double* Y = s.acc.dbl();  // one phase's product, then its outputs
  const int32_t P = s.P;
  const int64_t N = s.N;
  const int64_t D = s.D;
  const int64_t m = s.m;
  const int64_t q = s.q;
  const int64_t B = D - m + 1;
  const int32_t Di = s.D;
  const double* spectra = s.spectra.dbl();
  if (s.kind == 0) {
    // Phase l gives outputs l + kP = convolution output q + k, k < N.
    for (int64_t b0 = q; b0 < q + N; b0 += B) {
      const int64_t nb = std::min(B, q + N - b0);
      window(s, in, N, b0 - m + 1, X);
      s.plan->fwd(X);
      for (int32_t l = 0; l < P; ++l) {
        ampf_(spectra + l * D, X, Y, Di);
        s.plan->inv(Y);
        const int64_t ph = (s.o + l) % P;
        double* o = out + ph + (b0 - q) * P;
        for (int64_t t = 0; t < nb; ++t) o[t * P] = Y[m - 1 + t];
      }
    }
  } else if (s.kind == 1) {
    // Centred decimation: phase r takes the inputs x[iP - r] (zero before
    // the block), and every phase adds its terms to output k at
    // convolution output k + q, so the phases are summed as spectra and
    // transformed back once per block.
    const int64_t L = s.outlen;
    double* Z = s.seq.dbl();
    for (int64_t b0 = q; b0 < q + L; b0 += B) {
      const int64_t nb = std::min(B, q + L - b0);
      std::fill(Z, Z + D, 0.0);
      for (int32_t r = 0; r < P; ++r) {
        // X[t] = x[(from + t) P - r], which lies in 0 .. N - 1 for
        // t in lo .. hi - 1.
        const int64_t from = b0 - m + 1;
        const int64_t lo = std::clamp<int64_t>((r > 0 ? 1 : 0) - from, 0, D);
        const int64_t hi = std::clamp<int64_t>((N + r + P - 1) / P - from, lo, D);
        std::fill(X, X + lo, 0.0);
        const double* src = in + (from + lo) * P - r;
        for (int64_t t = lo; t < hi; ++t) X[t] = src[(t - lo) * P];
        std::fill(X + hi, X + D, 0.0);
        s.plan->fwd(X);
        ampf_(spectra + r * D, X, Y, Di);
        aafi_(Y, Z, Di);
      }
      s.plan->inv(Z);
      std::memcpy(out + (b0 - q), Z + m - 1, sizeof(double) * static_cast<size_t>(nb));
    }
  } else if (s.split) {
    runsplit(s, in);
  } else {
    // Output k is phase i = p mod U of the up-sampled point p = kM + M - 1,
    // convolution output p div U + q. A phase's outputs k0, k0 + U/g, ...
    // (g = gcd(U, M)) lie M/g convolution outputs apart.
    const int64_t U = s.U;
    const int64_t M = s.M;
    const int64_t L = s.outlen;
    const int64_t g = std::gcd(U, M);
    const int64_t step = U / g;
    const int64_t adv = M / g;
    const int64_t inv = modinv((M / g) % step, step);
    for (int64_t b0 = q; b0 < q + N; b0 += B) {
      const int64_t nb = std::min(B, q + N - b0);
      window(s, in, N, b0 - m + 1, X);
      s.plan->fwd(X);
      // The first output whose convolution output is b0 or later:
      // k M + M - 1 >= (b0 - q) U.
      const int64_t kmin = (b0 - q) * U / M;
      for (int64_t i = 0; i < U; ++i) {
        // The first output k of this phase solves k M + M - 1 = i (mod U):
        // with a common divisor g only phases with i - M + 1 divisible by g
        // occur; then k = (i - M + 1)/g x inverse of M/g, modulo U/g.
        const int64_t rhs = ((i - M + 1) % U + U) % U;
        if (rhs % g != 0) continue;
        const int64_t k0 = ((rhs / g) % step) * inv % step;
        const int64_t k = kmin <= k0 ? k0 : k0 + (kmin - k0 + step - 1) / step * step;
        if (k >= L) continue;
        int64_t idx = (k * M + M - 1) / U + q;
        if (idx >= b0 + nb) continue;
        ampf_(spectra + i * D, X, Y, Di);
        s.plan->inv(Y);
        for (int64_t kk = k; kk < L && idx < b0 + nb; kk += step, idx += adv) out[kk] = Y[m - 1 + idx - b0];
      }
    }
  }
}

double* CoreSrcv::convt(double* samples, int32_t count, int32_t& outn, double a, double& rate, int32_t p) {
  count = std::max(count, 0);
  if (p == -1 && table_.valid()) p = table_->find_(a, rate);
  const CoreRplan* plan = table_.valid() ? table_->plan(p) : nullptr;
  if (plan == nullptr) {
    outn = count;
    return samples;
  }
  double* cur = samples;
  int64_t n = count;
  double c = a;
  // run: one stage over the current samples (an empty block only moves the
  // rate on).
  auto run = [&](uint16_t kind, int32_t U, int32_t M) {
    if (n < 1) {
      c = kind == 1 ? c / M : (kind == 2 ? U * c / M : U * c);
      return;
    }
    CoreSstg& s = stage(kind, c, U, M, static_cast<int32_t>(n));
    runst(s, cur);
    cur = s.out.dbl();
    n = s.outlen;
    c = s.outrate;
  };
  const int32_t* f = plan->factors;
  const int32_t nf = std::min<int32_t>(plan->n, 6);
  if (!plan->mulfirst) {
    if (nf >= 1 && f[0] >= 1) run(1, 1, f[0]);
  } else {
    for (int32_t j = 0; j < nf;) {
      const int32_t U = f[j];
      if (U < 1) break;
      if (j + 1 < nf) {
        const int32_t M = f[j + 1];
        if (M < 1) break;
        run(2, U, M);
        j += 2;
      } else {
        run(0, U, 1);
        j += 1;
      }
    }
  }
  rate = c;
  if (rmode == 0 || rmode == 1) {
    int32_t U = ruf;
    int32_t M = rdf;
    if (U >= 1 && M >= 1) {
      const int32_t g = std::gcd(U, M);
      U /= g;
      M /= g;
      if (rmode == 0) {
        const double keep = c;
        run(2, U, M);
        c = keep;
      } else {
        const double ratio = static_cast<double>(U) / M;
        const int64_t cap = std::max<int64_t>(n, static_cast<int64_t>(static_cast<double>(n) * ratio));
        if (cap > kMaxSamples) refuse();
        if (cap > 0) {
          resid_.resize(static_cast<uint32_t>(cap));
          double* buf = resid_.at(0);
          std::memcpy(buf, cur, sizeof(double) * static_cast<size_t>(n));
          const uint32_t irate = c >= 1.0 && c < 4294967295.0 ? static_cast<uint32_t>(c) : 1u;
          const int32_t got = tmesbridge_times(&buf, 1, irate, static_cast<int32_t>(n), static_cast<int32_t>(cap), ratio,
                                               kTsOptions, 0);
          n = std::clamp<int64_t>(got, 0, cap);
          cur = buf;
        }
      }
    }
  }
  outn = static_cast<int32_t>(n);
  return cur;
}
