#include "engine/dsp/KmtbSlots.h"

#include <algorithm>
#include <cstring>

#include "engine/dsp/CoreBusx.h"
#include "engine/dsp/CoreFrti.h"
#include "engine/runtime/CoreLock.h"
#include "kernels/TvArBr01/TvArBr01.h"
#include "kernels/TvArBr01/TvArBr01Fft.h"
#include "kernels/TvAsBr01/TvAsBr01.h"

namespace {

CoreKwst* wst(void* state) { return static_cast<CoreKwst*>(state); }

// iszero: the exponent bits are all zero (zero or denormal).
bool iszero(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return (b & 0x7FF0000000000000ull) == 0;
}

void zero(double* p, int32_t n) {
  if (p != nullptr && n > 0) std::fill(p, p + n, 0.0);
}

// orderOf: transform order of the smallest power of two of at least n points
// (1 for n <= 2).
int32_t orderOf(int32_t n) {
  int32_t o = 1;
  while ((int64_t{1} << o) < n) ++o;
  return o;
}

// mkplan: an FFT plan of 2^order points with its work area from the pool.
void mkplan(CorePool* pool, int32_t order, int64_t& plan, CoreSbuf& work) {
  plan = 0;
  afir_(&plan, order, 2, 2);
  int32_t bytes = 0;
  afgr_(plan, &bytes);
  work.reszb(pool, std::max(bytes, 16));
}

void dropplan(int64_t& plan, CoreSbuf& work) {
  if (plan != 0) affr_(plan);
  plan = 0;
  work.free_();
}

// addring: adds y (n samples) at ring[p + i] and its mirror ring[p + i - u].
void addring(double* ring, int32_t p, int32_t u, const double* y, int32_t n) {
  double* a = ring + p;
  double* b = ring + p - u;
  for (int32_t i = 0; i < n; ++i) {
    a[i] += y[i];
    b[i] += y[i];
  }
}

// readring: the output block at p, then both copies of the read cells cleared.
void readring(double* ring, int32_t p, int32_t u, double* out, int32_t n) {
  std::memcpy(out, ring + p, sizeof(double) * static_cast<size_t>(n));
  zero(ring + p, n);
  zero(ring + p - u, n);
}

// callblock: the current call's block, never more than the ring unit.
int32_t callblock(const CoreKwst* w, int32_t u) { return std::clamp(w->block, 0, u); }

void direct1(double x, const double* __restrict k, double* ring, int32_t u, int32_t p,
             double* out) {
  // Every tap is independent of the others (the two runs [p, p + u) and
  // [p - u, p) never overlap), so the taps are walked upwards, which lets
  // the compiler vectorise the loop; the result is the same in any order.
  double* __restrict a = ring + p;
  double* __restrict b = ring + p - u;
  for (int32_t i = 0; i < u; ++i) {
    const double v = k[i] * x + a[i];
    a[i] = v;
    b[i] = v;
  }
  *out = ring[p];
  ring[p] = 0.0;
  ring[p + u] = 0.0;
}

}  // namespace

// ---- direct strategies ----

KMTB_PROCESS(kcnvdir) {
  (void)state;
  direct1(*inL, kL, ringL, u, p, outL);
  direct1(*inR, kR, ringR, u, p, outR);
  return 0;
}

KMTB_PROCESS(kcnvm4) {
  (void)state;
  asmbridge_cnvm4(u, p, inL, kL, ringL);
  *outL = ringL[p];
  ringL[p] = 0.0;
  ringL[p + u] = 0.0;
  asmbridge_cnvm4(u, p, inR, kR, ringR);
  *outR = ringR[p];
  ringR[p] = 0.0;
  ringR[p + u] = 0.0;
  return 0;
}

KMTB_PROCESS(kcnvm2) {
  (void)state;
  asmbridge_cnvm2(inL, outL, kL, ringL, u, p);
  asmbridge_cnvm2(inR, outR, kR, ringR, u, p);
  return 0;
}

