// Kernel slot strategies on the processor: every CPU slot against a stereo
// reference convolution (kernel change, mono flag, one-tap case, several
// block sizes), the multi-unit forms and the chain modes against their
// formula references, and the bus kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "tests/support/NaiveRef.h"
#include "tests/support/Signals.h"
#include "engine/dsp/Core7.h"
#include "engine/dsp/CoreBusx.h"
#include "engine/dsp/CoreFrti.h"
#include "engine/dsp/CoreKply.h"
#include "engine/dsp/KmtbSlots.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "kernels/TvAsBr01/TvAsBr01.h"

using naive::conv;
using testsig::noise;
using KmtbSlotsVec = std::vector<double>;

namespace {

struct Slot {
  int32_t slot;
  int32_t block;   // caller's block length (partition size for block kinds)
  int32_t klen;    // kernel taps
  bool exact = false;
  int32_t hostLimit = 0;  // > 0: host-limited calls of this size
  int32_t padded = 0;     // padded kernel length; 0: block + klen - 1 rounded up to a power of two
};

// Player: one kernel player on its own pool.
struct Player {
  CoreHndl<CorePool> pool{new CorePool};
  CoreBusx* bus;
  std::unique_ptr<CoreKply> k;
  uint8_t kchg = 1;
  CoreKtim time[2];
  int32_t step = 0;
  explicit Player(CoreBusx* b = nullptr)
      : bus(b), k(std::make_unique<CoreKply>(pool.get(), CoreStrg("H1"), nullptr, b, nullptr)) {}
  // setup: selects and prepares; kernel vectors must hold `len()` samples.
  // The engine options are the maximum buffer, its hint and the growth cap.
  void setup(const Slot& s, int16_t bus0 = -1, int16_t bus1 = -1, int32_t maxbuffer = 0, int16_t hint = 0,
             int16_t growth = 2) {
    const bool direct = k->table()[s.slot].block != -1;
    const int32_t u = direct ? s.klen : 8;
    const int32_t padded = s.padded > 0 ? s.padded : Core7::rndp2(s.block + s.klen - 1);
    step = k->setal(s.slot, s.block, u, padded, s.block, s.klen, bus0, bus1, s.hostLimit,
                    s.exact, s.hostLimit > 0, maxbuffer, hint, growth, -1);
    ASSERT_EQ(k->slot(), s.slot);
    ASSERT_FALSE(k->fallback());
    ASSERT_TRUE(k->prepr());
    k->ws().kchg = &kchg;
  }
  // plan: the player's plan on the work rings K and J (null: none), the
  // fade tables {first unit's, other's} and their countdown (null: none);
  // no bus indices, no cap.
  KernelPlan plan(double* const* K = nullptr, double* const* J = nullptr, const double* const* fades = nullptr,
                  int32_t* fade = nullptr) {
    KernelPlan q;
    q.player = k.get();
    for (int c = 0; c < 2; ++c) {
      q.power[c] = K != nullptr ? K[c] : nullptr;
      q.result[c] = J != nullptr ? J[c] : nullptr;
    }
    q.fades = fades;
    q.fadeIndex = fade;
    q.timing = time;
    return q;
  }
};

// Stereo: a pair of channels.
struct Stereo {
  KmtbSlotsVec l, r;
};

// play: runs n samples through the player in its own steps; at sample
// `change` (a multiple of the step) the kernels become k2 and the changed
// flag is raised; at sample `monoAt` the player is set to mono.
Stereo play(Player& p, Stereo x, const Stereo& k1, const Stereo& k2, int64_t change, int32_t len,
            int64_t monoAt = -1) {
  const int64_t n = static_cast<int64_t>(x.l.size());
  Stereo y{KmtbSlotsVec(x.l.size() + 4, 0.0), KmtbSlotsVec(x.l.size() + 4, 0.0)};
  x.l.resize(x.l.size() + 4, 0.0);
  x.r.resize(x.r.size() + 4, 0.0);
  Stereo k = k1;
  k.l.resize(static_cast<size_t>(len), 0.0);
  k.r.resize(static_cast<size_t>(len), 0.0);
  for (int64_t t = 0; t + p.step <= n; t += p.step) {
    if (t == change) {
      k = k2;
      k.l.resize(static_cast<size_t>(len), 0.0);
      k.r.resize(static_cast<size_t>(len), 0.0);
      p.kchg = 1;
    }
    if (t == monoAt) p.k->setmn(1);
    // An engine pair's call that finds its lock held by one of the engines'
    // threads is silent, counted, and leaves the engines as they were: the
    // same input is played again, as the host's next block would be.
    const CoreKcpr* pair = p.k->ws().pair;
    for (;;) {
      const int64_t busy = pair != nullptr ? pair->busy.load() : 0;
      p.k->play(p.plan(), {.in = {&x.l[t], &x.r[t]}, .out = {&y.l[t], &y.r[t]}, .kernel = {k.l.data(), k.r.data()},
                           .frames = p.step});
      if (pair == nullptr || pair->busy.load() == busy) break;
    }
  }
  y.l.resize(static_cast<size_t>(n));
  y.r.resize(static_cast<size_t>(n));
  return y;
}

// switched: the reference with the kernel changed at `change` for the input
// from there on.
KmtbSlotsVec switched(const KmtbSlotsVec& x, const KmtbSlotsVec& k1, const KmtbSlotsVec& k2, int64_t change) {
  KmtbSlotsVec y, a(x), b(x);
  std::fill(a.begin() + change, a.end(), 0.0);
  std::fill(b.begin(), b.begin() + change, 0.0);
  y = conv(a, k1);
  const KmtbSlotsVec z = conv(b, k2);
  for (size_t i = 0; i < y.size(); ++i) y[i] += z[i];
  return y;
}

double maxerr(const KmtbSlotsVec& a, const KmtbSlotsVec& b, size_t from = 0, size_t to = SIZE_MAX) {
  double e = 0, peak = 0;
  to = std::min({to, a.size(), b.size()});
  for (size_t i = from; i < to; ++i) {
    e = std::max(e, std::fabs(a[i] - b[i]));
    peak = std::max(peak, std::fabs(b[i]));
  }
  return peak > 0 ? e / peak : e;
}

Stereo kernels(int32_t len, uint32_t seed) {
  Stereo k{noise(len, seed), noise(len, seed + 1)};
  for (int32_t i = 0; i < len; ++i) {
    const double env = std::exp(-4.0 * i / len);
    k.l[i] *= env;
    k.r[i] *= env;
  }
  return k;
}

int32_t vecLen(const Player& p, const Slot& s) {
  return std::max({s.klen, p.k->kd().padded, p.k->ringUnit(), 1});
}

}  // namespace

