// Kernel element functions of the double family.
#include <gtest/gtest.h>

#include <vector>

#include "engine/dsp/KernelElems.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"

using KernelElemsVec = std::vector<double>;

namespace {
// Below the smallest normal double (about 2.2e-308) but not zero, so an exact comparison tells a
// flushed value from an untouched one.
constexpr double kDen = 1e-310;  // a denormal
}

TEST(KernelElems, AllocateAndFreeThroughThePool) {
  CoreHndl<CorePool> pool(new CorePool);
  EXPECT_EQ(kelsize(), 8);
  double* b = kmemallc(nullptr, pool.get(), 100);
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(b[i], 0.0);
  // 100 values of 8 bytes are 800; the strict comparison expects the pool to count more than the
  // payload.
  EXPECT_GT(pool->allocated(), 800);
  kmemfree(nullptr, pool.get(), b);
  EXPECT_EQ(pool->allocated(), 0);
  kmemfree(nullptr, pool.get(), nullptr);  // none: ignored
  EXPECT_EQ(kmemallc(nullptr, pool.get(), 0), nullptr);
}

TEST(KernelElems, CopyWithOffsetNoSourceAndFlush) {
  KernelElemsVec d(8, 9.0);
  const KernelElemsVec s = {1, kDen, 3, kDen};
  kveccopy(nullptr, d.data(), s.data(), 3, 0, 2, false);
  EXPECT_EQ(d, (KernelElemsVec{9, 9, 1, kDen, 3, 9, 9, 9}));
  kveccopy(nullptr, d.data(), nullptr, 3, 0, 5, false);  // no source: zeros
  EXPECT_EQ(d, (KernelElemsVec{9, 9, 1, kDen, 3, 0, 0, 0}));
  // The flush covers the first n values of the destination.
  kveccopy(nullptr, d.data(), s.data(), 2, 0, 2, true);
  // The two values land in d[2] and d[3], while the flush looks at d[0] and d[1], so the kDen
  // copied to d[3] survives.
  EXPECT_EQ(d, (KernelElemsVec{9, 9, 1, kDen, 3, 0, 0, 0}));
  kveccopy(nullptr, d.data(), s.data(), 4, 0, 0, true);
  EXPECT_EQ(d[1], 0.0);
  EXPECT_EQ(d[3], 0.0);  // kDen flushed
  EXPECT_EQ(d[4], 3.0);  // beyond n: untouched
}

TEST(KernelElems, ScaleFlushes) {
  KernelElemsVec l = {1, 2, 1e-300}, r = {-1, kDen, 4};
  kvecscal(nullptr, l.data(), r.data(), 3, 1e-10);
  EXPECT_DOUBLE_EQ(l[0], 1e-10);
  EXPECT_EQ(l[2], 0.0);  // became denormal, then flushed
  // kDen x 1e-10 is about 1e-320, still representable as a denormal, so only the flush makes this
  // exactly zero.
  EXPECT_EQ(r[1], 0.0);
  EXPECT_DOUBLE_EQ(r[2], 4e-10);
}

TEST(KernelElems, PrepareWindowsFadesAndFlushes) {
  KernelElemsVec l(6, 1.0), r(6, 2.0);
  l[5] = kDen;
  // Neither window nor fade: nothing changes, not even the flush.
  kvecprep(nullptr, 6, l.data(), r.data(), 0, nullptr, 0, nullptr);
  EXPECT_EQ(l[5], kDen);
  const KernelElemsVec win = {0.5, 0.25};
  const KernelElemsVec fade = {0.75, 0.5};
  // With n 5 the window scales indices 0 and 1 and the fade the last two of the five, 3 and 4.
  // Index 2 lies between them and keeps its value.
  kvecprep(nullptr, 5, l.data(), r.data(), 2, win.data(), 2, fade.data());
  EXPECT_EQ(l, (KernelElemsVec{0.5, 0.25, 1, 0.75, 0.5, kDen}));  // flushed over the first 5 only
  EXPECT_EQ(r, (KernelElemsVec{1, 0.5, 2, 1.5, 1, 2}));
  // A window alone is enough to turn the flush on, and n 6 now reaches l[5].
  kvecprep(nullptr, 6, l.data(), r.data(), 1, win.data(), 0, nullptr);
  EXPECT_EQ(l[5], 0.0);
}