KMTB_PROCESS(kcnvm6) {
  (void)state;
  asmbridge_cnvm6(inL, outL, kL, ringL, u, p);
  asmbridge_cnvm6(inR, outR, kR, ringR, u, p);
  return 0;
}

KMTB_PROCESS(kgain1) {
  const int32_t t = wst(state)->tap;
  if (t < 0 || t >= u) {
    *outL = 0.0;
    *outR = 0.0;
    return 0;
  }
  if (iszero(*inL)) *inL = 0.0;
  if (iszero(*inR)) *inR = 0.0;
  const double vl = kL[t] * *inL;
  const double vr = kR[t] * *inR;
  ringL[t + p] = vl;
  ringL[t + p - u] = vl;
  ringR[t + p] = vr;
  ringR[t + p - u] = vr;
  *outL = ringL[p];
  *outR = ringR[p];
  return 0;
}

KMTB_PROCESS(knoprc) {
  (void)inL, (void)inR, (void)outL, (void)outR, (void)kL, (void)kR;
  (void)ringL, (void)ringR, (void)u, (void)p, (void)state;
  return 0;
}

// ---- placeholders ----

bool kphinia(int32_t, CoreKdsc*, CoreKwst*, int32_t, int32_t*) { return true; }

bool kphinic(int32_t, CoreKdsc* d, CoreKwst* w, int32_t, int32_t*) {
  d->chainCap = 1;
  d->exlen = 2 * w->bins;
  w->cmode = CoreKwst::kChainAlone;
  return true;
}

void kphrelc(CoreKdsc* d, CoreKwst*) { d->chainCap = 0; }

void kphclr(CoreKdsc*, CoreKwst* w, bool) { zero(w->work.view(), w->work.count()); }

// ---- single-block FFT (slot 9) ----

bool kfftbki(int32_t padded, CoreKdsc* d, CoreKwst* w, int32_t, int32_t* ringUnit) {
  // The plan covers the padded length rounded up to a power of two; the
  // buffers are sized to the plan so a transform never runs past them.
  const int32_t order = orderOf(padded);
  const int32_t F = 1 << order;
  w->F = d->F = F;
  w->N = std::max(padded, 0);
  *ringUnit = F;
  w->work.resze(d->pool, 3 * F);
  zero(w->work.view(), 3 * F);
  mkplan(d->pool, order, w->plan, w->pwork);
  d->init1 = d->init2 = 1;
  return true;
}

void kfftbkr(CoreKdsc* d, CoreKwst* w) {
  dropplan(w->plan, w->pwork);
  w->work.free_();
  w->N = 0;
  d->init1 = d->init2 = 0;
}

void kfftbkc(CoreKdsc*, CoreKwst* w, bool) { zero(w->work.view(), w->work.count()); }

KMTB_PROCESS(kfftblk) {
  CoreKwst* w = wst(state);
  const int32_t F = w->F;
  if (F < 1 || w->work.view() == nullptr) return 0;
  const int32_t B = callblock(w, F);
  double* work = w->work.view();
  for (int c = 0; c < 2; ++c) {
    const double* in = c == 0 ? inL : inR;
    double* out = c == 0 ? outL : outR;
    const double* k = c == 0 ? kL : kR;
    double* ring = c == 0 ? ringL : ringR;
    std::memcpy(work, in, sizeof(double) * static_cast<size_t>(B));
    zero(work + B, F - B);
    affri(work, w->plan, w->pwork.raw());
    double* ks = work + (c + 1) * F;
    if (w->kchg != nullptr && *w->kchg) {
      // The kernel vector holds N samples; the transform is F >= N points.
      const int32_t n = std::min(w->N, F);
      std::memcpy(ks, k, sizeof(double) * static_cast<size_t>(n));
      zero(ks + n, F - n);
      affri(ks, w->plan, w->pwork.raw());
      if (c == 1) *w->kchg = 0;
    }
    ampfi(ks, work, F);
    afrri(work, w->plan, w->pwork.raw());
    addring(ring, p, F, work, F);
    readring(ring, p, F, out, B);
  }
  (void)u;
  return 0;
}