TEST(KmtbSlots, EveryCpuSlotMatchesTheReference) {
  const bool sse = asmbridge_issm2() != 0;
  std::vector<Slot> setups = {
      {0, 64, 16}, {0, 64, 4},  {1, 64, 16}, {3, 64, 12}, {4, 64, 16},
      {9, 64, 60}, {9, 128, 100}, {10, 64, 300}, {10, 256, 1000}, {11, 64, 300}, {11, 128, 129},
      {18, 64, 700}, {19, 128, 700}, {20, 64, 700, true}, {21, 64, 500, true},
      {22, 64, 500, true}, {23, 64, 500, true}, {24, 64, 500, true}, {25, 64, 500, true},
      {26, 64, 500, true}, {20, 128, 600, true, 32}, {26, 256, 900, true, 64}, {18, 256, 300},
  };
  if (sse) {
    setups.push_back({2, 64, 16});
    setups.push_back({5, 64, 8});
  }
  const int64_t n = 4096;
  for (const Slot& s : setups) {
    SCOPED_TRACE(testing::Message() << "slot " << s.slot << " block " << s.block << " kernel "
                                    << s.klen << " host limit " << s.hostLimit);
    Player p;
    p.setup(s);
    if (HasFatalFailure()) return;
    const Stereo x{noise(n, 11), noise(n, 12)};
    const Stereo k1 = kernels(s.klen, 21), k2 = kernels(s.klen, 31);
    const int64_t change = 2048;  // a multiple of every step
    const Stereo y = play(p, x, k1, k2, change, vecLen(p, s));
    const bool engine = s.slot >= 18;
    if (!engine) {
      EXPECT_LT(maxerr(y.l, switched(x.l, k1.l, k2.l, change)), 1e-9);
      EXPECT_LT(maxerr(y.r, switched(x.r, k1.r, k2.r, change)), 1e-9);
    } else {
      // The engines hand the new kernel over in their own way; before the
      // change and once its kernel length has passed, the output is exact.
      EXPECT_LT(maxerr(y.l, conv(x.l, k1.l), 0, change), 1e-9);
      EXPECT_LT(maxerr(y.r, conv(x.r, k1.r), 0, change), 1e-9);
      EXPECT_LT(maxerr(y.l, conv(x.l, k2.l), change + s.klen), 1e-9);
      EXPECT_LT(maxerr(y.r, conv(x.r, k2.r), change + s.klen), 1e-9);
    }
    EXPECT_EQ(p.kchg, s.slot <= 5 ? 1 : 0);  // direct slots never read the flag
    p.k->rlini();
  }
}

