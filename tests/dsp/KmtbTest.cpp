// Kernel method table and kernel player: the table's settings, slot
// selection with its fallbacks, preparation of the rings and the position.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/dsp/CoreCudb.h"
#include "engine/dsp/CoreKply.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "kernels/TvAsBr01/TvAsBr01.h"
#include "tests/support/TreePath.h"

namespace {

struct KmtbRig {
  CoreHndl<CorePool> pool{new CorePool};
  std::unique_ptr<CoreKply> k;
  explicit KmtbRig(CoreCudb* gpu = nullptr)
      : k(std::make_unique<CoreKply>(pool.get(), CoreStrg("H1"), gpu, nullptr, nullptr)) {}
  // sel: setal with the usual sizes (short 8, padded 512, partition 256,
  // kernel 300) and block 256.
  int32_t sel(int32_t s, bool exact = false, bool hostLimited = false, int32_t limit = 0,
              int32_t block = 256) {
    return k->setal(s, block, 8, 512, 256, 300, -1, -1, limit, exact, hostLimited, 0, 0, 2, -1);
  }
};

// The folder of our bridge library, which the build gives this program.
std::string bridgeFolder() { return std::filesystem::path(TV_CUBR03_PATH).parent_path().string(); }

}  // namespace

TEST(Kmtb, TableSettings) {
  struct Exp {
    int32_t block, kind, gpu, untimed, hint, gran;
    bool test, init, setup;
  };
  // The settings every copy of the table carries, slot by slot.
  const Exp direct{1, 0, 0, 1, 2, 1, false, false, false};
  const Exp pair{2, 0, 0, 1, 2, 2, true, false, false};
  const Exp cpu{-1, 1, 0, 1, 128, 128, false, true, false};
  const Exp gpu{-1, 1, 1, 0, 1024, 1024, true, true, false};
  const Exp gpuc{-1, 1, 1, 0, 1024, 1024, true, true, true};
  const Exp ph{-1, 1, 0, 1, 128, 128, true, true, false};
  const Exp eng{-1, 1, 0, 1, 128, 128, false, true, true};
  const Exp zl{-1, 1, 0, 1, 128, 1, false, true, true};
  const Exp exp[27] = {direct, direct, pair, direct, direct, pair, ph, ph,
                       {-1, 1, 0, 1, 128, 128, true, true, true}, cpu, cpu,
                       {-1, 1, 0, 1, 128, 128, false, true, true}, gpu, gpu, gpuc, gpuc, gpuc,
                       direct, eng, eng, zl, zl, zl, zl, zl, zl, zl};
  CoreKmtb t;
  for (int i = 0; i < 27; ++i) {
    SCOPED_TRACE(i);
    const CoreKslt& s = t[i];
    EXPECT_EQ(s.block, exp[i].block);
    EXPECT_EQ(s.blockKind, exp[i].kind);
    EXPECT_EQ(s.gpu, exp[i].gpu);
    EXPECT_EQ(s.untimed, exp[i].untimed);
    EXPECT_EQ(s.hint, exp[i].hint);
    EXPECT_EQ(s.gran, exp[i].gran);
    EXPECT_EQ(s.test != nullptr, exp[i].test);
    EXPECT_EQ(s.init != nullptr, exp[i].init);
    EXPECT_EQ(s.setup != nullptr, exp[i].setup);
    EXPECT_NE(s.process, nullptr);
    ASSERT_NE(s.esize, nullptr);
    EXPECT_EQ(s.esize(), 8);
  }
  // The library's direct routines are the process functions of slots 1, 4.
  EXPECT_EQ(t[1].process, &asmbridge_cnvs1);
  EXPECT_EQ(t[4].process, &asmbridge_cnvs5);
  EXPECT_EQ(t[16].process, t[17].process);
}