// ---- uniformly partitioned FFT (slots 10, 11) ----

namespace {

void partinit(int32_t block, CoreKdsc* d, CoreKwst* w, int32_t* ringUnit) {
  const int32_t P = std::max(d->part, 1);
  const int32_t C = std::max<int32_t>(1, (d->klen + P - 1) / P);
  w->P = P;
  w->C = d->C = C;
  w->plen.reszb(d->pool, 4 * C);
  int32_t* len = static_cast<int32_t*>(w->plen.raw());
  for (int32_t j = 0; j < C; ++j) len[j] = std::max(0, std::min(P, d->klen - j * P));
  const int32_t F = std::max(2, Core7::rndp2(block + P - 1));
  w->F = d->F = F;
  *ringUnit = F;
  w->work.resze(d->pool, 3 * F);
  zero(w->work.view(), 3 * F);
  mkplan(d->pool, orderOf(F), w->plan, w->pwork);
  for (int c = 0; c < 2; ++c) {
    w->kspec[c].resze(d->pool, C * F);
    zero(w->kspec[c].view(), C * F);
    w->acc[c].resze(d->pool, C * F);
    zero(w->acc[c].view(), C * F);
  }
  if (d->bus0 >= 0) {
    w->busklen = d->klen;
    const int32_t span = std::max(1, d->bus1 - d->bus0 + 2);
    w->L = std::max(2, Core7::rndp2((d->klen - 1) * span + 1));
    w->busA.resze(d->pool, w->L);
    w->busB.resze(d->pool, w->L);
    mkplan(d->pool, orderOf(w->L), w->busplan, w->buswork);
  }
  d->rot = 0;
  w->rot = &d->rot;
  d->init1 = d->init2 = 1;
}

// kspectra: the partition spectra of kernel k into set s.
void kspectra(CoreKwst* w, const double* k, int32_t s) {
  const int32_t F = w->F;
  double* work = w->work.view();
  const int32_t* len = static_cast<const int32_t*>(w->plen.raw());
  for (int32_t j = 0; j < w->C; ++j) {
    zero(work, F);
    if (k != nullptr)
      std::memcpy(work, k + static_cast<size_t>(j) * w->P, sizeof(double) * static_cast<size_t>(len[j]));
    affri(work, w->plan, w->pwork.raw());
    std::memcpy(w->kspec[s].view() + static_cast<size_t>(j) * F, work, sizeof(double) * static_cast<size_t>(F));
  }
}

// kaccum: input block into its spectrum, multiplied with every partition
// spectrum of set s and added into the frequency-domain delay line of
// channel c. Answers accumulator t.
double* kaccum(CoreKwst* w, const double* in, int32_t B, int32_t s, int32_t c) {
  const int32_t F = w->F;
  double* work = w->work.view();
  std::memcpy(work, in, sizeof(double) * static_cast<size_t>(B));
  zero(work + B, F - B);
  affri(work, w->plan, w->pwork.raw());
  std::memcpy(work + F, work, sizeof(double) * static_cast<size_t>(F));
  const int32_t t = *w->rot;
  double* acc = w->acc[c].view();
  for (int32_t j = 0; j < w->C; ++j) {
    ampf_(work + F, w->kspec[s].view() + static_cast<size_t>(j) * F, work + 2 * F, F);
    aafi_(work + 2 * F, acc + static_cast<size_t>((t + j) % w->C) * F, F);
  }
  return acc + static_cast<size_t>(t) * F;
}

// koutput: the accumulated spectrum S back to time, into the ring, and the
// output block read.
void koutput(CoreKwst* w, double* S, double* ring, int32_t p, double* out, int32_t B) {
  const int32_t F = w->F;
  double* work = w->work.view();
  std::memcpy(work, S, sizeof(double) * static_cast<size_t>(F));
  afrri(work, w->plan, w->pwork.raw());
  addring(ring, p, F, work, F);
  readring(ring, p, F, out, B);
}

void partrel(CoreKdsc* d, CoreKwst* w) {
  dropplan(w->plan, w->pwork);
  dropplan(w->busplan, w->buswork);
  w->work.free_();
  w->plen.free_();
  for (int c = 0; c < 2; ++c) {
    w->kspec[c].free_();
    w->acc[c].free_();
  }
  w->busA.free_();
  w->busB.free_();
  w->busklen = w->L = 0;
  w->rot = nullptr;
  d->init1 = d->init2 = 0;
}

}  // namespace

