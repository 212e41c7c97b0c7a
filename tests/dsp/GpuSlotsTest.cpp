// The GPU slots 12 to 15 of the kernel method table through the processor
// bridge: selection with and without the bridge, and the single-precision
// results against a reference convolution (kernel changes, the mono flag,
// one-tap kernels, chain modes), and a failing bridge call failing the init.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/NaiveRef.h"
#include "tests/support/Signals.h"
#include "engine/dsp/CoreCudb.h"
#include "engine/dsp/CoreKply.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"

namespace fs = std::filesystem;

namespace {

using naive::maxDiff;
using testsig::noise;

// The build gives this program our bridge library and its stubs.
const std::string kBridgeFolder = fs::path(TV_CUBR03_PATH).parent_path().string();

// A player with its pool and timing records.
struct Unit {
  CoreHndl<CorePool> pool{new CorePool};
  std::unique_ptr<CoreKply> k;
  CoreKtim time[2];
  uint8_t changed = 1;
  explicit Unit(CoreCudb* gpu)
      : k(std::make_unique<CoreKply>(pool.get(), CoreStrg("H1"), gpu, nullptr, nullptr)) {}
  // play: one block of the selected slot from x into y on the kernel pair.
  void play(double* xl, double* xr, double* yl, double* yr, const double* kl, const double* kr) {
    KernelPlan q;
    q.player = k.get();
    q.timing = time;
    k->play(q, {.in = {xl, xr}, .out = {yl, yr}, .kernel = {kl, kr}, .frames = k->block()});
  }
  // Selects slot s with partition size = block and prepares it.
  bool use(int32_t s, int32_t block, int32_t klen) {
    const int32_t padded = klen + (-klen & 3);
    if (k->setal(s, block, padded, padded, block, klen, -1, -1, 0, false, false, 0, 0, 0, -1) != block)
      return false;
    k->ws().kchg = &changed;
    return k->prepr();
  }
  ~Unit() {
    if (k->selected()) {
      k->rlset();
      k->rlini();
    }
  }
};

class GpuSlots : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(TV_CUBR03_PATH)) << TV_CUBR03_PATH; }
};

// With the processor bridge installed every GPU slot is usable and chosen.
TEST_F(GpuSlots, BridgeMakesTheGpuSlotsUsable) {
  CoreCudb bridge(kBridgeFolder);
  Unit u(&bridge);
  EXPECT_STRNE("N/A", u.k->description().text());
  EXPECT_EQ(1, u.k->caps()[2]);
  for (int32_t s = 12; s <= 15; ++s) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(u.k->usabl(s, false));
    EXPECT_FALSE(u.k->usabl(s, true)) << "not sample-exact";
    u.k->setal(s, 256, 300, 300, 256, 300, -1, -1, 0, false, false, 0, 0, 0, -1);
    EXPECT_EQ(s, u.k->slot());
    EXPECT_FALSE(u.k->fallback());
  }
  EXPECT_FALSE(u.k->usabl(16, false)) << "slot 16 is never usable";
}

// Without the bridge (or with one that reports no device) the GPU slots fall
// back to the alternative slot.
TEST(GpuSlotsNoBridge, TheGpuSlotsFallBack) {
  const TempDir empty;
  CoreCudb none(empty.path().c_str());
  Unit u(&none);
  EXPECT_STREQ("N/A", u.k->description().text());
  EXPECT_EQ(0, u.k->caps()[2]);
  for (int32_t s = 12; s <= 15; ++s) {
    SCOPED_TRACE(s);
    u.k->setal(s, 256, 300, 300, 256, 300, -1, -1, 0, false, false, 0, 0, 0, -1);
    EXPECT_EQ(20, u.k->slot());
    EXPECT_TRUE(u.k->fallback());
  }
  Unit noBridge(nullptr);
  EXPECT_STREQ("N/A", noBridge.k->description().text());
}

struct SlotCase {
  const char* name;  // the case's name in the test list
  int32_t slot, block, klen;
  bool mono;
};

class GpuSlotRun : public GpuSlots, public ::testing::WithParamInterface<SlotCase> {};