// Kernel vectors of exactly the samples a slot is given (the padded length
// N for the single-block transform, N not a power of two; the kernel length
// for the others): no slot reads past them (checked under AddressSanitizer)
// and each still convolves exactly.
TEST(KmtbSlots, ExactSizeKernelVectors) {
  struct Case {
    const char* label;
    Slot slot;
  } cases[] = {
      {"single block, N 100", {9, 64, 37, false, 0, 100}},
      {"single block, N 129", {9, 64, 66, false, 0, 129}},
      {"single block, N 300", {9, 128, 173, false, 0, 300}},
      {"single block, N 1000", {9, 512, 489, false, 0, 1000}},
      {"direct", {0, 64, 12}},
      {"direct per channel", {3, 64, 20}},
      {"partitioned", {10, 64, 300}},
      {"partitioned with chain modes", {11, 64, 129}},
      {"engine", {18, 64, 500}},
  };
  const int64_t n = 2048;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Slot& s = c.slot;
    Player p;
    p.setup(s);
    if (HasFatalFailure()) return;
    const int32_t len = s.slot == 9 ? s.padded : s.klen;
    Stereo k1 = kernels(s.klen, 21), k2 = kernels(s.klen, 31);
    for (Stereo* k : {&k1, &k2}) {
      // Exactly `len` samples, with no spare capacity behind them.
      KmtbSlotsVec l(static_cast<size_t>(len), 0.0), r(static_cast<size_t>(len), 0.0);
      std::copy(k->l.begin(), k->l.end(), l.begin());
      std::copy(k->r.begin(), k->r.end(), r.begin());
      k->l.swap(l);
      k->r.swap(r);
    }
    const Stereo x{noise(n, 11), noise(n, 12)};
    const int64_t change = 1024;
    const Stereo y = play(p, x, k1, k2, change, len);
    if (s.slot < 18) {
      EXPECT_LT(maxerr(y.l, switched(x.l, k1.l, k2.l, change)), 1e-9);
      EXPECT_LT(maxerr(y.r, switched(x.r, k1.r, k2.r, change)), 1e-9);
    } else {
      EXPECT_LT(maxerr(y.l, conv(x.l, k1.l), 0, change), 1e-9);
      EXPECT_LT(maxerr(y.r, conv(x.r, k2.r), change + s.klen), 1e-9);
    }
    p.k->rlini();
  }
}

// An engine whose row cannot take a new kernel yet (its largest segment
// still holds one that no partition has started with) queues it and
// delivers it at a later block: the player clears the changed flag all the
// same instead of handing the kernel over again every block.
TEST(KmtbSlots, EngineQueuedKernelClearsTheChangedFlag) {
  Player p;
  // Zero latency with host-limited calls of 32: the engines' largest
  // segment starts a partition only every 512 samples.
  const Slot s{20, 512, 4000, true, 32};
  p.setup(s);
  if (HasFatalFailure()) return;
  const int32_t step = p.step;
  Core7* left = p.k->ws().pair->left.get();
  Core7* right = p.k->ws().pair->right.get();
  ASSERT_GT(left->largest(), 2 * step);  // room for several changes per partition
  const Stereo ks[3] = {kernels(s.klen, 81), kernels(s.klen, 82), kernels(s.klen, 83)};
  const int32_t lastChange = 40;  // in calls
  const int64_t n = (lastChange + 1) * int64_t{step} + 2 * s.klen + 2 * left->largest();
  Stereo x{noise(n, 91), noise(n, 92)};
  Stereo y{KmtbSlotsVec(static_cast<size_t>(n)), KmtbSlotsVec(static_cast<size_t>(n))};
  int32_t queued = 0;
  const Stereo* k = &ks[0];
  for (int64_t b = 0; (b + 1) * step <= n; ++b) {
    const size_t t = static_cast<size_t>(b * step);
    if (b >= 1 && b <= lastChange) {
      k = &ks[1 + b % 2];  // a new kernel every call
      p.kchg = 1;
    }
    p.k->play(p.plan(), {.in = {&x.l[t], &x.r[t]}, .out = {&y.l[t], &y.r[t]}, .kernel = {k->l.data(), k->r.data()},
                         .frames = step});
    EXPECT_EQ(p.kchg, 0) << "call " << b;
    if (left->row(0)->queued() || right->row(1)->queued()) ++queued;
  }
  EXPECT_GE(queued, 1);  // the queued case was reached
  // The last kernel took effect once a partition of every segment started
  // with it; from one kernel length after that the output is exact.
  const size_t from = static_cast<size_t>((lastChange + 1) * int64_t{step} + 2 * left->largest() + s.klen);
  ASSERT_LT(from, static_cast<size_t>(n));
  EXPECT_LT(maxerr(y.l, conv(x.l, k->l), from), 1e-9);
  EXPECT_LT(maxerr(y.r, conv(x.r, k->r), from), 1e-9);
  p.k->rlini();
}