bool kfftpti(int32_t, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit) {
  partinit(block, d, w, ringUnit);
  return true;
}

void kfftptr(CoreKdsc* d, CoreKwst* w) { partrel(d, w); }

void kfftptc(CoreKdsc*, CoreKwst* w, bool flag) {
  zero(w->work.view(), w->work.count());
  for (int c = 0; c < 2; ++c) {
    zero(w->acc[c].view(), w->acc[c].count());
    if (flag) zero(w->kspec[c].view(), w->kspec[c].count());
  }
}

KMTB_PROCESS(kfftprt) {
  CoreKwst* w = wst(state);
  const int32_t F = w->F;
  if (F < 1 || w->rot == nullptr) return 0;
  const int32_t B = callblock(w, F);
  for (int c = 0; c < 2; ++c) {
    if (w->kchg != nullptr && *w->kchg) {
      kspectra(w, c == 0 ? kL : kR, c);
      if (c == 1) *w->kchg = 0;
    }
    double* S = kaccum(w, c == 0 ? inL : inR, B, c, c);
    koutput(w, S, c == 0 ? ringL : ringR, p, c == 0 ? outL : outR, B);
    zero(S, F);
  }
  *w->rot = (*w->rot + 1) % w->C;
  (void)u;
  return 0;
}

const double* kbuskrn(CoreKwst* w, const double* kernel, int32_t c, bool& held) {
  held = false;
  const int32_t L = w->L;
  double* A = w->busA.view();
  double* B = w->busB.view();
  if (A == nullptr || B == nullptr || kernel == nullptr) return kernel;
  zero(A, L);
  std::memcpy(A, kernel, sizeof(double) * static_cast<size_t>(std::min(w->busklen, L)));
  affri(A, w->busplan, w->buswork.raw());
  std::memcpy(B, A, sizeof(double) * static_cast<size_t>(L));
  int64_t D = 0;
  CoreBusx* bus = w->bus;
  if (bus != nullptr) {
    for (int32_t i = std::max<int32_t>(w->bus0, 0); i <= w->bus1 && i < bus->count(); ++i) {
      CoreBusx::Slot& s = bus->slot(i);
      if (!s.active) continue;
      if (!s.lock.tryac()) {
        held = true;
        return nullptr;
      }
      CoreLock guard(&s.lock, 0, CoreLock::adopted);
      if (!bus->read_(i, c, 0, w->busklen, L, A)) continue;
      affri(A, w->busplan, w->buswork.raw());
      ampfi(A, B, L);
      if (bus->align) D += s.refpos;
    }
  }
  afrri(B, w->busplan, w->buswork.raw());
  // The kernel read from B + D must lie inside the bus buffer.
  D = std::clamp<int64_t>(D, 0, std::max(0, L - w->busklen));
  return B + D;
}

bool kfftbsi(int32_t, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit) {
  partinit(block, d, w, ringUnit);
  d->chainCap = 1;
  w->cmode = CoreKwst::kChainAlone;
  d->exlen = w->F;
  w->bus0 = w->bus1 = w->third = -1;
  return true;
}

void kfftbsr(CoreKdsc* d, CoreKwst* w) {
  partrel(d, w);
  d->exUse = nullptr;
  d->chainCap = 0;
}