// A stereo signal over many blocks with a kernel change half-way matches the
// reference convolution within single-precision tolerance.
TEST_P(GpuSlotRun, MatchesReferenceConvolution) {
  const SlotCase c = GetParam();
  CoreCudb bridge(kBridgeFolder);
  Unit u(&bridge);
  ASSERT_TRUE(u.use(c.slot, c.block, c.klen));
  EXPECT_EQ(c.slot, u.k->slot());
  u.k->ws().mono = c.mono ? 1 : 0;
  const int32_t blocks = 10, cut = 5;
  const size_t n = static_cast<size_t>(blocks) * c.block;
  auto xl = noise(n, 1), xr = noise(n, 2);
  const auto k1l = noise(c.klen, 3), k1r = noise(c.klen, 4), k2l = noise(c.klen, 5), k2r = noise(c.klen, 6);
  std::vector<double> yl(n), yr(n);
  for (int32_t b = 0; b < blocks; ++b) {
    const size_t o = static_cast<size_t>(b) * c.block;
    if (b == cut) u.changed = 1;
    const bool late = b >= cut;
    u.play(&xl[o], &xr[o], &yl[o], &yr[o], late ? k2l.data() : k1l.data(), late ? k2r.data() : k1r.data());
    EXPECT_EQ(0, u.changed) << "the kernel was taken";
  }
  const size_t at = static_cast<size_t>(cut) * c.block;
  auto split = [&](const std::vector<double>& x, const std::vector<double>& ka, const std::vector<double>& kb) {
    std::vector<double> a(x), b(x);
    std::fill(a.begin() + static_cast<long>(at), a.end(), 0.0);
    std::fill(b.begin(), b.begin() + static_cast<long>(at), 0.0);
    auto r = naive::conv(a, ka);
    const auto r2 = naive::conv(b, kb);
    for (size_t i = 0; i < r.size(); ++i) r[i] += r2[i];
    return r;
  };
  const auto& rk1 = c.mono ? k1l : k1r;
  const auto& rk2 = c.mono ? k2l : k2r;
  const double tol = 2e-5 * std::sqrt(static_cast<double>(c.klen));
  EXPECT_LT(maxDiff(yl, split(xl, k1l, k2l)), tol);
  EXPECT_LT(maxDiff(yr, split(xr, rk1, rk2)), tol);
}

INSTANTIATE_TEST_SUITE_P(Slots, GpuSlotRun,
                         ::testing::Values(SlotCase{"slot12_block64_k300", 12, 64, 300, false},
                                           SlotCase{"slot13_block64_k300", 13, 64, 300, false},
                                           SlotCase{"slot14_block64_k300", 14, 64, 300, false},
                                           SlotCase{"slot15_block64_k300", 15, 64, 300, false},
                                           SlotCase{"slot14_mono_block128_k200", 14, 128, 200, true},
                                           SlotCase{"slot15_mono_block32_k100", 15, 32, 100, true},
                                           SlotCase{"slot12_block128_k1", 12, 128, 1, false},
                                           SlotCase{"slot13_block32_k1", 13, 32, 1, false},
                                           SlotCase{"slot12_block1024_k2000", 12, 1024, 2000, false}),
                         [](const ::testing::TestParamInfo<SlotCase>& i) { return std::string(i.param.name); });

// Slot 12 with block and partition 1024: F 2048, 1025 bins; the identity
// kernel gives the input back (the inverse transform is scaled by 1/F).
TEST_F(GpuSlots, Slot12SizesAndIdentity) {
  CoreCudb bridge(kBridgeFolder);
  Unit u(&bridge);
  ASSERT_TRUE(u.use(12, 1024, 1024));
  EXPECT_EQ(2048, u.k->ringUnit());
  EXPECT_EQ(1025, u.k->ws().bins);
  EXPECT_TRUE(bridge.started());
  std::vector<double> k(1024, 0.0);
  k[0] = 1.0;
  const auto x = noise(2048, 9);
  std::vector<double> yl(2048), yr(2048);
  for (size_t o = 0; o < 2048; o += 1024)
    u.play(const_cast<double*>(&x[o]), const_cast<double*>(&x[o]), &yl[o], &yr[o], k.data(), k.data());
  EXPECT_LT(maxDiff(yl, x), 1e-6);
  EXPECT_LT(maxDiff(yr, x), 1e-6);
}

