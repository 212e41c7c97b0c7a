/*
 * Tests the convolution bridge against plain time-domain convolution. Instance plays the part of
 * the host: it makes a handle of one of two families, owns the two ring buffers and their shared
 * position, and feeds stereo blocks one after the other. A change flag tells the bridge to take up
 * a new kernel; the left channel's call must come first, as the right one clears the flag. Further
 * tests cover chained units that share an exchange buffer, refused arguments, description texts
 * and the raw transform plans.
 */
#include "kernels/TvCuBr03/TvCuBr03.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/NaiveRef.h"
#include "tests/support/Signals.h"

namespace {

using naive::maxDiff;
using testsig::noise;

// Gives the smallest power of two that is at least v, with 2 as the minimum: 127 gives 128, 128
// stays 128, 1 gives 2.
int32_t pow2Above(int32_t v) {
  int32_t f = 2;
  while (f < v) f <<= 1;
  return f;
}

// One convolution instance of either family, driven like a kernel player:
// mirrored rings of 3F doubles, positions F .. 2F - 1.
struct Instance {
  // Selects the af32 functions with cnm17 when true, the op32 functions with cnm15 or cnm16 when
  // false.
  bool second;
  TvCuBrParm parm{};
  void* handle = nullptr;
  std::vector<double> ring[2];
  // One position serves both rings, so the two channels must move forward together.
  int32_t pos = 0;

  Instance(bool secondFamily, int32_t block, int32_t part, int32_t klen) : second(secondFamily) {
    // Convolving a block with a partition gives block + part - 1 samples; a shorter transform
    // would wrap the end onto the start. Block 64 with partition 64 needs 127, so F is 128.
    const int32_t f = pow2Above(block + part - 1);
    // The partition count rounds up: 200 taps in parts of 64 give (200 + 63) / 64 = 4. With F =
    // 128 the first family has 65 bins and the second 128. F is stored twice, and the two must
    // agree.
    parm = {(klen + part - 1) / part, block, f, second ? f : f / 2 + 1, klen, part, f};
    // A constructor cannot use the ASSERT macros, as they return from the function, so EXPECT
    // records a refused creation.
    EXPECT_EQ(1, second ? cudabridge_af32p(&parm, &handle) : cudabridge_op32p(&parm, &handle));
    for (auto& r : ring) r.assign(3 * static_cast<size_t>(f), 0.0);
    pos = f;
  }
  ~Instance() { second ? cudabridge_af32d(handle, nullptr) : cudabridge_op32d(handle, nullptr); }