KMTB_PROCESS(kfftbus) {
  CoreKwst* w = wst(state);
  const int32_t F = w->F;
  if (F < 1 || w->rot == nullptr) return 0;
  const int32_t B = callblock(w, F);
  bool busHeld = false;
  for (int c = 0; c < 2; ++c) {
    const int32_t s = w->mono ? 1 : c;
    const double* k = (w->mono || c == 0) ? kL : kR;
    if (w->kchg != nullptr && *w->kchg) {
      // A bus slot held by another thread: this channel keeps its spectra,
      // and the change stays raised for the next call.
      bool held = false;
      const double* b = w->bus0 >= 0 ? kbuskrn(w, k, s, held) : k;
      if (held)
        busHeld = true;
      else
        kspectra(w, b, s);
      if ((c == 1 || w->mono) && !busHeld) *w->kchg = 0;
    }
    double* S = kaccum(w, c == 0 ? inL : inR, B, s, c);
    double* out = c == 0 ? outL : outR;
    const int64_t o = static_cast<int64_t>(F) * (c + 2 * w->sub);
    // The chain's spectra go to the exchange buffer only where it has room.
    double* ex = (w->exch != nullptr && o + F <= 2 * static_cast<int64_t>(w->exlen)) ? w->exch + o : nullptr;
    switch (w->cmode) {
      case CoreKwst::kChainHead:
        if (ex != nullptr) std::memcpy(ex, S, sizeof(double) * static_cast<size_t>(F));
        zero(out, B);
        break;
      case CoreKwst::kChainAdd:
        if (ex != nullptr) aafi_(S, ex, F);
        zero(out, B);
        break;
      case CoreKwst::kChainOutput:
        if (ex != nullptr) aafi_(ex, S, F);
        koutput(w, S, c == 0 ? ringL : ringR, p, out, B);
        break;
      case CoreKwst::kChainAlone:
        koutput(w, S, c == 0 ? ringL : ringR, p, out, B);
        break;
      default:
        break;
    }
    zero(S, F);
  }
  *w->rot = (*w->rot + 1) % w->C;
  (void)u;
  return 0;
}

bool kexset(CoreKdsc* d, CoreKwst* w, void* exch, int32_t mode, int32_t exlen) {
  w->exlen = exlen;
  w->cmode = static_cast<int16_t>(mode);
  if (mode == CoreKwst::kChainHead) {
    w->ownex.resze(d->pool, 2 * std::max(exlen, 1));
    zero(w->ownex.view(), w->ownex.count());
    exch = w->ownex.view();
  }
  w->exch = static_cast<double*>(exch);
  d->exUse = exch;
  return true;
}

void kexrel(CoreKdsc* d, CoreKwst* w) {
  if (w->cmode == CoreKwst::kChainHead) w->ownex.free_();
  w->exch = nullptr;
  d->exUse = nullptr;
  w->cmode = CoreKwst::kChainAlone;
}

// ---- partitioned engine pair (slots 18-26) ----