// Clear with the flag: silent until the kernel changes again.
TEST_F(GpuSlots, ClearWithFlagSilences) {
  for (int32_t s : {12, 13, 15}) {
    SCOPED_TRACE(s);
    CoreCudb bridge(kBridgeFolder);
    Unit u(&bridge);
    ASSERT_TRUE(u.use(s, 32, 32));
    const auto x = noise(32, 10), k = noise(32, 11);
    std::vector<double> in(x), yl(32), yr(32);
    u.play(in.data(), in.data(), yl.data(), yr.data(), k.data(), k.data());
    u.k->clear(true);
    // The rings still hold the first block's tail; only the strategy's own
    // history is the subject here.
    std::fill(u.k->ringL(), u.k->ringL() + u.k->ringSize(), 0.0);
    std::fill(u.k->ringR(), u.k->ringR() + u.k->ringSize(), 0.0);
    u.play(in.data(), in.data(), yl.data(), yr.data(), k.data(), k.data());
    EXPECT_EQ(0.0, maxDiff(yl, std::vector<double>(32, 0.0)));
  }
}

// Slots 14 and 15 in a chain: the head's output is silent, the tail outputs
// the sum of both units' convolutions.
TEST_F(GpuSlots, ChainHeadAndTail) {
  for (int32_t s : {14, 15}) {
    SCOPED_TRACE(s);
    CoreCudb bridge(kBridgeFolder);
    Unit head(&bridge), tail(&bridge);
    ASSERT_TRUE(head.use(s, 64, 64));
    ASSERT_TRUE(tail.use(s, 64, 64));
    EXPECT_EQ(1, head.k->kd().chainCap);
    EXPECT_EQ(2 * head.k->ws().bins, head.k->kd().exlen);
    head.k->setex(nullptr, 0, head.k->kd().exlen);
    ASSERT_TRUE(head.k->start());
    void* exch = head.k->kd().exUse;
    ASSERT_NE(nullptr, exch);
    tail.k->setex(exch, 2, tail.k->kd().exlen);
    ASSERT_TRUE(tail.k->start());
    const auto x = noise(64 * 6, 12), k1 = noise(64, 13), k2 = noise(64, 14);
    std::vector<double> in(x), hl(x.size()), hr(x.size()), tl(x.size()), tr(x.size());
    for (size_t o = 0; o < x.size(); o += 64) {
      head.play(&in[o], &in[o], &hl[o], &hr[o], k1.data(), k1.data());
      tail.play(&in[o], &in[o], &tl[o], &tr[o], k2.data(), k2.data());
    }
    std::vector<double> ks(64);
    for (size_t i = 0; i < 64; ++i) ks[i] = k1[i] + k2[i];
    EXPECT_EQ(0.0, maxDiff(hl, std::vector<double>(x.size(), 0.0)));
    EXPECT_LT(maxDiff(tl, naive::conv(x, ks)), 1e-4);
    EXPECT_LT(maxDiff(tr, naive::conv(x, ks)), 1e-4);
  }
}

// A bridge call that answers false fails the init, which frees what it made.
TEST_F(GpuSlots, FailingBridgeCallFailsTheInit) {
  const TempDir tmp;
  fs::copy_file(TV_CUBR_STUB_NODEVICE, tmp / CoreCudb::kFiles[0]);
  CoreCudb stub(tmp.path().c_str());  // loads; its memory and instances always fail
  CoreHndl<CorePool> pool{new CorePool};
  for (auto init : {kmaacfi, kop32pi, kop32ci, kaf32pi}) {
    CoreKwst w;
    CoreKdsc d;
    d.pool = pool.get();
    d.part = 64;
    d.klen = 100;
    w.gpu = &stub;
    int32_t unit = 0;
    EXPECT_FALSE(init(100, &d, &w, 64, &unit));
    EXPECT_EQ(nullptr, w.gstage);
    EXPECT_EQ(nullptr, d.ghandle);
  }
}

}  // namespace