// Without a configured maximum buffer the engine slots grow their partitions
// from the block to 8192 samples with the configured hint (a long kernel
// then costs a few large transforms, not one product per block-sized
// partition); hint 0 and a configured maximum buffer plan as configured.
// Each plan convolves exactly.
TEST(KmtbSlots, EngineSlotsGrowTheirPartitionsWithoutAMaximumBuffer) {
  const struct {
    const char* label;
    int32_t maxbuffer;
    int16_t hint, growth;
    int32_t largest, segments;
  } cases[] = {
      {"doubling to 8192", 0, 1, 3, 8192, 8},  // 64 .. 4096, tail 8192 (growth 3 reads as 4, unused)
      {"bounded growth to 8192", 0, 2, 4, 8192, 5},  // 64, 256, 1024, 4096, tail 8192
      {"hint 0: one segment", 0, 0, 4, 64, 1},
      {"configured maximum 1024", 1024, 1, 2, 1024, 5},
  };
  const Slot s{18, 64, 12000};
  const int64_t n = 16384;
  const Stereo x{noise(n, 13), noise(n, 14)};
  const Stereo k = kernels(s.klen, 41);
  const KmtbSlotsVec wantL = conv(x.l, k.l), wantR = conv(x.r, k.r);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Player p;
    p.setup(s, -1, -1, c.maxbuffer, c.hint, c.growth);
    if (HasFatalFailure()) return;
    Core7* left = p.k->ws().pair->left.get();
    EXPECT_EQ(left->largest(), c.largest);
    EXPECT_EQ(left->segcount(), c.segments);
    EXPECT_EQ(p.k->ws().pair->right->segcount(), c.segments);
    const Stereo y = play(p, x, k, k, -1, vecLen(p, s));
    EXPECT_LT(maxerr(y.l, wantL, 0, static_cast<size_t>(n)), 1e-9);
    EXPECT_LT(maxerr(y.r, wantR, 0, static_cast<size_t>(n)), 1e-9);
    p.k->rlini();
  }
}

// Mono set before the first block, or between blocks of a pair playing
// stereo: the engine pair's right engine gets its running state for the
// left kernel's row only then, and from the switch on the right channel
// plays its input from there through the left kernel, as a pair whose
// state was there all along did. A pair prepared again while mono has
// that state from the start.
TEST(KmtbSlots, MonoFlagUsesTheLeftKernel) {
  const struct {
    Slot s;
    int64_t monoAt;  // -1: set before the first block
    bool prepared;   // the player prepared again once mono
  } cases[] = {
      {{11, 64, 300}, -1, false},      {{18, 64, 400}, -1, false},      {{20, 64, 400, true}, -1, false},
      {{25, 64, 400, true}, -1, false}, {{18, 64, 400}, 1024, false},    {{18, 64, 12000}, 8192, false},
      {{20, 64, 400, true}, 704, false}, {{25, 64, 400, true}, 1088, false}, {{18, 64, 400}, -1, true},
  };
  const int64_t n = 16384;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.s.slot << ", kernel " << c.s.klen << ", mono at " << c.monoAt
                                    << (c.prepared ? ", prepared mono" : ""));
    Player p;
    p.setup(c.s, -1, -1, 0, c.s.klen > 4096 ? 1 : 0);  // a long kernel: partitions growing to 8192
    if (HasFatalFailure()) return;
    if (p.k->ws().pair != nullptr) {
      EXPECT_FALSE(p.k->ws().pair->right->runs(0)) << "no state for the left kernel's row before mono";
    }
    if (c.monoAt < 0) p.k->setmn(1);
    if (c.prepared) {
      ASSERT_TRUE(p.k->prepr());
      ASSERT_TRUE(p.k->ws().pair->right->runs(0));
    }
    const Stereo x{noise(n, 41), noise(n, 42)};
    const Stereo k = kernels(c.s.klen, 51);
    const Stereo y = play(p, x, k, k, -1, vecLen(p, c.s), c.monoAt);
    EXPECT_LT(maxerr(y.l, conv(x.l, k.l), 0, static_cast<size_t>(n)), 1e-9);
    const int64_t at = std::max<int64_t>(c.monoAt, 0);
    EXPECT_LT(maxerr(y.r, conv(x.r, k.r), 0, static_cast<size_t>(at)), 1e-9);
    EXPECT_LT(maxerr(y.r, switched(x.r, KmtbSlotsVec(k.l.size(), 0.0), k.l, at), static_cast<size_t>(at),
                     static_cast<size_t>(n)),
              1e-9);
    EXPECT_EQ(p.kchg, 0);
    p.k->rlini();
  }
}