namespace {

struct C7var {
  int32_t rowMode;
  bool zl;
  int32_t engMode;
  Core7::Head head;
};

// The largest partition of the growing plan a slot engine gets when no
// maximum buffer is configured: long kernels then cost a few large
// transforms instead of hundreds of block-sized products per block.
constexpr int32_t kDefaultMaxBuffer = 8192;
// The growth cap used then when the configured one is not a power of two of
// at least 2.
constexpr int16_t kDefaultGrowth = 4;

// planOf: the maximum buffer, hint and growth cap a slot engine is planned
// with. A configured maximum buffer is taken as it is. Without one (0) the
// engine grows from its block to kDefaultMaxBuffer with the configured hint
// (doubling, bounded growth or growth within the kernel); hint 0 keeps one
// uniform segment. Every engine of a chain runs at the same block and so
// gets the same segment names.
struct C7plan {
  int32_t maxbuffer;
  Core7::Growth hint;
  int16_t growth;
};
C7plan planOf(const CoreKdsc* d, int32_t block) {
  using Growth = Core7::Growth;
  C7plan p{d->opt32, static_cast<Growth>(d->opt16a), d->opt16b};
  const bool grows = p.hint == Growth::doubling || p.hint == Growth::capped || p.hint == Growth::withinKernel;
  if (p.maxbuffer > 0 || !grows || block >= kDefaultMaxBuffer) return p;
  p.maxbuffer = kDefaultMaxBuffer;
  if (p.growth < 2 || (p.growth & (p.growth - 1)) != 0) p.growth = kDefaultGrowth;
  return p;
}

bool c7init(const C7var& v, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit) {
  kc7rel(d, w);
  CoreKcpr* pr = new CoreKcpr;
  pr->pool = d->pool;
  pr->bus = w->bus;
  pr->opts = w->opts;
  w->pair = pr;
  const bool zl = v.zl && w->exact;
  const int32_t bb = (zl && d->hostLimit > 0 && d->hostLimit < block) ? d->hostLimit : -1;
  const C7plan plan = planOf(d, block);
  // The right engine runs row 0 (the left kernel in the shared banks) only
  // while the pair plays mono: that row's running state is made when mono
  // is asked for (kc7mono), or here for a pair that plays mono from the
  // start or whose tail has a thread of its own (which cannot take a row
  // later).
  const bool tailThread = v.engMode != 0 && v.engMode != 1;
  const uint32_t rightRuns = (w->mono != 0 || tailThread) ? 3u : 2u;
  for (int side = 0; side < 2; ++side) {
    CoreHndl<Core7> e(new Core7(d->pool, d->shared, w->bus, w->opts, &pr->lock));
    // Both engines have the pair's two rows (a row reads its own bus
    // channel, and the right engine shares the left one's kernel banks, both
    // rows of them). The left engine runs and loads row 0 only; the right
    // one loads row 1 and runs row 1, and row 0 while the pair plays mono.
    e->rows_(d->klen, side == 0 ? nullptr : pr->left.get(), d->bus0, d->bus1, v.rowMode, 2,
             v.engMode, d->busSpec, side == 0 ? 1u : rightRuns, side == 0 ? 1u : 2u);
    Core7::Options o;
    o.head = v.head;
    o.blockBuffer = bb;
    o.dspBuffer = block;
    o.zeroLatency = zl;
    o.maxBuffer = plan.maxbuffer;
    o.growth = plan.hint;
    o.growthCap = plan.growth;
    e->confg(o);
    (side == 0 ? pr->left : pr->right) = e;
  }
  pr->threads = pr->left->threads() || pr->right->threads() ? 1 : 0;
  d->init1 = 1;
  d->chainCap = 1;
  pr->pending = 1;
  d->exlen = block;
  *ringUnit = 0;
  return true;
}

}  // namespace

#define KC7INI(n, r, z, e, y)                                                               \
  bool kc7ini##n(int32_t, CoreKdsc* d, CoreKwst* w, int32_t block, int32_t* ringUnit) {     \
    return c7init(C7var{r, z, e, Core7::Head::y}, d, w, block, ringUnit);                   \
  }
KC7INI(18, 0, false, 0, twoSizes)
KC7INI(19, 1, false, 0, twoSizes)
KC7INI(20, 0, true, 0, twoSizes)
KC7INI(21, 1, true, 0, twoSizes)
KC7INI(22, 1, true, 1, twoSizes)
KC7INI(23, 1, true, 2, twoSizes)
KC7INI(24, 1, true, 3, twoSizes)
KC7INI(25, 2, true, 0, twoSizes)
KC7INI(26, 2, true, 0, doubling)
#undef KC7INI

void kc7rel(CoreKdsc* d, CoreKwst* w) {
  d->chainCap = 0;
  d->exlen = 0;
  d->init1 = 0;
  CoreKcpr* pr = w->pair;
  w->pair = nullptr;
  if (pr == nullptr) return;
  // The right engine links to the left one, and both use the lock: the
  // engines go first, right before left, then the lock with the pair.
  pr->right.reset();
  pr->left.reset();
  delete pr;
}