TEST(Kmtb, SelectionAndFallback) {
  KmtbRig r;  // no GPU bridge
  EXPECT_EQ(std::string(r.k->description().text()), "N/A");
  const bool sse = asmbridge_issm2() != 0;
  struct Case {
    int32_t req;
    bool exact, hostLimited;
    int32_t slot;
    bool fallback;
  };
  const Case cases[] = {
      {0, false, false, 0, false},   {0, true, false, 0, false},
      {1, true, false, 1, false},    {2, false, false, sse ? 2 : 3, !sse},
      {2, true, false, 3, true},     // granularity 2 is not sample-exact
      {5, false, false, sse ? 5 : 3, !sse},
      {6, false, false, 20, true},   {7, false, false, 20, true},
      {8, false, false, 20, true},   {9, false, false, 9, false},
      {9, true, false, 20, true},    {9, false, true, 20, true},  // host-limited counts as exact
      {10, false, false, 10, false}, {11, false, false, 11, false},
      {12, false, false, 20, true},  {13, false, false, 20, true},
      {14, false, false, 20, true},  {15, false, false, 20, true},
      {16, false, false, 20, true},  {17, true, false, 17, false},
      {18, false, false, 18, false}, {18, true, false, 20, true},
      {19, false, false, 19, false}, {20, true, false, 20, false},
      {26, true, false, 26, false},  {27, false, false, 3, true},
      {-1, false, false, 3, true},   {-1, true, false, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.req);
    const int32_t got = r.sel(c.req, c.exact, c.hostLimited, 1024);
    const int32_t sb = r.k->table()[r.k->slot()].block;
    EXPECT_EQ(got, sb == -1 ? 256 : sb);
    EXPECT_EQ(r.k->slot(), c.slot);
    EXPECT_EQ(r.k->fallback(), c.fallback);
    EXPECT_EQ(r.k->ws().exact, (c.exact || c.hostLimited) ? 1 : 0);
  }
  // Another alternative slot is the target of block-kind fallbacks only.
  r.k->setalt(10);
  r.sel(16);
  EXPECT_EQ(r.k->slot(), 10);
  r.sel(27);
  EXPECT_EQ(r.k->slot(), 3);
  // The chosen alternative is not tested again.
  r.sel(9, true);
  EXPECT_EQ(r.k->slot(), 10);
  EXPECT_TRUE(r.k->fallback());
}

TEST(Kmtb, BlockLengthAndHostLimit) {
  KmtbRig r;
  EXPECT_EQ(r.sel(0), 1);
  EXPECT_EQ(r.k->block(), 1);
  EXPECT_EQ(r.sel(10, false, false, 0, 512), 512);
  // Host-limited: the host block limit when it is smaller.
  EXPECT_EQ(r.sel(20, false, true, 64, 512), 64);
  EXPECT_EQ(r.k->block(), 512);
  EXPECT_EQ(r.sel(20, false, true, 1024, 512), 512);
  // A block length below 1: -1, though the slot was already chosen.
  EXPECT_EQ(r.sel(10, false, false, 0, 0), -1);
  EXPECT_EQ(r.k->slot(), 10);
  EXPECT_EQ(r.sel(27, false, false, 0, 0), -1);
  EXPECT_EQ(r.k->slot(), 3);
  // Sizes of 0 or below keep the previous ones.
  r.k->setal(10, 256, 8, 0, -1, 0, -1, -1, 0, false, false, 0, 0, 2, -1);
  EXPECT_EQ(r.k->kd().padded, 512);
  EXPECT_EQ(r.k->kd().part, 256);
  EXPECT_EQ(r.k->kd().klen, 300);
}

TEST(Kmtb, GpuSlotsFollowTheBridge) {
  {
    CoreCudb absent("/nonexistent-folder-for-kmtb");
    KmtbRig r(&absent);
    EXPECT_EQ(std::string(r.k->description().text()), "N/A");
    EXPECT_EQ(r.k->caps()[2], 0);
    for (int s = 12; s <= 15; ++s) {
      r.sel(s);
      EXPECT_EQ(r.k->slot(), 20);
      EXPECT_TRUE(r.k->fallback());
    }
  }
  const std::string folder = bridgeFolder();
  ASSERT_TRUE(std::filesystem::exists(TV_CUBR03_PATH)) << TV_CUBR03_PATH;
  CoreCudb present(folder);
  KmtbRig r(&present);
  ASSERT_EQ(r.k->caps()[2], 1);
  EXPECT_NE(std::string(r.k->description().text()), "N/A");
  for (int s = 12; s <= 15; ++s) {
    r.sel(s);
    EXPECT_EQ(r.k->slot(), s);
    EXPECT_FALSE(r.k->fallback());
    r.sel(s, true);  // granularity 1024: never sample-exact
    EXPECT_EQ(r.k->slot(), 20);
  }
  r.sel(16);
  EXPECT_EQ(r.k->slot(), 20);
  // GPU slots are timed: the call's time moves from record A to record B.
  r.sel(13);
  ASSERT_TRUE(r.k->prepr());
  uint8_t kchg = 1;
  r.k->ws().kchg = &kchg;
  std::vector<double> x(256, 0.5), y(256), kern(512, 0.0);
  kern[0] = 1.0;
  CoreKtim time[2];
  KernelPlan q;
  q.player = r.k.get();
  q.timing = time;
  r.k->play(q, {.in = {x.data(), x.data()}, .out = {y.data(), y.data()}, .kernel = {kern.data(), kern.data()},
                .frames = r.k->block()});
  EXPECT_GT(time[0].start, 0.0);
  EXPECT_GT(time[1].start, 0.0);
  EXPECT_GE(time[1].acc, 0.0);
  r.k->rlini();
}