TEST(KmtbSlots, OneTapGain) {
  Player p;
  p.setup({17, 64, 8, true});
  p.k->ws().tap = 3;
  Stereo x{noise(256, 61), noise(256, 62)};
  x.l[10] = 1e-310;  // denormal: becomes 0 in the caller's buffer
  Stereo k{KmtbSlotsVec(8, 0.0), KmtbSlotsVec(8, 0.0)};
  k.l[3] = 0.5;
  k.r[3] = -2.0;
  Stereo y{KmtbSlotsVec(256), KmtbSlotsVec(256)};
  for (int t = 0; t < 256; ++t)
    p.k->play(p.plan(), {.in = {&x.l[t], &x.r[t]}, .out = {&y.l[t], &y.r[t]}, .kernel = {k.l.data(), k.r.data()},
                         .frames = 1});
  EXPECT_EQ(x.l[10], 0.0);
  for (int t = 0; t < 256; ++t) {
    EXPECT_EQ(y.l[t], t >= 3 ? 0.5 * x.l[t - 3] : 0.0) << t;
    EXPECT_EQ(y.r[t], t >= 3 ? -2.0 * x.r[t - 3] : 0.0) << t;
  }
}

TEST(KmtbSlots, SingleBlockFftClearSilencesUntilTheKernelChanges) {
  Player p;
  const Slot s{9, 64, 60};
  p.setup(s);
  const Stereo x{noise(512, 71), noise(512, 72)};
  const Stereo k = kernels(60, 73);
  play(p, x, k, k, -1, vecLen(p, s));
  p.k->clear(false);
  p.kchg = 0;
  Stereo y = play(p, x, k, k, -1, vecLen(p, s));
  // The rings still hold the tail of the earlier blocks; after that, silence.
  const int32_t u = p.k->ringUnit();
  EXPECT_NE(*std::max_element(y.l.begin(), y.l.begin() + u), 0.0);
  EXPECT_EQ(*std::max_element(y.l.begin() + u, y.l.end()), 0.0);
  EXPECT_EQ(*std::min_element(y.r.begin() + u, y.r.end()), 0.0);
  y = play(p, x, k, k, 0, vecLen(p, s));  // changed again at the first block
  EXPECT_LT(maxerr(y.l, conv(x.l, k.l)), 1e-9);
  p.k->rlini();
}

namespace {

// Units: n power units and an extra unit on the same slot and kernel sizes.
struct Units {
  std::vector<std::unique_ptr<Player>> u;
  std::vector<Stereo> k;
  Units(int count, const Slot& s) {
    for (int i = 0; i < count; ++i) {
      u.push_back(std::make_unique<Player>());
      u.back()->setup(s);
      k.push_back(kernels(s.klen, 100 + 10 * i));
      k.back().l.resize(static_cast<size_t>(vecLen(*u.back(), s)), 0.0);
      k.back().r.resize(static_cast<size_t>(vecLen(*u.back(), s)), 0.0);
    }
  }
  ~Units() {
    for (auto& p : u) p->k->rlini();
  }
};

KmtbSlotsVec powv(const KmtbSlotsVec& x, int e) {
  KmtbSlotsVec y(x);
  for (auto& v : y) v = std::pow(v, e);
  return y;
}

KmtbSlotsVec head(const KmtbSlotsVec& k, int32_t n) { return KmtbSlotsVec(k.begin(), k.begin() + n); }

}  // namespace