  // One stereo call of `count` samples through cnm15 (first family) or the
  // chain form (cnm16 / cnm17).
  bool call(const double* inL, const double* inR, double* outL, double* outR, const double* kL,
            const double* kR, uint8_t* changed, int32_t count, bool chainForm, uint8_t mono = 0,
            int16_t sub = 0) {
    // The wrap comes before the call because the bridge refuses positions outside F to 2F - 1.
    // With F = 128 and blocks of 64 the positions run 128, 192, 128 and so on.
    if (pos >= 2 * parm.fftsize) pos = parm.fftsize;  // the player's wrap
    bool ok;
    // The second family goes through the chain form even when chainForm is false; the plain call
    // is the first family's.
    if (!chainForm && !second) {
      // Left runs before right with the same flag, which must still be 1 when the right channel
      // loads its kernel. If the left call fails, the right one is skipped.
      ok = cudabridge_cnm15(handle, inL, outL, kL, ring[0].data(), pos, 0, changed, count) &&
           cudabridge_cnm15(handle, inR, outR, kR, ring[1].data(), pos, 1, changed, count);
    } else {
      auto fn = second ? cudabridge_cnm17 : cudabridge_cnm16;
      // With mono set the right call also receives kL, so kR has no influence on the result.
      ok = fn(handle, inL, outL, kL, ring[0].data(), pos, mono, 0, changed, sub, count) &&
           fn(handle, inR, outR, mono ? kL : kR, ring[1].data(), pos, mono, 1, changed, sub, count);
    }
    // The position moves once per stereo pair; moving it between the channels would put their
    // samples at different ring places.
    pos += count;
    return ok;
  }
};

struct ConvCase {
  const char* name;  // the case's name in the test list
  bool second;
  bool chainForm;
  int32_t block, part, klen;
};

class TvCuBr03Conv : public ::testing::TestWithParam<ConvCase> {};

// A stereo signal through several blocks, with a kernel change half-way,
// matches the reference convolution of each half within float tolerance.
TEST_P(TvCuBr03Conv, MatchesReferenceAcrossKernelChange) {
  const ConvCase c = GetParam();
  Instance inst(c.second, c.block, c.part, c.klen);
  const int32_t blocks = 12;
  const size_t n = static_cast<size_t>(blocks) * c.block;
  // Different seeds for signals and kernels make a mix-up of channels or of old and new kernels
  // visible.
  const auto xl = noise(n, 1), xr = noise(n, 2);
  const auto k1l = noise(c.klen, 3), k1r = noise(c.klen, 4);
  const auto k2l = noise(c.klen, 5), k2r = noise(c.klen, 6);
  std::vector<double> yl(n), yr(n);
  // The flag starts at 1 so that the first call loads the kernel.
  uint8_t changed = 1;
  const int32_t switchAt = blocks / 2;
  for (int32_t b = 0; b < blocks; ++b) {
    const size_t o = static_cast<size_t>(b) * c.block;
    const bool late = b >= switchAt;
    if (b == switchAt) changed = 1;
    // The kernel pointers change in the same call that raises the flag; for 12 blocks that is
    // block 6.
    ASSERT_TRUE(inst.call(&xl[o], &xr[o], &yl[o], &yr[o], late ? k2l.data() : k1l.data(),
                          late ? k2r.data() : k1r.data(), &changed, c.block, c.chainForm));
    EXPECT_EQ(0, changed) << "the right channel takes the flag";
  }
  // Reference: the output is the convolution with the kernel that was current
  // when each input block went in (the old kernel's tail keeps ringing).
  const size_t cut = static_cast<size_t>(switchAt) * c.block;
  // Convolution is linear, so the input is split at the cut and each part meets its own kernel.
  // With blocks of 64 the cut is at 384: samples before it go to k1, the rest to k2, and the two
  // results are added.
  std::vector<double> xl1(xl), xr1(xr), xl2(xl), xr2(xr);
  std::fill(xl1.begin() + static_cast<long>(cut), xl1.end(), 0.0);
  std::fill(xr1.begin() + static_cast<long>(cut), xr1.end(), 0.0);
  std::fill(xl2.begin(), xl2.begin() + static_cast<long>(cut), 0.0);
  std::fill(xr2.begin(), xr2.begin() + static_cast<long>(cut), 0.0);
  auto rl = naive::conv(xl1, k1l), rr = naive::conv(xr1, k1r);
  const auto rl2 = naive::conv(xl2, k2l), rr2 = naive::conv(xr2, k2r);
  for (size_t i = 0; i < n; ++i) {
    rl[i] += rl2[i];
    rr[i] += rr2[i];
  }
  // Rounding errors of many products add up roughly with the square root of their number: 200 taps
  // allow about 2.8e-4, one tap 2e-5.
  const double tol = 2e-5 * std::sqrt(static_cast<double>(c.klen));
  EXPECT_LT(maxDiff(yl, rl), tol);
  EXPECT_LT(maxDiff(yr, rr), tol);
}

// The lengths cover uneven partitioning: 70 taps in parts of 32 make 3 partitions with 6 taps in
// the last, and a single tap in a part of 1024 makes one nearly empty partition.
INSTANTIATE_TEST_SUITE_P(Families, TvCuBr03Conv,
                         ::testing::Values(ConvCase{"first_block64_k200", false, false, 64, 64, 200},
                                           ConvCase{"first_chain_block128_k100", false, true, 128, 128, 100},
                                           ConvCase{"second_chain_block64_k200", true, true, 64, 64, 200},
                                           ConvCase{"first_block1024_k1", false, false, 1024, 1024, 1},
                                           ConvCase{"second_chain_block32_k70", true, true, 32, 32, 70}),
                         [](const ::testing::TestParamInfo<ConvCase>& i) { return std::string(i.param.name); });

TEST(TvCuBr03, MonoRightChannelUsesTheLeftKernel) {
  for (bool second : {false, true}) {
    // 40 taps in parts of 32 need two partitions, so the mono case also covers the delay line. kl
    // and kr differ, so use of the wrong kernel would show.
    Instance inst(second, 32, 32, 40);
    const auto x = noise(32 * 4, 7), kl = noise(40, 8), kr = noise(40, 9);
    std::vector<double> yl(x.size()), yr(x.size());
    uint8_t changed = 1;
    for (size_t o = 0; o < x.size(); o += 32)
      ASSERT_TRUE(inst.call(&x[o], &x[o], &yl[o], &yr[o], kl.data(), kr.data(), &changed, 32, true, 1));
    EXPECT_LT(maxDiff(yr, naive::conv(x, kl)), 1e-4);
    // Both channels get the same input and kernel, so they must agree much more closely than
    // either agrees with the reference.
    EXPECT_LT(maxDiff(yl, yr), 1e-6);
  }
}

// Calls of the partition size are exact also when the instance allows longer
// blocks (the frequency-domain delay line advances one partition per call).
TEST(TvCuBr03, CallsOfThePartitionSizeStayExact) {
  // Block 64 with partition 16 needs 79 points, so F is 128, and 50 taps make 4 partitions. The
  // full-block loop checks that the calls are accepted; the output compared below comes from the
  // 16-sample calls.
  Instance inst(false, 64, 16, 50);
  const auto x = noise(64 * 6, 10), k = noise(50, 11);
  std::vector<double> y(x.size());
  uint8_t changed = 1;
  for (size_t o = 0; o < x.size(); o += 64)
    ASSERT_TRUE(inst.call(&x[o], &x[o], &y[o], &y[o + 0], k.data(), k.data(), &changed, 64, false));
  // Same signal in calls of 16 samples on a fresh instance.
  Instance other(false, 64, 16, 50);
  // dummy takes the right channel's output and is overwritten by each call; its 16 samples match
  // the call length.
  std::vector<double> z(x.size()), dummy(16);
  changed = 1;
  for (size_t o = 0; o < x.size(); o += 16)
    ASSERT_TRUE(other.call(&x[o], &x[o], &z[o], dummy.data(), k.data(), k.data(), &changed, 16, false));
  EXPECT_LT(maxDiff(z, naive::conv(x, k)), 1e-4);
}

TEST(TvCuBr03, ClearWithFlagSilencesUntilTheKernelChanges) {
  Instance inst(false, 32, 32, 32);
  const auto x = noise(32, 12), k = noise(32, 13);
  std::vector<double> yl(32), yr(32);
  uint8_t changed = 1;
  ASSERT_TRUE(inst.call(x.data(), x.data(), yl.data(), yr.data(), k.data(), k.data(), &changed, 32, false));
  // With the flag argument at 1, the clear drops the loaded kernel as well as the history.
  cudabridge_op32c(inst.handle, nullptr, 1);
  // The rings belong to the Instance, so the test empties them itself; old samples there would be
  // input to the next call.
  for (auto& r : inst.ring) std::fill(r.begin(), r.end(), 0.0);
  // changed is still 0 from the first call, so no kernel is loaded and the output must be exactly
  // zero.
  ASSERT_TRUE(inst.call(x.data(), x.data(), yl.data(), yr.data(), k.data(), k.data(), &changed, 32, false));
  EXPECT_EQ(0.0, maxDiff(yl, std::vector<double>(32, 0.0)));
  // Raising the flag loads the same kernel again, and sound must return.
  changed = 1;
  ASSERT_TRUE(inst.call(x.data(), x.data(), yl.data(), yr.data(), k.data(), k.data(), &changed, 32, false));
  EXPECT_GT(maxDiff(yl, std::vector<double>(32, 0.0)), 0.01);
}

// Head (mode 0) and tail (mode 2) of a chain: the head outputs silence, the
// tail outputs the sum of both units' convolutions.
TEST(TvCuBr03, ChainHeadAndTailSumTheirSpectra) {
  for (bool second : {false, true}) {
    Instance head(second, 64, 64, 64), tail(second, 64, 64, 64);
    // Each bin takes two values: 2 x 65 = 130 for the first family, 2 x 128 = 256 for the second.
    const int32_t exlen = 2 * head.parm.bins;
    void* exch = nullptr;
    auto setup = second ? cudabridge_afchp : cudabridge_opchp;
    // The head is set up first because its call hands back the exchange buffer that the tail is
    // then given.
    ASSERT_EQ(1, setup(head.handle, &exch, 0, exlen));
    ASSERT_NE(nullptr, exch);
    void* given = exch;
    ASSERT_EQ(1, setup(tail.handle, &given, 2, exlen));
    // The refused second setup must not disturb the tail's link, as the sums checked further down
    // depend on it.
    EXPECT_EQ(0, setup(tail.handle, &given, 2, exlen + 2)) << "exchange length must match";
    const auto x = noise(64 * 5, 14), k1 = noise(64, 15), k2 = noise(64, 16);
    std::vector<double> hl(x.size()), hr(x.size()), tl(x.size()), tr(x.size());
    uint8_t c1 = 1, c2 = 1;
    for (size_t o = 0; o < x.size(); o += 64) {
      // In each block the head must run before the tail, which adds its own spectrum to what the
      // head left in the exchange.
      ASSERT_TRUE(head.call(&x[o], &x[o], &hl[o], &hr[o], k1.data(), k1.data(), &c1, 64, true));
      ASSERT_TRUE(tail.call(&x[o], &x[o], &tl[o], &tr[o], k2.data(), k2.data(), &c2, 64, true));
    }
    // Two convolutions of the same input add up to one with the summed kernels, which gives a
    // single reference for the tail.
    std::vector<double> ksum(64);
    for (size_t i = 0; i < 64; ++i) ksum[i] = k1[i] + k2[i];
    EXPECT_EQ(0.0, maxDiff(hl, std::vector<double>(x.size(), 0.0)));
    EXPECT_LT(maxDiff(tl, naive::conv(x, ksum)), 1e-4);
    EXPECT_LT(maxDiff(tr, naive::conv(x, ksum)), 1e-4);
    (second ? cudabridge_afchd : cudabridge_opchd)(head.handle, nullptr);
    (second ? cudabridge_afchd : cudabridge_opchd)(tail.handle, nullptr);
  }
}

TEST(TvCuBr03, RefusesBadArguments) {
  // A consistent set: 200 taps in parts of 64 give 4, F = 128 covers 64 + 64 - 1 = 127, and there
  // are 128 / 2 + 1 = 65 bins.
  TvCuBrParm good{4, 64, 128, 65, 200, 64, 128};
  void* h = nullptr;
  // Fields that depend on the spoiled one are adapted, so that the named reason is the one tested:
  // F = 127 comes with 64 bins, F = 64 with 33.
  struct Bad {
    const char* what;
    TvCuBrParm p;
  } bad[] = {
      {"F not a power of two", {4, 64, 127, 64, 200, 64, 127}},
      {"F too small for block + P - 1", {4, 64, 64, 33, 200, 64, 64}},
      {"wrong partition count", {3, 64, 128, 65, 200, 64, 128}},
      {"wrong bins", {4, 64, 128, 128, 200, 64, 128}},
      {"F repeated differently", {4, 64, 128, 65, 200, 64, 256}},
      {"no block", {4, 0, 128, 65, 200, 64, 128}},
  };
  for (const auto& b : bad) {
    EXPECT_EQ(0, cudabridge_op32p(&b.p, &h)) << b.what;
    EXPECT_EQ(nullptr, h) << b.what;
  }
  EXPECT_EQ(0, cudabridge_op32p(nullptr, &h));
  ASSERT_EQ(1, cudabridge_op32p(&good, &h));
  std::vector<double> ring(3 * 128), in(64), out(64), k(200);
  uint8_t changed = 1;
  // 127 and 256 lie just outside the accepted positions 128 to 255, so an off-by-one in either
  // bound would be caught.
  EXPECT_EQ(0, cudabridge_cnm15(h, in.data(), out.data(), k.data(), ring.data(), 127, 0, &changed, 64))
      << "position below F";
  EXPECT_EQ(0, cudabridge_cnm15(h, in.data(), out.data(), k.data(), ring.data(), 256, 0, &changed, 64))
      << "position at 2F";
  EXPECT_EQ(0, cudabridge_cnm15(h, in.data(), out.data(), k.data(), ring.data(), 128, 0, &changed, 65))
      << "more samples than the block";
  EXPECT_EQ(0, cudabridge_cnm15(h, in.data(), out.data(), k.data(), ring.data(), 128, 2, &changed, 64))
      << "no such channel";
  // The pointer is readable but refers to a parameter block, so a test for null would not be
  // enough to refuse it.
  EXPECT_EQ(0, cudabridge_cnm15(&good, in.data(), out.data(), k.data(), ring.data(), 128, 0, &changed, 64))
      << "not a handle";
  // The flag has to survive a refusal, or the next good call would run without loading its kernel.
  EXPECT_EQ(1, changed) << "a refused call leaves the flag";
  cudabridge_op32d(h, nullptr);
}

TEST(TvCuBr03, DescriptionsFitTheGivenCapacity) {
  char small[8];
  char* p = small;
  std::memset(small, 'x', sizeof small);
  // Capacity 5 leaves room for 4 characters and the terminator at index 4. The text is cut to fit,
  // and index 5 keeps its 'x'.
  ASSERT_EQ(1, cudabridge_versn(&p, 5));
  EXPECT_EQ(4u, std::strlen(small));
  EXPECT_EQ('x', small[5]) << "nothing written beyond the capacity";
  char big[TVCUBR_TEXT_CAP];
  p = big;
  ASSERT_EQ(1, cudabridge_cudav(0, &p, TVCUBR_TEXT_CAP));
  EXPECT_GT(std::strlen(big), 4u);
  // With capacity 0 not even the terminator fits, so the call fails instead of cutting the text.
  EXPECT_EQ(0, cudabridge_versn(&p, 0));
  char* none = nullptr;
  EXPECT_EQ(0, cudabridge_versn(&none, 16));
  EXPECT_EQ(1, cudabridge_devcs());
  EXPECT_EQ(1, cudabridge_check());
}

// Plans: a forward then inverse transform gives F times the input; batch
// transforms match single ones; capacities are checked.
TEST(TvCuBr03, PlansTransformInPlaceAndInBatches) {
  // F = 16 gives 9 complex bins of 8 bytes, so the batch of three takes 216 bytes. Each transform
  // starts 18 floats after the last: 16 samples and 2 floats of padding that the in-place spectrum
  // needs.
  const int32_t f = 16, n = f / 2 + 1, batch = 3;
  float* mem = nullptr;
  ASSERT_EQ(1, cudabridge_mallc(reinterpret_cast<void**>(&mem), int64_t{8} * n * batch));
  // Fresh memory is expected to be zeroed.
  for (int i = 0; i < 2 * n * batch; ++i) EXPECT_EQ(0.0f, mem[i]);
  void* fwd = nullptr;
  void* inv = nullptr;
  // One byte less than the 216 needed must be refused.
  EXPECT_EQ(0, cudabridge_plan_(f, mem, mem, -1, batch, &fwd, int64_t{8} * n * batch - 1, int64_t{8} * n * batch))
      << "input capacity too small";
  EXPECT_EQ(0, cudabridge_plan_(12, mem, mem, -1, 1, &fwd, 1 << 20, 1 << 20)) << "F not a power of two";
  EXPECT_EQ(0, cudabridge_plan_(f, mem, mem, 0, 1, &fwd, 1 << 20, 1 << 20)) << "no direction";
  // Direction -1 is forward and 1 is inverse; both plans work on the same memory, so running one
  // replaces the other's input.
  ASSERT_EQ(1, cudabridge_plan_(f, mem, mem, -1, batch, &fwd, int64_t{8} * n * batch, int64_t{8} * n * batch));
  ASSERT_EQ(1, cudabridge_plan_(f, mem, mem, 1, batch, &inv, int64_t{8} * n * batch, int64_t{8} * n * batch));
  const auto x = noise(static_cast<size_t>(f) * batch, 17);
  for (int b = 0; b < batch; ++b)
    for (int i = 0; i < f; ++i) mem[2 * n * b + i] = static_cast<float>(x[static_cast<size_t>(b * f + i)]);
  ASSERT_EQ(1, cudabridge_exect(fwd));
  // Bin 0 of each transform is the sum of its inputs.
  for (int b = 0; b < batch; ++b) {
    double sum = 0.0;
    for (int i = 0; i < f; ++i) sum += x[static_cast<size_t>(b * f + i)];
    EXPECT_NEAR(sum, mem[2 * n * b], 1e-4);
  }
  ASSERT_EQ(1, cudabridge_exect(inv));
  // The inverse does not scale, so each sample comes back multiplied by F, here 16.
  for (int b = 0; b < batch; ++b)
    for (int i = 0; i < f; ++i) EXPECT_NEAR(f * x[static_cast<size_t>(b * f + i)], mem[2 * n * b + i], 1e-4);
  cudabridge_despl(fwd);
  cudabridge_despl(inv);
  cudabridge_free_(mem);
  // The junk start value shows that a refused allocation nulls the pointer itself.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(0, cudabridge_mallc(&p, 0));
  EXPECT_EQ(nullptr, p);
}

}  // namespace