TEST(Kmtb, PrepareRingsAndPosition) {
  KmtbRig r;
  ASSERT_EQ(r.k->setal(0, 64, 4, 0, 0, 4, -1, -1, 0, false, false, 0, 0, 2, -1), 1);
  ASSERT_TRUE(r.k->prepr());
  EXPECT_EQ(r.k->ringUnit(), 4);
  EXPECT_EQ(r.k->ringSize(), 12);
  EXPECT_EQ(r.k->allocated(), 12);
  EXPECT_EQ(r.k->position(), 4);
  double kern[4] = {1, 0, 0, 0};
  CoreKtim time[2];
  const int16_t bus[3] = {2, 3, 4};
  KernelPlan q;
  q.player = r.k.get();
  q.timing = time;
  q.bus = bus;
  int positions[6];
  for (int i = 0; i < 6; ++i) {
    double x = i + 1, y = 0, z = 0, w = 0;
    r.k->play(q, {.in = {&x, &y}, .out = {&z, &w}, .kernel = {kern, kern}, .frames = 1});
    positions[i] = r.k->position();
    EXPECT_EQ(z, i + 1);  // a unit impulse kernel passes the input
    EXPECT_EQ(r.k->ws().bus0, -1);  // per-call values hold during the call only
  }
  EXPECT_EQ(positions[3], 8);
  EXPECT_EQ(positions[4], 5);  // wrapped back to the ring unit before the call
  // Untimed slots leave the timing records alone.
  EXPECT_EQ(time[0].acc, 0.0);
  EXPECT_EQ(time[1].acc, 0.0);
  // Prepared again with the same sizes: the rings are kept and zeroed.
  double* ring = r.k->ringL();
  ASSERT_TRUE(r.k->prepr());
  EXPECT_EQ(r.k->ringL(), ring);
  EXPECT_EQ(r.k->position(), 4);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(ring[i], 0.0);
  // Another ring unit: new rings of the new size.
  r.k->setal(0, 64, 8, 0, 0, 8, -1, -1, 0, false, false, 0, 0, 2, -1);
  ASSERT_TRUE(r.k->prepr());
  EXPECT_EQ(r.k->allocated(), 24);
  r.k->free_();
  EXPECT_EQ(r.k->allocated(), 0);
  EXPECT_EQ(r.k->ringL(), nullptr);
}

TEST(Kmtb, InitSetsRingUnitAndReleaseFreesThePool) {
  KmtbRig r;
  const int64_t before = r.pool->allocated();
  r.k->setal(10, 256, 8, 0, 256, 1000, -1, -1, 0, false, false, 0, 0, 2, -1);
  ASSERT_TRUE(r.k->prepr());
  // Kernel 1000, partitions of 256: 4 partitions, the last of 232 samples;
  // block 256 gives a transform of 512 points, which is the ring unit.
  EXPECT_EQ(r.k->ws().C, 4);
  EXPECT_EQ(static_cast<const int32_t*>(r.k->ws().plen.raw())[3], 232);
  EXPECT_EQ(r.k->ws().F, 512);
  EXPECT_EQ(r.k->ringUnit(), 512);
  EXPECT_EQ(r.k->allocated(), 1536);
  r.k->rlini();
  r.k->clrfn();
  r.k->free_();
  EXPECT_EQ(r.pool->allocated(), before);
}

TEST(Kmtb, ChainSetUpAndRelease) {
  KmtbRig r;
  r.k->setal(11, 256, 8, 0, 256, 300, -1, -1, 0, false, false, 0, 0, 2, -1);
  ASSERT_TRUE(r.k->prepr());
  EXPECT_EQ(r.k->kd().chainCap, 1);
  EXPECT_EQ(r.k->kd().exlen, 512);
  // Head: the unit's own exchange buffer of 2 x length doubles.
  r.k->setex(nullptr, 0, 512);
  ASSERT_TRUE(r.k->start());
  EXPECT_TRUE(r.k->setupDone());
  EXPECT_NE(r.k->kd().exUse, nullptr);
  EXPECT_EQ(r.k->ws().cmode, 0);
  // Starting again releases the previous set up first.
  double ex[1024] = {};
  r.k->setex(ex, 1, 512);
  ASSERT_TRUE(r.k->start());
  EXPECT_EQ(r.k->kd().exUse, ex);
  r.k->rlset();
  EXPECT_FALSE(r.k->setupDone());
  EXPECT_EQ(r.k->ws().cmode, 3);
  EXPECT_EQ(r.k->kd().exUse, nullptr);
  // A slot without set up: start answers true.
  r.k->rlini();
  r.k->setal(10, 256, 8, 0, 256, 300, -1, -1, 0, false, false, 0, 0, 2, -1);
  EXPECT_TRUE(r.k->start());
  EXPECT_FALSE(r.k->setupDone());
}