TEST(KmtbSlots, PowerAndExtraUnitForms) {
  for (const Slot s : {Slot{10, 64, 200}, Slot{0, 64, 16}}) {
    SCOPED_TRACE(s.slot);
    const int64_t n = 1024;
    const int32_t B = 64;
    const Stereo x{noise(n, 81), noise(n, 82)};
    KmtbSlotsVec KL(B), KR(B), JL(B), JR(B);
    double* K[2] = {KL.data(), KR.data()};
    double* J[2] = {JL.data(), JR.data()};
    // procp: units 0 and 1 (x and x^2).
    {
      Units us(2, s);
      Stereo y{KmtbSlotsVec(n), KmtbSlotsVec(n)};
      Stereo xi = x;
      for (int64_t t = 0; t < n; t += B)
        for (int i = 0; i < 2; ++i)
          us.u[i]->k->play(us.u[i]->plan(K, J),
                           {.in = {&xi.l[t], &xi.r[t]}, .out = {&y.l[t], &y.r[t]},
                            .kernel = {us.k[i].l.data(), us.k[i].r.data()}, .frames = B,
                            .form = KernelPlan::Form::power, .first = i == 0});
      KmtbSlotsVec ref = conv(x.l, head(us.k[0].l, s.klen));
      const KmtbSlotsVec r2 = conv(powv(x.l, 2), head(us.k[1].l, s.klen));
      for (size_t i = 0; i < ref.size(); ++i) ref[i] += r2[i];
      EXPECT_LT(maxerr(y.l, ref), 1e-9);
    }
    // procc: units 0, 1 and the extra unit (plain input, restart).
    {
      Units us(3, s);
      Stereo y{KmtbSlotsVec(n), KmtbSlotsVec(n)};
      Stereo xi = x;
      for (int64_t t = 0; t < n; t += B)
        for (int i = 0; i < 3; ++i)
          us.u[i]->k->play(us.u[i]->plan(K, J),
                           {.in = {&xi.l[t], &xi.r[t]}, .out = {&y.l[t], &y.r[t]},
                            .kernel = {us.k[i].l.data(), us.k[i].r.data()}, .frames = B,
                            .form = KernelPlan::Form::chain, .first = i == 0, .restart = i == 2});
      KmtbSlotsVec ref = conv(x.r, head(us.k[0].r, s.klen));
      const KmtbSlotsVec r2 = conv(powv(x.r, 2), head(us.k[1].r, s.klen));
      const KmtbSlotsVec r3 = conv(x.r, head(us.k[2].r, s.klen));
      for (size_t i = 0; i < ref.size(); ++i) ref[i] += r2[i] + r3[i];
      EXPECT_LT(maxerr(y.r, ref), 1e-9);
    }
  }
}

TEST(KmtbSlots, CrossfadeForms) {
  const Slot s{10, 64, 200};
  const int64_t n = 1024;
  const int32_t B = 64;
  Stereo x{noise(n, 91), noise(n, 92)};
  KmtbSlotsVec KL(B), KR(B), JL(B), JR(B), tA(B), tB(B);
  for (int i = 0; i < B; ++i) {
    tA[i] = static_cast<double>(i) / (B - 1);
    tB[i] = 1.0 - tA[i];
  }
  double* K[2] = {KL.data(), KR.data()};
  double* J[2] = {JL.data(), JR.data()};
  const double* fades[2] = {tA.data(), tB.data()};
  // Per block: out[j] = unit0[j] x tA[L-1-j] + extra[j] x tB[L-1-j] (+ x^2 unit).
  auto fadeRef = [&](const Units& us, int extra, bool power) {
    KmtbSlotsVec y0 = conv(x.l, head(us.k[0].l, s.klen));
    const KmtbSlotsVec ye = conv(x.l, head(us.k[extra].l, s.klen));
    const KmtbSlotsVec y1 = power ? conv(powv(x.l, 2), head(us.k[1].l, s.klen)) : KmtbSlotsVec(n, 0.0);
    for (int64_t t = 0; t < n; ++t) {
      const int j = static_cast<int>(t % B);
      y0[t] = y0[t] * tA[B - 1 - j] + ye[t] * tB[B - 1 - j] + y1[t];
    }
    return y0;
  };
  {
    Units us(2, s);  // unit 0 and the extra unit
    Stereo y{KmtbSlotsVec(n), KmtbSlotsVec(n)};
    Stereo xi = x;
    int32_t fade = B - 1;
    for (int64_t t = 0; t < n; t += B) {
      for (int i = 0; i < 2; ++i) {
        us.u[i]->k->play(us.u[i]->plan(K, J, fades, &fade),
                         {.in = {&xi.l[t], &xi.r[t]}, .out = {&y.l[t], &y.r[t]},
                          .kernel = {us.k[i].l.data(), us.k[i].r.data()}, .frames = B,
                          .form = KernelPlan::Form::fade, .first = i == 0});
        // The first unit leaves the index alone.
        EXPECT_EQ(fade, i == 0 && t == 0 ? B - 1 : -1);
      }
    }
    EXPECT_LT(maxerr(y.l, fadeRef(us, 1, false)), 1e-9);
  }
  {
    Units us(3, s);  // units 0, 1 and the extra unit 2
    Stereo y{KmtbSlotsVec(n), KmtbSlotsVec(n)};
    Stereo xi = x;
    int32_t fade = B - 1;
    // The faded head (unit 0), the faded extra unit (2), then the chain.
    const struct {
      int unit;
      KernelPlan::Form form;
      bool first;
    } order[] = {{0, KernelPlan::Form::fadeChain, true},
                 {2, KernelPlan::Form::fadeChain, false},
                 {1, KernelPlan::Form::chain, false}};
    for (int64_t t = 0; t < n; t += B)
      for (const auto& o : order)
        us.u[o.unit]->k->play(us.u[o.unit]->plan(K, J, fades, &fade),
                              {.in = {&xi.l[t], &xi.r[t]}, .out = {&y.l[t], &y.r[t]},
                               .kernel = {us.k[o.unit].l.data(), us.k[o.unit].r.data()}, .frames = B,
                               .form = o.form, .first = o.first});
    EXPECT_LT(maxerr(y.l, fadeRef(us, 2, true)), 1e-9);
  }
}