void kc7clr(CoreKdsc*, CoreKwst* w, bool flag) {
  CoreKcpr* pr = w->pair;
  if (pr == nullptr) return;
  CoreLock guard(pr->lock);
  // The engines share their kernel banks: both tail threads leave the
  // kernel slots before either engine clears them.
  pr->left->hush();
  pr->right->hush();
  pr->left->reset(flag);
  pr->right->reset(flag);
}

bool kc7set(CoreKdsc* d, CoreKwst* w, void* exch, int32_t mode, int32_t) {
  CoreKcpr* pr = w->pair;
  if (pr == nullptr) return false;
  w->cmode = static_cast<int16_t>(mode);
  CoreKcpr* other = static_cast<CoreKcpr*>(exch);
  d->exUse = mode != CoreKwst::kChainHead ? exch : static_cast<void*>(pr);
  CoreLock guard(pr->lock);
  // A chained lane links to the linked engine's rings when its mode is set,
  // so every row a mono switch may run takes part from here on.
  if (mode != CoreKwst::kChainAlone) pr->right->runrw(0);
  pr->left->setmd(mode, other != nullptr ? other->left.get() : nullptr);
  pr->right->setmd(mode, other != nullptr ? other->right.get() : nullptr);
  return true;
}

bool kc7mono(CoreKwst* w) {
  CoreKcpr* pr = w->pair;
  if (pr == nullptr || pr->right->runs(0)) return true;
  CoreLock guard(pr->lock);
  return pr->right->runrw(0);
}

void kc7rls(CoreKdsc* d, CoreKwst* w) {
  CoreKcpr* pr = w->pair;
  if (pr != nullptr) {
    CoreLock guard(pr->lock);
    pr->left->setmd(CoreKwst::kChainAlone, nullptr);
    pr->right->setmd(CoreKwst::kChainAlone, nullptr);
  }
  w->cmode = CoreKwst::kChainAlone;
  d->exUse = nullptr;
}

namespace {

// handover: hands a kernel to an engine's row; true when the row took it or
// queued it for a later procs.
bool handover(Core7* e, const double* kernel, int32_t row, bool force) {
  if (e->setkn(kernel, row, force)) return true;
  const CoreFrti* r = e->row(row);
  return r != nullptr && r->queued();
}

}  // namespace

KMTB_PROCESS(kcore7p) {
  (void)ringL, (void)ringR, (void)u, (void)p;
  CoreKwst* w = wst(state);
  CoreKcpr* pr = w->pair;
  if (pr == nullptr) return 0;
  const int32_t B = w->block;
  // One attempt: a call that meets a set-up step or a row worker's delivery
  // holding the lock is silent rather than late (a tail thread never takes
  // it). A host rendering offline needs every frame: the call waits for
  // the lock.
  if (w->offline)
    pr->lock.acqre();
  else if (!pr->lock.tryac()) {
    zero(outL, B);
    zero(outR, B);
    pr->busy.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  CoreLock guard(&pr->lock, 0, CoreLock::adopted);
  if ((w->kchg != nullptr && *w->kchg) || pr->pending) {
    // An engine whose row is busy queues the kernel (a copy) and delivers it
    // at the start of a later procs, so the flag is cleared once every engine
    // took or queued it; handing it over again would only re-copy it.
    bool handed = handover(pr->left.get(), kL, 0, w->force != 0);
    if (!w->mono) handed = handover(pr->right.get(), kR, 1, w->force != 0) && handed;
    if (handed) {
      if (w->kchg != nullptr) *w->kchg = 0;
      pr->pending = 0;
    }
  }
  pr->left->procs(inL, outL, B, 0);
  pr->right->procs(inR, outR, B, w->mono ? 0 : 1);
  return 0;
}