TEST(KernelElems, Mixer) {
  struct Case {
    const char* name;
    bool skip, pair, matrix;
    CoreKgns g;
    KernelElemsVec outL, outR;  // expected
  };
  // Inputs: 0 = (1, 10), 1 = (2, 20) on left and right; outputs start (1, 1).
  CoreKgns plain;
  plain.gain = 0.5;
  plain.scale = 2.0;
  CoreKgns mat = plain;
  // The first letter is the input side, the second the output side: lr takes the left input to the
  // right output. Four different values make a swapped pair show up in the sums.
  mat.ll = 1;
  mat.lr = 0.1;
  mat.rl = 0.01;
  mat.rr = 2;
  CoreKgns pr;
  pr.scale = 3.0;
  pr.w[0] = 0.5;
  pr.idx[0] = 1;
  pr.w[1] = 4.0;
  // Index -1 means no input. The weight 4 is there so that a term wrongly added for it would
  // change the result.
  pr.idx[1] = -1;
  CoreKgns none = pr;
  none.idx[0] = -1;
  // Keeps gain 0.5 from `mat`, yet the expected sums use only the pair weight 2: left is 1 x 2 + 2
  // x (1 x 1 + 0.01 x 10) = 4.2.
  CoreKgns prm = mat;
  prm.w[0] = 2.0;
  prm.idx[0] = 0;
  // Expected values are the starting output 1 times `scale`, plus the mixed inputs. Plain left is
  // 1 x 2 + 0.5 x (1 + 2) = 3.5; a pair uses its own weights and indices instead of the gain over
  // all inputs.
  const Case cases[] = {
      {"plain", false, false, false, plain, {2 + 0.5 * 3}, {2 + 0.5 * 30}},
      {"matrix", false, false, true, mat,
       {2 + 0.5 * (1 * 1 + 0.01 * 10) + 0.5 * (1 * 2 + 0.01 * 20)},
       {2 + 0.5 * (0.1 * 1 + 2 * 10) + 0.5 * (0.1 * 2 + 2 * 20)}},
      {"pair", false, true, false, pr, {3 + 0.5 * 2}, {3 + 0.5 * 20}},
      {"pair none", false, true, false, none, {3}, {3}},
      {"pair matrix", false, true, true, prm, {2 + 2 * (1 + 0.1)}, {2 + 2 * (0.1 + 20)}},
      {"skip", true, false, false, plain, {1}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KernelElemsVec in0l = {1}, in0r = {10}, in1l = {2}, in1r = {20};
    double* inL[2] = {in0l.data(), in1l.data()};
    double* inR[2] = {in0r.data(), in1r.data()};
    KernelElemsVec oL = {1, kDen}, oR = {1, kDen};
    kvecmixr(nullptr, c.skip, c.pair, c.matrix, &c.g, 1, 2, oL.data(), oR.data(), inL, inR);
    EXPECT_DOUBLE_EQ(oL[0], c.outL[0]);
    EXPECT_DOUBLE_EQ(oR[0], c.outR[0]);
    EXPECT_EQ(oL[1], kDen);  // beyond n: untouched
    // Skip still flushes.
    KernelElemsVec sL = {kDen}, sR = {kDen};
    // Called with skip for every case, whatever its gains: the outputs are neither scaled nor
    // mixed into.
    kvecmixr(nullptr, true, false, false, &c.g, 1, 2, sL.data(), sR.data(), inL, inR);
    EXPECT_EQ(sL[0], 0.0);
    EXPECT_EQ(sR[0], 0.0);
    // The single-value mixer is called here with matrix false, so the matrix cases' expected sums
    // would not apply.
    if (!c.matrix) {
      // The single-value mixer gives the left result into the left output.
      KernelElemsVec vL = {1}, vR = {kDen};
      kvecmix1(nullptr, c.skip, c.pair, false, &c.g, 1, 2, vL.data(), vR.data(), inL, inR);
      EXPECT_DOUBLE_EQ(vL[0], c.outL[0]);
      // The right output is flushed but gets no mix: in the plain case a mixed right side would be
      // about 15, not 0.
      EXPECT_EQ(vR[0], 0.0);
    }
  }
}