TEST(KmtbSlots, ChainModesSumIntoTheTail) {
  // Head (mode 0), middle (mode 1) and tail (mode 2): the heads' outputs are
  // silent and the tail outputs the sum of the three convolutions.
  for (const Slot s : {Slot{11, 64, 300}, Slot{18, 64, 300}}) {
    SCOPED_TRACE(s.slot);
    const int64_t n = 2048;
    const int32_t B = 64;
    Units us(3, s);
    const Stereo x{noise(n, 111), noise(n, 112)};
    const int32_t exlen = us.u[0]->k->kd().exlen;
    us.u[0]->k->setex(nullptr, 0, exlen);
    ASSERT_TRUE(us.u[0]->k->start());
    void* ex = us.u[0]->k->kd().exUse;
    ASSERT_NE(ex, nullptr);
    us.u[1]->k->setex(ex, 1, exlen);
    ASSERT_TRUE(us.u[1]->k->start());
    us.u[2]->k->setex(ex, 2, exlen);
    ASSERT_TRUE(us.u[2]->k->start());
    std::vector<Stereo> y(3, Stereo{KmtbSlotsVec(n), KmtbSlotsVec(n)});
    Stereo xi = x;
    for (int64_t t = 0; t < n; t += B)
      for (int i = 0; i < 3; ++i)
        us.u[i]->k->play(us.u[i]->plan(), {.in = {&xi.l[t], &xi.r[t]}, .out = {&y[i].l[t], &y[i].r[t]},
                                           .kernel = {us.k[i].l.data(), us.k[i].r.data()}, .frames = B});
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(*std::max_element(y[i].l.begin(), y[i].l.end()), 0.0);
      EXPECT_EQ(*std::min_element(y[i].r.begin(), y[i].r.end()), 0.0);
    }
    KmtbSlotsVec ref = conv(x.r, head(us.k[0].r, s.klen));
    for (int i = 1; i < 3; ++i) {
      const KmtbSlotsVec r = conv(x.r, head(us.k[i].r, s.klen));
      for (size_t j = 0; j < ref.size(); ++j) ref[j] += r[j];
    }
    EXPECT_LT(maxerr(y[2].r, ref), 1e-9);
    for (int i = 2; i >= 0; --i) us.u[i]->k->rlset();
  }
}

// BusRun: the bus kernel slot (11) over a two-slot bus whose slot 0 holds
// an impulse response 0.5 at 0 and 0.25 at 2 and channel 1 a unit impulse
// (slot 1 inactive), played in 64-sample calls; `before` runs ahead of the
// call at each position.
struct BusRun {
  // kBus: the calls' bus indices: slots 0 to 1, no third value.
  static constexpr int16_t kBus[3] = {0, 1, -1};
  CoreBusx bus{2};
  Slot s{11, 64, 100};
  Player p{&bus};
  Stereo x, k, y;
  BusRun() {
    bus.write(0, {{0.5, 0.0, 0.25}, {1.0}}, 0);
    p.setup(s, 0, 1);
  }
  template <class F>
  void play(int64_t n, F before) {
    x = {noise(n, 121), noise(n, 122)};
    k = kernels(s.klen, 123);
    const int32_t len = vecLen(p, s);
    y = {KmtbSlotsVec(n), KmtbSlotsVec(n)};
    Stereo xi = x, kv = k;
    kv.l.resize(len, 0.0);
    kv.r.resize(len, 0.0);
    for (int64_t t = 0; t < n; t += 64) {
      before(t);
      KernelPlan q = p.plan();
      q.bus = kBus;
      p.k->play(q, {.in = {&xi.l[t], &xi.r[t]}, .out = {&y.l[t], &y.r[t]}, .kernel = {kv.l.data(), kv.r.data()},
                    .frames = 64});
    }
  }
  // The left kernel times the bus response (cut to the kernel length); the
  // right kernel as it is.
  KmtbSlotsVec left() const { return conv(head(k.l, s.klen), {0.5, 0.0, 0.25}); }
  KmtbSlotsVec right() const { return head(k.r, s.klen); }
};

TEST(KmtbSlots, BusKernelIsTheProductWithActiveSlots) {
  BusRun r;
  r.play(1024, [](int64_t) {});
  EXPECT_LT(maxerr(r.y.l, conv(r.x.l, r.left())), 1e-9);
  EXPECT_LT(maxerr(r.y.r, conv(r.x.r, r.right())), 1e-9);
  r.p.k->rlini();
}

// A bus slot whose lock another thread holds when the kernel changed: the
// call makes one attempt, never waits, keeps the spectra it has and leaves
// the change raised; the first call with the slot free takes the bus
// kernel, and the output is the convolution with it from then on.
TEST(KmtbSlots, BusKernelWaitsForAHeldSlotWithoutWaiting) {
  BusRun r;
  const int64_t freed = 256;
  CoreSema& lock = r.bus.slot(0).lock;
  ASSERT_TRUE(lock.tryac());  // not recursive: the call's attempts fail
  r.play(1024, [&](int64_t t) {
    if (t != freed) return;
    EXPECT_EQ(r.p.kchg, 1);
    EXPECT_EQ(lock.misses(), 2 * freed / 64);  // each channel's call tries it
    EXPECT_EQ(lock.polls(), 0);
    lock.relse();
  });
  EXPECT_EQ(r.p.kchg, 0);
  // Before, the player had no spectra yet: silent, as a kernel change of
  // the other slots switches at once, here from nothing to the bus kernel.
  const KmtbSlotsVec none(static_cast<size_t>(r.s.klen), 0.0);
  EXPECT_LT(maxerr(r.y.l, switched(r.x.l, none, r.left(), freed)), 1e-9);
  EXPECT_LT(maxerr(r.y.r, switched(r.x.r, none, r.right(), freed)), 1e-9);
  r.p.k->rlini();
}

TEST(KmtbSlots, CappedCallsOnTheZeroLatencyEngine) {
  // Host-limited: the engine runs calls of the cap (32) on a 128 block.
  const Slot s{20, 128, 300, true, 32};
  const int64_t n = 2048;
  const int32_t cap = 32;
  Units us(2, s);
  ASSERT_EQ(us.u[0]->step, cap);
  const Stereo x{noise(n, 131), noise(n, 132)};
  KmtbSlotsVec KL(128), KR(128), JL(128), JR(128);
  double* K[2] = {KL.data(), KR.data()};
  double* J[2] = {JL.data(), JR.data()};
  Stereo y{KmtbSlotsVec(n), KmtbSlotsVec(n)};
  Stereo xi = x;
  for (int64_t t = 0; t < n; t += cap)
    for (int i = 0; i < 2; ++i)
      us.u[i]->k->play(us.u[i]->plan(K, J), {.in = {&xi.l[t], &xi.r[t]}, .out = {&y.l[t], &y.r[t]},
                                             .kernel = {us.k[i].l.data(), us.k[i].r.data()}, .frames = cap,
                                             .form = KernelPlan::Form::power, .first = i == 0});
  KmtbSlotsVec ref = conv(x.l, head(us.k[0].l, s.klen));
  const KmtbSlotsVec r2 = conv(powv(x.l, 2), head(us.k[1].l, s.klen));
  for (size_t i = 0; i < ref.size(); ++i) ref[i] += r2[i];
  EXPECT_LT(maxerr(y.l, ref), 1e-9);
}
